/*
 * Reads an update manifest's JSON and decides whether it offers this platform a newer version. The
 * top-level version is parsed and compared with the running one first, and only a newer one leads
 * on to the platform's entry, its https package address and its signature text. A manifest that is
 * not newer therefore yields no offer, even when its platforms part is missing or malformed.
 */
#include "update_manifest.h"

#include "semver.h"
#include "shell/json.h"
#include "shell/url.h"

namespace shell {
namespace {

// Builds its errors from the path prefix and key. With where "platforms.linux-x86_64." and key
// "url", a missing field reads "manifest: platforms.linux-x86_64.url is missing". The top level
// passes an empty prefix.
std::expected<std::string, std::string> text_field(const Json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) return std::unexpected("manifest: " + where + key + " is missing");
    if (!it->is_string()) return std::unexpected("manifest: " + where + key + " is not a text");
    return it->get<std::string>();
}

}  // namespace

std::expected<std::optional<UpdateOffer>, std::string> read_update_manifest(std::string_view json_text,
                                                                           std::string_view running_version,
                                                                           std::string_view platform) {
    // Parsed without exceptions, so text that is not JSON yields a discarded value instead of a
    // throw.
    Json root = Json::parse(json_text.begin(), json_text.end(), nullptr, false);
    if (root.is_discarded()) return std::unexpected(std::string("manifest: not JSON"));
    if (!root.is_object()) return std::unexpected(std::string("manifest: not a JSON object"));

    auto version = text_field(root, "version", "");
    if (!version) return std::unexpected(version.error());
    auto offered = parse_semver(*version);
    if (!offered) return std::unexpected("manifest: " + *version + " is not a semantic version");
    auto running = parse_semver(running_version);
    if (!running) return std::unexpected("manifest: the running version " + std::string(running_version) + " is not a semantic version");
    // Not newer, equal included, is no offer rather than an error, and nothing after this point is
    // checked.
    if (compare_semver(*offered, *running) <= 0) return std::nullopt;

    auto platforms = root.find("platforms");
    if (platforms == root.end() || !platforms->is_object())
        return std::unexpected(std::string("manifest: platforms is missing or not an object"));
    auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end()) return std::unexpected("manifest: no package for " + std::string(platform));
    if (!entry->is_object()) return std::unexpected("manifest: platforms." + std::string(platform) + " is not an object");
    const std::string where = "platforms." + std::string(platform) + ".";
    auto url = text_field(*entry, "url", where);
    if (!url) return std::unexpected(url.error());
    auto parsed_url = parse_url(*url);
    // Only an https address with a host passes. The offer carries the parsed address's
    // serialization, not the manifest's own text.
    if (!parsed_url || parsed_url->scheme != "https" || parsed_url->host.empty())
        return std::unexpected("manifest: the package address " + *url + " is not an https address");
    auto signature = text_field(*entry, "signature", where);
    if (!signature) return std::unexpected(signature.error());
    // The signature is only required to be text here. The version stays as the manifest wrote it,
    // so it can later be compared exactly with the signed one.
    return UpdateOffer{*version, parsed_url->serialization, *signature};
}

// Chosen when the program is built. Any other target gets "unknown", which the manifest is then
// searched for like any other key.
std::string current_update_platform() {
#if defined(__linux__) && defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
    return "linux-aarch64";
#elif defined(_WIN32)
    return "windows-x86_64";
#else
    return "unknown";
#endif
}

}  // namespace shell
