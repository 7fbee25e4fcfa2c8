#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window_spec.h"

namespace shell {

// One embedded file: its path ("/index.html") and its brotli-compressed bytes.
struct AssetRecord {
    std::string_view path;
    const std::uint8_t* data;
    std::size_t size;
    std::size_t raw_size;  // decompressed length
};

// The inline-script hash sources of one HTML page.
struct InlineScriptHashes {
    std::string_view page;
    const std::string_view* hashes;
    std::size_t hash_count;
};

// The compiled-in asset table with its perfect-hash index, made by the build.
struct AssetTable {
    const AssetRecord* records;
    std::size_t record_count;
    // Perfect hash: h = asset_path_hash(path); bucket = h % bucket_count;
    // slot = asset_slot(h, displacements[bucket], slot_count).
    const std::uint32_t* displacements;
    std::size_t bucket_count;
    const std::int32_t* slots;  // slot -> record index, -1 for empty
    std::size_t slot_count;
    const std::string_view* script_hashes;  // "'sha256-...'" for each page script
    std::size_t script_hash_count;
    // Inline-script hashes per HTML page (all empty for the launcher page).
    const InlineScriptHashes* inline_hash_pages;
    std::size_t inline_hash_page_count;
};

// The nine page scripts, in the order their hashes are stored.
inline constexpr std::string_view kPageScripts[] = {
    "/app.js",    "/friends.js", "/profile.js", "/settings.js", "/social.js",
    "/playtime.js", "/scores.js", "/lastfm.js",  "/pad.js",
};

// Marks a style element's nonce in a page; every one gets its own fresh nonce per response.
inline constexpr std::string_view kStyleNoncePlaceholder = "__SHELL_STYLE_NONCE__";

// 64-bit FNV-1a over the path; the build and the lookup must agree on it.
constexpr std::uint64_t asset_path_hash(std::string_view path) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : path) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

// Places a hashed path in a slot under its bucket's displacement (a splitmix64 finaliser,
// so each displacement gives an independent spread).
constexpr std::size_t asset_slot(std::uint64_t hash, std::uint32_t displacement, std::size_t slot_count) {
    std::uint64_t z = hash ^ (0x9e3779b97f4a7c15ull * (static_cast<std::uint64_t>(displacement) + 1));
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<std::size_t>(z % slot_count);
}

// The record stored under exactly this path, or none.
const AssetRecord* find_asset(const AssetTable& table, std::string_view path);

// The decompressed bytes of the file stored under exactly this path.
std::optional<std::vector<std::uint8_t>> asset_bytes(const AssetTable& table, std::string_view path);

// The inline-script hashes stored for an HTML page (empty when it has none).
std::span<const std::string_view> inline_script_hashes(const AssetTable& table, std::string_view page);

// The content type for a stored path: by extension, else by the file's first bytes.
std::string asset_content_type(std::string_view path, std::span<const std::uint8_t> bytes);

struct AssetResponse {
    std::string path;  // the stored path that answered
    std::vector<std::uint8_t> body;
    std::string content_type;
    std::optional<std::string> content_security_policy;  // HTML pages only
};

// Answers a request of the app's own origin, with the fallbacks to the launcher page.
// policy is the context's content-security policy, rebuilt for every HTML response.
std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view policy,
                                         std::string_view request_path);

// Decodes PNG bytes (any colour type and depth) into RGBA pixels, rows top down.
std::expected<Icon, std::string> decode_png_icon(std::span<const std::uint8_t> png);

}  // namespace shell
