#pragma once
// The updater: finds an update in the manifest endpoints, downloads its package with the
// signature checked, and installs it over the program's installed tree.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "shell/context.h"
#include "shell/minisign_key.h"

namespace shell {

struct UpdateOffer;

struct UpdaterOptions {
    UpdateSettings settings;
    std::string running_version;
    std::string platform;              // empty: this build's platform
    std::string installed_tree;        // empty: the folder of the running program
    std::size_t max_manifest_bytes = 1u << 20;
    std::size_t max_package_bytes = 512u << 20;
};

struct AvailableUpdate {
    std::string version;
    std::string url;
    std::string signature;  // the minisign signature file of the package
};

struct DownloadedPackage {
    AvailableUpdate update;
    std::vector<std::uint8_t> bytes;
};

class Updater {
public:
    static std::expected<Updater, std::string> build(UpdaterOptions options);

    // Asks the endpoints in order and reads the first manifest that answers. None when its
    // version is not greater than the running one.
    std::expected<std::optional<AvailableUpdate>, std::string> check() const;
    // The whole package in memory, its signature verified.
    std::expected<DownloadedPackage, std::string> download(const AvailableUpdate& update) const;
    // The program runs from a tree that `cmake --install` made, which alone is updated, and this
    // user can replace it.
    bool installs_here() const;
    // Verifies again and replaces the installed tree; the caller then restarts the program.
    std::expected<void, std::string> install(const DownloadedPackage& package) const;

    const UpdaterOptions& options() const { return options_; }

private:
    Updater(UpdaterOptions options, MinisignPublicKey key);
    UpdaterOptions options_;
    MinisignPublicKey key_;
};

}  // namespace shell
