/*
 * Reads app.json from the context folder into an AppConfig, checking each field and resolving
 * setting references with expand_settings. read_app_config walks the fields in a fixed order and
 * returns the first problem as a message that starts with "app.json:". build_policy turns the CSP
 * list into a single policy string, and check_minisign_public_key checks the update key.
 * update_ca_file and trusted_test_certificates are never set here and keep their defaults.
 */
#include "app_config.h"

#include <sodium.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "shell/base64.h"
#include "templates.h"

namespace glimra::tools {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Fails with a message naming the key both when the key is absent and when it holds a value that
// is not a text.
std::expected<std::string, std::string> text_at(const OrderedJson& object, const char* key) {
    if (!object.contains(key) || !object[key].is_string())
        return std::unexpected(std::string("app.json: \"") + key + "\" must be a text");
    return object[key].get<std::string>();
}

// A directive name may hold only lower-case letters and '-', as in script-src.
bool valid_directive_name(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
    return true;
}

// A source must be one token of printable ASCII with no ';' or ',', so an expanded setting cannot
// spill into a second source or directive.
bool valid_source(const std::string& source) {
    if (source.empty()) return false;
    for (unsigned char c : source)
        if (c <= 0x20 || c >= 0x7f || c == ';' || c == ',') return false;
    return true;
}

// Directives are joined with "; " and each name is followed by its sources, separated by spaces.
// For example, default-src with ['self'] and img-src with ['self', data:] give "default-src
// 'self'; img-src 'self' data:". A directive with an empty source list is written as its bare
// name, and a repeated name is an error.
std::expected<std::string, std::string> build_policy(const OrderedJson& csp, const SettingsFile& settings) {
    if (!csp.is_array() || csp.empty()) return std::unexpected(std::string("app.json: security.csp must be a list"));
    std::string policy;
    std::set<std::string> seen;
    for (const auto& directive : csp) {
        if (!directive.is_object() || !directive.contains("directive") || !directive["directive"].is_string() ||
            !directive.contains("sources") || !directive["sources"].is_array())
            return std::unexpected(std::string("app.json: each csp entry needs \"directive\" and \"sources\""));
        const std::string name = directive["directive"].get<std::string>();
        if (!valid_directive_name(name)) return std::unexpected("app.json: bad csp directive name \"" + name + "\"");
        if (!seen.insert(name).second) return std::unexpected("app.json: csp directive " + name + " appears twice");
        if (!policy.empty()) policy += "; ";
        policy += name;
        for (const auto& source : directive["sources"]) {
            if (!source.is_string()) return std::unexpected("app.json: csp " + name + ": sources must be texts");
            auto expanded = expand_settings(source.get<std::string>(), settings);
            if (!expanded) return std::unexpected("app.json: csp " + name + ": " + expanded.error());
            if (!valid_source(*expanded))
                return std::unexpected("app.json: csp " + name + ": \"" + *expanded + "\" is not one source");
            policy += ' ' + *expanded;
        }
    }
    return policy;
}

std::expected<std::vector<unsigned char>, std::string> from_base64(const std::string& text) {
    auto out = shell::decode_base64(text);
    if (!out) return std::unexpected(std::string("not base64"));
    return *out;
}

}  // namespace

// Matches the Semantic Versioning form MAJOR.MINOR.PATCH with optional -pre-release and +build
// parts and no leading zeros in numeric parts: "1.2.3-rc.1+b.5" passes, while "01.2.3" and "1.2"
// fail.
bool is_semantic_version(const std::string& version) {
    static const std::regex pattern(
        R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
        R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
        R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
    return std::regex_match(version, pattern);
}

std::expected<void, std::string> check_minisign_public_key(const std::string& setting) {
    auto file = from_base64(setting);
    if (!file) return std::unexpected("update pubkey: " + file.error());
    const std::string text(file->begin(), file->end());
    // The decoded file must start with the untrusted-comment prefix and end with a newline; the
    // first newline splits it into the comment line and the key line.
    const auto first = text.find('\n');
    if (first == std::string::npos || !text.starts_with("untrusted comment: ") || !text.ends_with("\n"))
        return std::unexpected(std::string("update pubkey: not a two-line minisign public-key file"));
    const std::string comment = text.substr(0, first);
    // Everything after the first newline except the final newline becomes the key line.
    const std::string key_line = text.substr(first + 1, text.size() - first - 2);
    auto key = from_base64(key_line);
    if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd')
        return std::unexpected(std::string("update pubkey: the key line is not an Ed25519 minisign key"));
    char key_id[17];
    std::uint64_t id = 0;
    // Bytes 2 to 9 of the key are read as a little-endian number and printed as 16 upper-case hex
    // digits. Bytes 01 02 ... 08 give "0807060504030201", and the comment line must end with that
    // text.
    for (int i = 7; i >= 0; --i) id = (id << 8) | (*key)[2 + i];
    std::snprintf(key_id, sizeof key_id, "%016llX", static_cast<unsigned long long>(id));
    if (!comment.ends_with(key_id)) return std::unexpected(std::string("update pubkey: the comment names another key id"));
    return {};
}

std::expected<AppConfig, std::string> read_app_config(const std::filesystem::path& context_dir,
                                                      const SettingsFile& settings) {
    auto text = read_whole_file(context_dir / "app.json");
    if (!text) return std::unexpected(text.error());
    OrderedJson root;
    try {
        root = OrderedJson::parse(*text);
    } catch (const std::exception& e) {
        return std::unexpected(std::string("app.json: not JSON: ") + e.what());
    }
    if (!root.is_object()) return std::unexpected(std::string("app.json: must hold an object"));

    AppConfig config;
    // Each pair binds an AppConfig field to its JSON key, so the four required texts share one
    // fetch-and-report path.
    for (auto [field, key] : {std::pair{&config.product_name, "productName"}, std::pair{&config.version, "version"},
                              std::pair{&config.identifier, "identifier"}, std::pair{&config.description, "description"}}) {
        auto value = text_at(root, key);
        if (!value) return std::unexpected(value.error());
        *field = *value;
    }
    if (config.product_name.empty()) return std::unexpected(std::string("app.json: productName is empty"));
    if (!is_semantic_version(config.version))
        return std::unexpected("app.json: version \"" + config.version + "\" is not a semantic version");
    // At least two dot-separated labels of a-z, 0-9 and '-': "org.example.app" passes, while "App"
    // and "example" fail.
    static const std::regex identifier(R"(^[a-z0-9-]+(\.[a-z0-9-]+)+$)");
    if (!std::regex_match(config.identifier, identifier))
        return std::unexpected("app.json: identifier \"" + config.identifier + "\" is not reverse-DNS");

    auto dist = text_at(root, "frontendDist");
    if (!dist) return std::unexpected(dist.error());
    // frontendDist is joined to the context folder but, unlike the bundle icons below, is not
    // checked for existence.
    config.frontend_dist = context_dir / *dist;
    if (!root.contains("bundleIcons") || !root["bundleIcons"].is_array())
        return std::unexpected(std::string("app.json: bundleIcons must be a list"));
    for (const auto& icon : root["bundleIcons"]) {
        if (!icon.is_string()) return std::unexpected(std::string("app.json: bundleIcons must hold texts"));
        config.bundle_icons.push_back(context_dir / icon.get<std::string>());
        if (!std::filesystem::is_regular_file(config.bundle_icons.back()))
            return std::unexpected("app.json: bundle icon " + config.bundle_icons.back().string() + " is missing");
    }
    auto icon = text_at(root, "defaultWindowIcon");
    if (!icon) return std::unexpected(icon.error());
    // The window icon path is only joined here; nothing in this function checks that the file
    // exists.
    config.default_window_icon = context_dir / *icon;
    if (!root.contains("globalScriptInterface") || !root["globalScriptInterface"].is_boolean())
        return std::unexpected(std::string("app.json: globalScriptInterface must be true or false"));
    config.global_script_interface = root["globalScriptInterface"].get<bool>();

    if (!root.contains("security") || !root["security"].is_object() || !root["security"].contains("csp"))
        return std::unexpected(std::string("app.json: security.csp is missing"));
    auto policy = build_policy(root["security"]["csp"], settings);
    if (!policy) return std::unexpected(policy.error());
    config.content_security_policy = *policy;

    if (!root.contains("updates") || !root["updates"].is_object())
        return std::unexpected(std::string("app.json: updates is missing"));
    const auto& updates = root["updates"];
    if (!updates.contains("endpoints") || !updates["endpoints"].is_array() || updates["endpoints"].empty())
        return std::unexpected(std::string("app.json: updates.endpoints must be a non-empty list"));
    for (const auto& endpoint : updates["endpoints"]) {
        if (!endpoint.is_string()) return std::unexpected(std::string("app.json: updates.endpoints must hold texts"));
        auto expanded = expand_settings(endpoint.get<std::string>(), settings);
        if (!expanded) return std::unexpected("app.json: updates.endpoints: " + expanded.error());
        // Endpoints are checked after expansion, so a setting reference must resolve to an https
        // address that address_origin accepts.
        if (!expanded->starts_with("https://") || !address_origin(*expanded))
            return std::unexpected("app.json: update endpoint " + *expanded + " is not an https address");
        config.update_endpoints.push_back(*expanded);
    }
    auto pubkey_text = text_at(updates, "pubkey");
    if (!pubkey_text) return std::unexpected(pubkey_text.error());
    // The key is expanded before it is checked, and the config keeps the expanded base64 text.
    auto pubkey = expand_settings(*pubkey_text, settings);
    if (!pubkey) return std::unexpected("app.json: updates.pubkey: " + pubkey.error());
    if (auto checked = check_minisign_public_key(*pubkey); !checked) return std::unexpected("app.json: " + checked.error());
    config.update_pubkey = *pubkey;
    if (!updates.contains("windows") || !updates["windows"].is_object())
        return std::unexpected(std::string("app.json: updates.windows is missing"));
    auto mode = text_at(updates["windows"], "installMode");
    if (!mode) return std::unexpected(mode.error());
    // Only these three modes are accepted, and the comparison is case-sensitive.
    if (*mode != "passive" && *mode != "basicUi" && *mode != "quiet")
        return std::unexpected("app.json: installMode \"" + *mode + "\" is not passive, basicUi or quiet");
    config.install_mode = *mode;
    return config;
}

}  // namespace glimra::tools
