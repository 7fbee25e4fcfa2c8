#pragma once
// Which user a start runs as, from the owners of the folders it writes.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::folder_owners_detail {

struct OwnedFolder {
    std::filesystem::path path;
    std::string_view writer;
    uid_t owner;
};

// The owner of path, or of the nearest folder above it that is there (whoever owns that
// one makes the rest); root when none is.
uid_t owner_of_nearest(const std::filesystem::path& path);

// The user a process running as running_as must become: none to go on as it is. An error
// text naming a folder when the folders belong to different users, to a user known_user
// does not know, or (not as root) to another user than running_as and root.
std::expected<std::optional<uid_t>, std::string> user_to_become(const std::vector<OwnedFolder>& folders,
                                                                 uid_t running_as,
                                                                 const std::function<bool(uid_t)>& known_user);

}  // namespace shell::folder_owners_detail
