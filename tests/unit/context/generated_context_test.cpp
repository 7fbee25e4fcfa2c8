/*
 * Checks the application context generated at build time: identity, content security policy,
 * update settings, the command permission table and the embedded assets. All tests share one
 * context built lazily by context(). They compare it with the generated addresses header, so the
 * expectations follow whichever settings file the build used. Small helpers reduce addresses to
 * origins, origins to patterns, and permission entries to strings that compare as sets.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "glimra/addresses.h"
#include "glimra/generated_context.h"
#include "shell/base64.h"

namespace addresses = glimra::addresses;

namespace {

const shell::AppContext& context() {
    // Built on the first call and kept for the rest of the test run.
    static const shell::AppContext made = glimra::generated_context();
    return made;
}

std::string origin_of(std::string_view address) {
    const auto scheme_end = address.find("://");
    const auto path = address.find('/', scheme_end + 3);
    return std::string(address.substr(0, path));
}

shell::OriginPattern pattern_of(std::string_view address) {
    auto parsed = shell::parse_origin(origin_of(address));
    // A parse failure is recorded and a default pattern returned, so the test goes on and fails at
    // its comparison.
    EXPECT_TRUE(parsed) << address;
    return parsed.value_or(shell::OriginPattern{});
}

// The nine game origins, in their fixed order.
std::vector<shell::OriginPattern> game_origins() {
    std::vector<shell::OriginPattern> out;
    for (auto address : {addresses::game_site, addresses::game_site_bare, addresses::hosts_engine_studio,
                         addresses::hosts_remix, addresses::hosts_shared, addresses::hosts_brawnix,
                         addresses::hosts_html5, addresses::hosts_orlimb, addresses::hosts_tamsk})
        out.push_back(pattern_of(address));
    return out;
}

std::string describe(const shell::PermissionEntry& entry) {
    std::string out = entry.remote ? entry.remote->scheme + "://" + entry.remote->host +
                                         (entry.remote->port ? ":" + std::to_string(*entry.remote->port) : "")
                                   : "local";
    for (const auto& glob : entry.window_globs) out += " " + glob;
    for (const auto& url : entry.url_scope) out += " scope:" + url;
    return out;
}

std::multiset<std::string> described(const std::vector<shell::PermissionEntry>& entries) {
    // A multiset, so entry order does not matter but a duplicated entry still counts.
    std::multiset<std::string> out;
    for (const auto& entry : entries) out.insert(describe(entry));
    return out;
}

// The address as a whole (not the start of a longer host or another port).
bool mentions_address(std::string_view script, std::string_view address) {
    // Tries every occurrence, because an earlier one may run on into a longer host or another
    // port.
    for (auto at = script.find(address); at != std::string_view::npos; at = script.find(address, at + 1)) {
        const std::size_t end = at + address.size();
        if (end == script.size() || std::string_view("'\"/`?#").find(script[end]) != std::string_view::npos)
            return true;
    }
    return false;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::uint8_t> decode_base64(std::string_view text) {
    // Undecodable text becomes an empty vector, which the size checks below then reject.
    return shell::decode_base64(text).value_or(std::vector<std::uint8_t>{});
}

}  // namespace

// The policy test indexes these lists directly, so their lengths are fixed at compile time.
static_assert(addresses::rpc_polygon.size() == 2, "two Polygon endpoints, in order");
static_assert(addresses::rpc_robinhood.size() == 1 && addresses::rpc_ronin.size() == 1);

TEST(GeneratedContext, Identity) {
    EXPECT_EQ(context().product_name, "GLIMRA");
    EXPECT_EQ(context().version, "0.7.3");
    EXPECT_EQ(context().identifier, "com.glimra.launcher");
    EXPECT_EQ(context().description, "GLIMRA game launcher");
    EXPECT_TRUE(context().global_script_interface);
}

TEST(GeneratedContext, PolicyDirectivesInOrderWithConnectSrcFromTheSettingsAndNoFramingByOthers) {
    // Only the origin of each address goes into connect-src, so a path in the settings never
    // reaches the policy.
    const std::string expected =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; "
        "media-src https:; font-src 'self'; connect-src " +
        origin_of(addresses::game_service) + " " + origin_of(addresses::rpc_robinhood[0]) + " " +
        origin_of(addresses::rpc_ronin[0]) + " " + origin_of(addresses::rpc_polygon[0]) + " " +
        origin_of(addresses::rpc_polygon[1]) + "; frame-ancestors 'self'";
    EXPECT_EQ(context().content_security_policy, expected);
}

TEST(GeneratedContext, UpdateSettings) {
    EXPECT_EQ(context().updates.endpoints,
              (std::vector<std::string>{std::string(addresses::updates_product_site) + "/latest.json",
                                        std::string(addresses::updates_game_site) + "/glimra/latest.json"}));
    for (const auto& endpoint : context().updates.endpoints) EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_EQ(context().updates.install_mode, "passive");

    // 152 base64 characters of the 114-byte two-line minisign key file.
    const std::string& key = context().updates.pubkey;
    // 114 bytes make 38 groups of 3, and each group becomes 4 base64 characters: 152.
    EXPECT_EQ(key.size(), 152u);
    const auto file = decode_base64(key);
    ASSERT_EQ(file.size(), 114u);
    const std::string lines = text(file);
    // The comment line has 40 characters of text, 16 hex digits and a newline (57 bytes), and the
    // key line has 56 characters and a newline (57); together that is 114.
    static const std::regex shape("untrusted comment: minisign public key: ([0-9A-F]{16})\n([A-Za-z0-9+/=]{56})\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines, match, shape)) << lines;
    const auto key_line = decode_base64(match[2].str());
    // 56 base64 characters decode to 42 bytes: two leading bytes, an 8-byte key id and 32
    // remaining bytes.
    ASSERT_EQ(key_line.size(), 42u);
    EXPECT_EQ(key_line[0], 'E');
    EXPECT_EQ(key_line[1], 'd');
    std::uint64_t id = 0;
    // Bytes 2 to 9 hold the key id least significant first. Reading them from 9 down builds the
    // number the comment line prints as 16 upper-case hex digits.
    for (int i = 9; i >= 2; --i) id = (id << 8) | key_line[i];
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(id));
    EXPECT_EQ(match[1].str(), hex);
}

TEST(GeneratedContext, PermissionTableIsTheResolvedTable) {
    using Entries = std::vector<shell::PermissionEntry>;
    const std::vector<std::string> library{"main", "overlay"};
    const std::vector<std::string> games{"game-*"};
    // Library windows main and overlay, allowed only from the app itself (no remote origin) and
    // with no URL scope.
    const Entries library_local{{std::nullopt, library, {}}};
    Entries game_entries{{std::nullopt, games, {}}};
    // Game windows are allowed locally and from each of the nine game origins.
    for (const auto& origin : game_origins()) game_entries.push_back({origin, games, {}});

    std::map<std::string, Entries> expected;
    for (const char* command : {"clear_session", "connect_lastfm", "connect_remix", "exit_game", "game_rooms",
                                "games_open", "get_settings", "play", "session", "set_display", "set_session",
                                "shell:event|listen", "shell:event|unlisten"})
        expected[command] = library_local;
    for (const char* command : {"report_score", "set_fullscreen", "set_room"}) expected[command] = game_entries;
    expected["toggle_overlay"] = game_entries;
    // The overlay toggle is also open to the library windows.
    expected["toggle_overlay"].push_back(library_local.front());
    expected["set_remix"] = game_entries;
    expected["set_remix"].push_back({std::nullopt, {"remix"}, {}});
    // The remix window may set the remix from the app and from the remix host only.
    expected["set_remix"].push_back({pattern_of(addresses::hosts_remix), {"remix"}, {}});
    // URL opening is limited to library windows and to these four URL patterns.
    expected["shell:opener|open_url"] = {{std::nullopt, library, {"mailto:*", "tel:*", "http://*", "https://*"}}};

    const auto& table = context().permissions.commands;
    std::set<std::string> names, expected_names;
    for (const auto& [name, entries] : table) names.insert(name);
    for (const auto& [name, entries] : expected) expected_names.insert(name);
    // Comparing the name sets first shows an extra or missing command plainly before the
    // per-command checks.
    EXPECT_EQ(names, expected_names);
    for (const auto& [name, entries] : expected) {
        SCOPED_TRACE(name);
        auto found = table.find(name);
        ASSERT_NE(found, table.end());
        EXPECT_EQ(described(found->second), described(entries));
    }
}

TEST(GeneratedContext, TheChecksThatMatterOverTheRealTable) {
    const auto& table = context().permissions;
    const std::string quillmar = origin_of(addresses::game_site);
    const std::string remix = origin_of(addresses::hosts_remix);
    EXPECT_TRUE(shell::is_allowed(table, "play", "main", shell::kAppOrigin));
    // A game window may not call library commands such as play, even from its own origin.
    EXPECT_FALSE(shell::is_allowed(table, "play", "game-quillmar", quillmar));
    EXPECT_FALSE(shell::is_allowed(table, "set_room", "main", shell::kAppOrigin));
    EXPECT_FALSE(shell::is_allowed(table, "report_score", "overlay", shell::kAppOrigin));
    for (const auto& origin : game_origins()) {
        const std::string text = origin.scheme + "://" + origin.host + (origin.port ? ":" + std::to_string(*origin.port) : "");
        SCOPED_TRACE(text);
        for (const char* command : {"report_score", "set_fullscreen", "set_remix", "set_room", "toggle_overlay"})
            EXPECT_TRUE(shell::is_allowed(table, command, "game-kelvo", text)) << command;
        EXPECT_FALSE(shell::is_allowed(table, "shell:event|listen", "game-kelvo", text));
    }
    EXPECT_TRUE(shell::is_allowed(table, "set_remix", "remix", remix));
    EXPECT_FALSE(shell::is_allowed(table, "set_remix", "remix", quillmar));
    EXPECT_FALSE(shell::is_allowed(table, "toggle_overlay", "remix", remix));
    for (const auto& [command, entries] : table.commands) {
        // No entry names a lastfm window, so it is refused every command, both locally and from
        // its own host.
        EXPECT_FALSE(shell::is_allowed(table, command, "lastfm", shell::kAppOrigin)) << command;
        EXPECT_FALSE(shell::is_allowed(table, command, "lastfm", "https://" + std::string(addresses::lastfm_host)))
            << command;
    }
}

TEST(GeneratedContext, PageAndPolicyUseTheSettingsFilesAddresses) {
    // One source of truth: the embedded page's API base and RPC endpoints are the very
    // texts of the selected settings file, and the policy admits their origins.
    const auto* assets = context().assets;
    ASSERT_NE(assets, nullptr);
    auto app = shell::asset_bytes(*assets, "/app.js");
    ASSERT_TRUE(app);
    const std::string script = text(*app);
    const std::string& policy = context().content_security_policy;
    for (auto address : {addresses::game_service, addresses::rpc_robinhood[0], addresses::rpc_ronin[0],
                         addresses::rpc_polygon[0], addresses::rpc_polygon[1]}) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(mentions_address(script, address));
        // Searching with a leading space requires the origin to begin a token of the policy, not
        // to sit inside a longer one.
        EXPECT_NE(policy.find(" " + origin_of(address)), std::string::npos);
    }
    // The game origins the permissions admit are the settings file's hosts and nothing else.
    std::set<std::string> remote;
    for (const auto& [command, entries] : context().permissions.commands)
        for (const auto& entry : entries)
            if (entry.remote) remote.insert(describe(entry).substr(0, describe(entry).find(' ')));
    std::set<std::string> hosts;
    // An entry with no globs or scopes describes as its origin alone, matching the tokens
    // collected above.
    for (const auto& origin : game_origins()) hosts.insert(describe({origin, {}, {}}));
    EXPECT_EQ(remote, hosts);
}

TEST(GeneratedContext, ServedLauncherPageCarriesThePolicyWithNoncesAndHashes) {
    const auto* assets = context().assets;
    ASSERT_NE(assets, nullptr);
    EXPECT_EQ(assets->script_hash_count, 9u);
    // Serving "/" must give index.html with its own policy. That policy must contain every stored
    // script hash and a nonce, and the body must no longer contain the style nonce placeholder.
    auto page = shell::serve_asset(*assets, context().content_security_policy, "/");
    ASSERT_TRUE(page && page->content_security_policy);
    EXPECT_EQ(page->path, "/index.html");
    const std::string& policy = *page->content_security_policy;
    for (std::size_t i = 0; i < assets->script_hash_count; ++i)
        EXPECT_NE(policy.find(std::string(assets->script_hashes[i])), std::string::npos);
    EXPECT_NE(policy.find("'nonce-"), std::string::npos);
    EXPECT_EQ(text(page->body).find(shell::kStyleNoncePlaceholder), std::string::npos);
}

TEST(GeneratedContext, PageReferencesResolveToStoredFiles) {
    // Every relative reference of the root page and of the font style sheet names a stored file.
    const auto* assets = context().assets;
    ASSERT_NE(assets, nullptr);
    std::vector<std::string> references;
    static const std::regex attribute(R"((?:src|href)="([^"]+)\")");
    static const std::regex css_url(R"(url\(["']?([^"')]+)["']?\))");
    for (auto [path, pattern] : {std::pair{"/index.html", &attribute}, std::pair{"/fonts.css", &css_url}}) {
        auto bytes = shell::asset_bytes(*assets, path);
        ASSERT_TRUE(bytes) << path;
        const std::string body = text(*bytes);
        for (auto it = std::sregex_iterator(body.begin(), body.end(), *pattern); it != std::sregex_iterator(); ++it) {
            const std::string reference = (*it)[1];
            // Skips absolute and data references (any ':'), fragment links and protocol-relative
            // links; what remains is looked up as a path from the root.
            if (reference.find(':') != std::string::npos || reference.starts_with("#") ||
                reference.starts_with("//"))
                continue;
            references.push_back(reference);
        }
    }
    EXPECT_FALSE(references.empty());
    for (const auto& reference : references)
        EXPECT_NE(shell::find_asset(*assets, "/" + reference), nullptr) << reference;
}

TEST(GeneratedContext, DefaultIconIsTheEmbeddedPng) {
    ASSERT_TRUE(context().default_icon);
    std::ifstream in(ICON_FILE, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string png = bytes.str();
    // Decodes the icon file through the shell's own decoder, and the embedded default icon must
    // equal the result.
    auto decoded = shell::decode_png_icon({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*context().default_icon, *decoded);
    EXPECT_EQ(context().default_icon->width, 32);
    EXPECT_EQ(context().default_icon->height, 32);
}

TEST(GeneratedContext, EveryEmbeddedFileIsReachable) {
    const auto* assets = context().assets;
    ASSERT_NE(assets, nullptr);
    ASSERT_GT(assets->record_count, 0u);
    for (std::size_t i = 0; i < assets->record_count; ++i) {
        const auto& record = assets->records[i];
        SCOPED_TRACE(std::string(record.path));
        // find_asset must return this very record, so an earlier record with the same path would
        // fail here.
        EXPECT_EQ(shell::find_asset(*assets, record.path), &record);
        auto bytes = shell::asset_bytes(*assets, record.path);
        ASSERT_TRUE(bytes);
        // The bytes returned for a record must number exactly its raw_size.
        EXPECT_EQ(bytes->size(), record.raw_size);
    }
}
