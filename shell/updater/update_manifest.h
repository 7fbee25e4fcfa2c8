#pragma once
// The update manifest (format: shell/updater/README.md) and the choice of what it offers.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct UpdateOffer {
    std::string version;
    std::string url;        // the package for this platform, https only
    std::string signature;  // the package's minisign signature file
};

// The offer for this platform when the manifest's version is greater than the running one;
// none when it is not; an error for a manifest that cannot be read.
std::expected<std::optional<UpdateOffer>, std::string> read_update_manifest(std::string_view json_text,
                                                                           std::string_view running_version,
                                                                           std::string_view platform);

// The platform key of this build, for instance "linux-x86_64".
std::string current_update_platform();

}  // namespace shell
