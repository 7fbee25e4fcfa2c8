/*
 * Pulls the version out of a package signature's verified trusted comment and holds it against the
 * offered and the running version. The comment's signature is checked before any field is read, so
 * nothing is taken from an unverified comment.
 */
#include "signed_version.h"

#include <optional>

#include "minisign_signature.h"
#include "semver.h"

namespace shell {
namespace {

// Matched only at the very start of a field; the rest of that field is the version, e.g.
// "version:2.1.0" gives "2.1.0".
constexpr std::string_view kVersionField = "version:";

}  // namespace

std::expected<std::string, std::string> signed_version(std::string_view signature_file, const MinisignPublicKey& key) {
    auto signature = verify_trusted_comment(signature_file, key);
    if (!signature) return std::unexpected(signature.error());
    // Tab-separated fields, as the packaging tool writes them.
    std::string_view comment = signature->trusted_comment;
    std::optional<std::string_view> version;
    // The bound is <= so the text after the last tab, or the whole comment when it has none, is
    // also looked at; an empty comment gives one empty field. For "timestamp:1\tversion:2.1.0",
    // the fields are "timestamp:1" and "version:2.1.0".
    for (std::size_t start = 0; start <= comment.size();) {
        auto end = comment.find('\t', start);
        if (end == std::string_view::npos) end = comment.size();
        std::string_view field = comment.substr(start, end - start);
        if (field.starts_with(kVersionField)) {
            // A second version field is refused even when it repeats the first value.
            if (version) return std::unexpected(std::string("signature: the trusted comment names more than one version"));
            version = field.substr(kVersionField.size());
        }
        start = end + 1;
    }
    // A bare "version:" with nothing after it counts as no version.
    if (!version || version->empty()) return std::unexpected(std::string("signature: the trusted comment names no version"));
    return std::string(*version);
}

std::expected<void, std::string> check_signed_version(std::string_view signature_file, std::string_view offered_version,
                                                      std::string_view running_version, const MinisignPublicKey& key) {
    auto vouched = signed_version(signature_file, key);
    if (!vouched) return std::unexpected(vouched.error());
    // Compared as exact text before any parsing, so "v1.2.0" does not match "1.2.0".
    if (*vouched != offered_version)
        return std::unexpected("signature: the package is signed as version " + *vouched + ", not as " +
                               std::string(offered_version));
    auto signed_semver = parse_semver(*vouched);
    if (!signed_semver) return std::unexpected("signature: the signed version " + *vouched + " is not a semantic version");
    auto running = parse_semver(running_version);
    if (!running) return std::unexpected("the running version " + std::string(running_version) + " is not a semantic version");
    // An equal version is refused as well as an older one.
    if (compare_semver(*signed_semver, *running) <= 0)
        return std::unexpected("signature: the signed version " + *vouched + " is not newer than the running " +
                               std::string(running_version));
    return {};
}

}  // namespace shell
