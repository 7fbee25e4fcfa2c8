#pragma once
// The updater: finds an update in the manifest endpoints, downloads its package with the
// signature checked, and installs it over the program's installed tree.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/context.h"
#include "shell/minisign_key.h"
#include "shell/platform/kept_tree.h"

namespace shell {

struct UpdateOffer;

struct UpdaterOptions {
    UpdateSettings settings;
    std::string running_version;
    std::string platform;              // empty: this build's platform
    std::string installed_tree;        // empty: the folder of the running program
    std::string restarted_from;        // the version an update restart left, when this start is one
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
    // version is not greater than the running one, is the version a restored tree refused, or
    // when this start is an update's restart that came back as the version it left.
    std::expected<std::optional<AvailableUpdate>, std::string> check() const;
    // The whole package in memory, its signature verified.
    std::expected<DownloadedPackage, std::string> download(const AvailableUpdate& update) const;
    // The program runs from a tree that `cmake --install` made, which alone is updated, and this
    // user can replace it.
    bool installs_here() const;
    // Verifies again and replaces the installed tree, refusing a program that is not the signed
    // version. The old tree is kept beside it until the new program confirms its start.
    std::expected<KeptTreeWatch, std::string> install(const DownloadedPackage& package) const;
    // The same, asking `may_swap` right before the swap: when it answers false, the unpacked
    // tree goes, nothing is changed, and the answer is none.
    using SwapGate = std::function<bool()>;
    std::expected<std::optional<KeptTreeWatch>, std::string> install(const DownloadedPackage& package,
                                                                     const SwapGate& may_swap) const;
    // Hands over to the new tree's program and waits, within `limit`, for it to confirm that
    // it has really started; then this process ends with 0. Without the confirmation the new
    // program is ended, the old tree put back (its version refused from now on) and this
    // process runs on.
    std::expected<void, std::string> restart(const App& app, KeptTreeWatch& installed,
                                             std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

    const UpdaterOptions& options() const { return options_; }

private:
    Updater(UpdaterOptions options, MinisignPublicKey key);
    bool declined(const std::string& version) const;
    UpdaterOptions options_;
    MinisignPublicKey key_;
};

// At start, before anything else: settles what an update left beside the program's tree. When
// an unconfirmed new tree was put back, the old program runs in this process's place. A
// start for a tree check settles nothing.
std::expected<TreeStart, std::string> settle_installed_tree();

}  // namespace shell
