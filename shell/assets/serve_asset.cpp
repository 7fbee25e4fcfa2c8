/*
 * Answers an asset request. The path is turned into a key, the stored record is found through a
 * chain of fallbacks, decompressed and typed, and an HTML body also gets its per-response policy,
 * with its nonces filled in and its script hashes added.
 */
#include "page_policy.h"
#include "request_key.h"
#include "shell/assets.h"

namespace shell {
namespace {

constexpr std::string_view kLauncherPage = "/index.html";

// A prefix match, because the HTML types carry a charset suffix.
bool is_html(std::string_view content_type) { return content_type.starts_with("text/html"); }

// The stored path that answers a key: the key, key.html, key/index.html, the launcher page.
const AssetRecord* answering_record(const AssetTable& table, const std::optional<std::string>& key) {
    // A path with no usable key goes straight to the launcher page. For "/games" the tries are
    // "/games", "/games.html" and "/games/index.html".
    if (key) {
        if (const AssetRecord* direct = find_asset(table, *key)) return direct;
        if (const AssetRecord* page = find_asset(table, *key + ".html")) return page;
        if (const AssetRecord* folder = find_asset(table, *key + "/index.html")) return folder;
    }
    return find_asset(table, kLauncherPage);
}

}  // namespace

std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view policy,
                                         std::string_view request_path) {
    const AssetRecord* record = answering_record(table, request_key(request_path));
    // None only when even the launcher page is not in the table.
    if (!record) return std::nullopt;
    auto bytes = asset_bytes(table, record->path);
    if (!bytes) return std::nullopt;

    AssetResponse response;
    response.path = std::string(record->path);
    response.content_type = asset_content_type(record->path, *bytes);
    response.body = std::move(*bytes);
    if (is_html(response.content_type)) {
        // The table-wide script hashes plus those of inline scripts on this particular page.
        std::vector<std::string_view> hashes(table.script_hashes, table.script_hashes + table.script_hash_count);
        for (auto inline_hash : inline_script_hashes(table, record->path)) hashes.push_back(inline_hash);
        // Non-HTML responses leave the policy unset.
        response.content_security_policy = fill_page_policy(response.body, policy, hashes);
    }
    return response;
}

}  // namespace shell
