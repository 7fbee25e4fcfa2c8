#pragma once
// A save into a user's folder is made as that user: root, run with the user's home, must not
// be steered by the user's links into root's own folders, nor leave files the user cannot use.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace glimra {

// While it lives, the calling thread's file-system identity (user, group and group list)
// is the owner of the folders that folder lies in, so that the system's own permission
// checks apply to every step of a save. It changes nothing when this process is not root,
// when the folders are root's, or when the thread acts as another user already. Other
// threads keep their identity; a thread started while it lives keeps the owner's for good,
// so nothing inside one may start a thread.
class OwnerScope {
public:
    // Answers the platform's error text when the owner's identity could not be taken, and
    // a text naming the folder when its owner has no entry in the user database.
    static std::expected<OwnerScope, std::string> take(const std::filesystem::path& folder);

    OwnerScope(OwnerScope&& other) noexcept;
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;
    OwnerScope& operator=(OwnerScope&&) = delete;
    ~OwnerScope();

private:
    struct Identity {
        std::uint32_t user = 0;
        std::uint32_t group = 0;
        std::vector<std::uint32_t> groups;
    };
    OwnerScope() = default;
    explicit OwnerScope(Identity before) : before_(std::move(before)) {}

    std::optional<Identity> before_;  // what the thread goes back to; none: nothing was changed
};

}  // namespace glimra
