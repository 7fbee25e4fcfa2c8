/*
 * Runs the update cycle: build checks the key and endpoints and fills in defaults, check finds a
 * signed newer offer, download fetches and verifies the package, and install verifies it again
 * before unpacking it over the installed tree. No method changes the Updater after build, which
 * leaves options_ and key_ fixed for them all. install starts a kept-tree watch before the unpack
 * and abandons it on any failure. A check run inside the unpack tests the new program's own
 * version and asks the optional gate just before the swap.
 */
#include "shell/updater.h"

#include <cstdio>
#include <string_view>

#include "https_get.h"
#include "minisign_signature.h"
#include "shell/backend_module.h"
#include "shell/platform/program_check.h"
#include "shell/platform/tree_install.h"
#include "signed_version.h"
#include "update_manifest.h"

namespace shell {
namespace {

// The package must match its signature, and the signature must vouch for the offered version.
std::expected<void, std::string> verify_package(std::span<const std::uint8_t> bytes, const AvailableUpdate& update,
                                                const MinisignPublicKey& key, std::string_view running_version) {
    // The bytes are checked against the signature first, and only then is the version in its
    // trusted comment checked.
    if (auto verified = verify_minisign(bytes, update.signature, key); !verified) return verified;
    return check_signed_version(update.signature, update.version, running_version, key);
}

}  // namespace

Updater::Updater(UpdaterOptions options, MinisignPublicKey key) : options_(std::move(options)), key_(key) {}

// The public key is parsed before anything else, so a bad key is reported even when the endpoints
// are empty too.
std::expected<Updater, std::string> Updater::build(UpdaterOptions options) {
    auto key = parse_minisign_public_key(options.settings.pubkey);
    if (!key) return std::unexpected(key.error());
    if (options.settings.endpoints.empty()) return std::unexpected(std::string("no update endpoints"));
    if (options.platform.empty()) options.platform = current_update_platform();
    if (options.installed_tree.empty()) options.installed_tree = program_folder();
    return Updater(std::move(options), *key);
}

std::expected<std::optional<AvailableUpdate>, std::string> Updater::check() const {
    // Manifests are asked for as JSON and capped at max_manifest_bytes.
    HttpsGetOptions get{"application/json", options_.max_manifest_bytes, options_.settings.ca_file};
    std::string errors;
    // Endpoints are tried in order, and the first one that reaches a decision ends the search. A
    // transfer error is joined as it stands, while manifest and signature errors get the endpoint
    // prefixed. For example, "timeout; e2: manifest: not JSON". The joined text is returned only
    // when every endpoint failed.
    for (const auto& endpoint : options_.settings.endpoints) {
        auto body = https_get(endpoint, get);
        if (!body) {
            errors += (errors.empty() ? "" : "; ") + body.error();
            continue;
        }
        auto offer = read_update_manifest(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()),
                                          options_.running_version, options_.platform);
        if (!offer) {
            errors += (errors.empty() ? "" : "; ") + endpoint + ": " + offer.error();
            continue;
        }
        // A readable manifest with nothing newer, or with a declined version, ends the search
        // without asking later endpoints.
        if (!*offer || declined((*offer)->version)) return std::nullopt;
        // An unsigned version field that the signature does not back is no offer at all.
        if (auto vouched = check_signed_version((*offer)->signature, (*offer)->version, options_.running_version, key_);
            !vouched) {
            // The offer came from the unsigned manifest, and a signature that does not back it
            // sends the search on to the next endpoint.
            errors += (errors.empty() ? "" : "; ") + endpoint + ": " + vouched.error();
            continue;
        }
        return AvailableUpdate{(*offer)->version, (*offer)->url, (*offer)->signature};
    }
    return std::unexpected(errors);
}

std::expected<DownloadedPackage, std::string> Updater::download(const AvailableUpdate& update) const {
    // The package is capped at max_package_bytes and verified before the bytes are handed back.
    auto bytes = https_get(update.url, {"application/octet-stream", options_.max_package_bytes, options_.settings.ca_file});
    if (!bytes) return std::unexpected(bytes.error());
    if (auto verified = verify_package(*bytes, update, key_, options_.running_version); !verified)
        return std::unexpected(verified.error());
    return DownloadedPackage{update, std::move(*bytes)};
}

bool Updater::declined(const std::string& version) const {
    // Any offer is declined while restarted_from is set and equals the running version. Otherwise,
    // only the version that refused_version reports for the installed tree is declined.
    if (!options_.restarted_from.empty() && options_.restarted_from == options_.running_version) return true;
    return refused_version(options_.installed_tree) == version;
}

// A tree this user cannot write (a system install), or one the file system cannot move, is
// never downloaded for, only to fail at install. Why is said once.
bool Updater::installs_here() const {
    // A folder that is not an installed tree is refused silently. Only a tree that cannot be
    // replaced prints its reason.
    if (!is_installed_tree(options_.installed_tree)) return false;
    auto replaceable = can_replace_tree(options_.installed_tree);
    if (!replaceable) std::fprintf(stderr, "update: not installed here: %s\n", replaceable.error().c_str());
    return replaceable.has_value();
}

std::expected<KeptTreeWatch, std::string> Updater::install(const DownloadedPackage& package) const {
    // With an empty gate, put_off never becomes true, so a success always holds a watch, which is
    // then taken out of the optional.
    auto installed = install(package, {});
    if (!installed) return std::unexpected(installed.error());
    return std::move(**installed);
}

std::expected<std::optional<KeptTreeWatch>, std::string> Updater::install(const DownloadedPackage& package,
                                                                          const SwapGate& may_swap) const {
    // The bytes are verified again here, from the package itself, rather than relying on
    // download's check.
    if (auto verified = verify_package(package.bytes, package.update, key_, options_.running_version); !verified)
        return std::unexpected(verified.error());
    const std::string& signed_version = package.update.version;
    // Begun before the unpack so that a failed install can abandon it.
    auto watch = KeptTreeWatch::begin(options_.installed_tree, options_.running_version, signed_version);
    if (!watch) return std::unexpected(watch.error());
    bool put_off = false;
    // A program of another version would find the same offer again after its restart, for ever.
    auto check = [&](const std::filesystem::path& program) -> std::expected<void, std::string> {
        auto carried = run_tree_check(program);
        if (!carried) return std::unexpected(carried.error());
        // The unpacked program must report the very version the signature vouched for.
        if (*carried != signed_version)
            return std::unexpected("the package's program is version " + *carried + ", not " + signed_version +
                                   " as signed");
        // The last moment before the swap: what opened during the unpack and the check wins.
        if (may_swap && !may_swap()) {
            put_off = true;
            return std::unexpected(std::string("put off"));
        }
        return {};
    };
    // The check runs inside the unpack. Its "put off" comes back as an ordinary failure, which
    // put_off then tells apart.
    auto installed = install_package_tree(package.bytes, options_.installed_tree, program_name(), {}, check,
                                          kept_tree_folder(options_.installed_tree));
    if (!installed) {
        watch->abandon();
        // A gate that refused the swap gives neither a watch nor an error.
        if (put_off) return std::nullopt;
        return std::unexpected(installed.error());
    }
    return std::optional<KeptTreeWatch>(std::move(*watch));
}

}  // namespace shell
