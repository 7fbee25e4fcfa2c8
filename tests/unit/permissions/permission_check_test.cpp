/*
 * Tests the permission checks on a table shaped like the launcher's: is_allowed decides a command
 * call from its name, window label and the origin the engine reports; url_in_scope adds a URL
 * check for commands with a scope list; and the window glob and URL pattern parsers that such
 * tables use. Each row is one expected answer, so a changed rule shows up as the rows it flips.
 */
#include <gtest/gtest.h>

#include "shell/context.h"
#include "shell/permissions.h"

namespace {

// No port: the tests show such a pattern matches only the scheme's default, so :443 passes and
// :8443 does not.
shell::OriginPattern https(const char* host) { return {"https", host, std::nullopt}; }

// A table cut like the launcher's: launcher commands for main/overlay on local content,
// game commands for game windows on local content and two game origins (one with a port),
// set_remix for the remix window on the Remix site.
shell::PermissionTable sample_table() {
    shell::PermissionTable table;
    const std::vector<std::string> library{"main", "overlay"};
    const std::vector<std::string> games{"game-*"};
    table.commands["play"] = {{std::nullopt, library, {}}};
    table.commands["toggle_overlay"] = {{std::nullopt, library, {}},
                                        {std::nullopt, games, {}},
                                        {https("www.glimra.example"), games, {}},
                                        {shell::OriginPattern{"https", "games.example", 8443}, games, {}}};
    table.commands["report_score"] = {{std::nullopt, games, {}}, {https("www.glimra.example"), games, {}}};
    table.commands["set_remix"] = {{std::nullopt, games, {}},
                                   {https("www.glimra.example"), games, {}},
                                   {std::nullopt, {"remix"}, {}},
                                   {https("remix.example"), {"remix"}, {}}};
    // The only command here with a URL scope; the scope globs are checked by url_in_scope, not by
    // is_allowed.
    table.commands["shell:opener|open_url"] = {
        {std::nullopt, library, {"mailto:*", "tel:*", "http://*", "https://*"}}};
    return table;
}

// One call and its expected answer; the three strings also form the trace text when a row fails.
struct Call {
    const char* command;
    const char* label;
    const char* origin;
    bool allowed;
};

}  // namespace

TEST(PermissionCheck, CallsByCommandLabelAndOrigin) {
    const Call calls[] = {
        // Local content is exactly the app's own origin.
        {"play", "main", "app://localhost", true},
        {"play", "overlay", "app://localhost", true},
        {"play", "main", "app://localhost/", false},
        {"play", "main", "APP://localhost", false},
        {"play", "main", "app://localhost:80", false},
        {"play", "main", "app://other", false},
        {"play", "main", "", false},
        {"play", "main", "null", false},
        // Labels: exact, case-sensitive.
        {"play", "Main", "app://localhost", false},
        {"play", "main2", "app://localhost", false},
        {"play", "game-kelvo", "app://localhost", false},
        {"play", "lastfm", "app://localhost", false},
        // A launcher command on a remote page is refused even in main.
        {"play", "main", "https://www.glimra.example", false},
        // Names are exact.
        {"Play", "main", "app://localhost", false},
        {"play ", "main", "app://localhost", false},
        {"launch", "main", "app://localhost", false},
        {"", "main", "app://localhost", false},
        // game-* takes every label that begins with game-.
        {"report_score", "game-kelvo", "app://localhost", true},
        {"report_score", "game-kelvo", "https://www.glimra.example", true},
        {"report_score", "game-", "https://www.glimra.example", true},
        {"report_score", "game", "https://www.glimra.example", false},
        {"report_score", "gamex", "https://www.glimra.example", false},
        {"report_score", "Game-kelvo", "https://www.glimra.example", false},
        {"report_score", "xgame-kelvo", "https://www.glimra.example", false},
        {"report_score", "main", "app://localhost", false},
        {"report_score", "overlay", "app://localhost", false},
        // Remote origin: scheme, exact host, port.
        {"report_score", "game-quillmar", "https://WWW.Glimra.Example", true},
        {"report_score", "game-quillmar", "HTTPS://www.glimra.example", true},
        {"report_score", "game-quillmar", "https://www.glimra.example:443", true},
        {"report_score", "game-quillmar", "http://www.glimra.example", false},
        {"report_score", "game-quillmar", "https://www.glimra.example:8443", false},
        {"report_score", "game-quillmar", "https://sub.www.glimra.example", false},
        {"report_score", "game-quillmar", "https://glimra.example", false},
        {"report_score", "game-quillmar", "https://www.glimra.example.", false},
        {"report_score", "game-quillmar", "https://www.glimra.example.evil", false},
        {"report_score", "game-quillmar", "https://evilwww.glimra.example", false},
        {"report_score", "game-quillmar", "wss://www.glimra.example", false},
        // Only a bare origin is an origin: what the engine reports, parsed strictly.
        {"report_score", "game-quillmar", "https://www.glimra.example/", false},
        {"report_score", "game-quillmar", "https://www.glimra.example/play", false},
        {"report_score", "game-quillmar", "https://user@www.glimra.example", false},
        {"report_score", "game-quillmar", "https://www.glimra.example:", false},
        {"report_score", "game-quillmar", "https://www.glimra.example:0443x", false},
        {"report_score", "game-quillmar", "https://www.glimra.example:99999", false},
        {"report_score", "game-quillmar", "https://www.glimra.example?x", false},
        {"report_score", "game-quillmar", "https://www.glimra%2Eexample", false},
        {"report_score", "game-quillmar", "https://", false},
        {"report_score", "game-quillmar", "www.glimra.example", false},
        {"report_score", "game-quillmar", " https://www.glimra.example", false},
        // A pattern with a port: that port only; the scheme's default is another port.
        {"toggle_overlay", "game-vessaly", "https://games.example:8443", true},
        {"toggle_overlay", "game-vessaly", "https://games.example", false},
        {"toggle_overlay", "game-vessaly", "https://games.example:443", false},
        {"toggle_overlay", "game-vessaly", "http://games.example:8443", false},
        // toggle_overlay from the launcher windows (local) and every game window.
        {"toggle_overlay", "main", "app://localhost", true},
        {"toggle_overlay", "overlay", "app://localhost", true},
        {"toggle_overlay", "game-tamsk", "app://localhost", true},
        {"toggle_overlay", "main", "https://www.glimra.example", false},
        // remix: local content or the Remix site, nothing else.
        {"set_remix", "remix", "https://remix.example", true},
        {"set_remix", "remix", "app://localhost", true},
        {"set_remix", "remix", "https://www.glimra.example", false},
        {"set_remix", "remix", "http://remix.example", false},
        {"set_remix", "remix", "https://accounts.remix.example", false},
        {"set_remix", "game-pettovan", "https://remix.example", false},
        {"set_remix", "main", "app://localhost", false},
        {"play", "remix", "https://remix.example", false},
    };
    // A call passes when some entry for the command matches both label and origin; a command name
    // not in the table has no entries, so Play, launch and the empty name are refused.
    const auto table = sample_table();
    for (const auto& call : calls) {
        SCOPED_TRACE(std::string(call.command) + " / " + call.label + " / " + call.origin);
        EXPECT_EQ(shell::is_allowed(table, call.command, call.label, call.origin), call.allowed);
    }
}

TEST(PermissionCheck, EmptyTableRefusesEverything) {
    // With no commands listed, even local content in main is refused.
    const shell::PermissionTable empty;
    EXPECT_FALSE(shell::is_allowed(empty, "play", "main", shell::kAppOrigin));
}

TEST(PermissionCheck, UrlScopeOfTheOpener) {
    const auto table = sample_table();
    const char* command = "shell:opener|open_url";
    const std::pair<const char*, bool> urls[] = {
        {"https://www.glimra.example/help", true},
        {"http://example.org", true},
        {"HTTPS://example.org/", true},
        {"mailto:help@glimra.example", true},
        {"tel:+4912345", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"https:example.org", false},
        {"example.org", false},
        {"", false},
    };
    for (const auto& [url, in_scope] : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(shell::url_in_scope(table, command, "main", shell::kAppOrigin, url), in_scope);
        // Outside an allowed call nothing is in scope.
        EXPECT_FALSE(shell::url_in_scope(table, command, "game-kelvo", shell::kAppOrigin, url));
        EXPECT_FALSE(shell::url_in_scope(table, command, "main", "https://www.glimra.example", url));
    }
    // A command without a scope is in scope whenever it is allowed.
    EXPECT_TRUE(shell::url_in_scope(table, "play", "main", shell::kAppOrigin, "file:///tmp/x"));
}

// A star counts only at the end and may match nothing, so main* takes main; a star elsewhere
// matches none of these labels, and an empty glob takes only the empty label.
TEST(WindowGlob, Matching) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"main", "main", true},       {"main", "main*", true},     {"mainly", "main", false},
        {"game-x", "game-*", true},   {"game-", "game-*", true},   {"game", "game-*", false},
        {"anything", "*", true},      {"", "*", true},             {"game-x", "*-x", false},
        {"game-x", "game-*-y", false}, {"", "", true},             {"a", "", false},
    };
    for (const auto& [label, glob, matches] : cases)
        EXPECT_EQ(shell::label_matches_glob(label, glob), matches) << label << " vs " << glob;
}

// Validity is checked apart from matching: letters and _ : / - are accepted, while an empty glob,
// a space, ?, a star before the end or a doubled star are rejected.
TEST(WindowGlob, OnlyLabelsAndATrailingStarCompile) {
    for (const char* good : {"main", "game-*", "remix", "*", "a_b:c/d"})
        EXPECT_TRUE(shell::check_window_glob(good)) << good;
    for (const char* bad : {"", "game-*-x", "*game", "ma in", "game?", "game-**"})
        EXPECT_FALSE(shell::check_window_glob(bad)) << bad;
}

TEST(UrlPattern, CompilesSchemeHostPortAndAnyPath) {
    EXPECT_EQ(shell::parse_url_pattern("https://Remix.Example/*"), (shell::OriginPattern{"https", "remix.example", {}}));
    EXPECT_EQ(shell::parse_url_pattern("http://127.0.0.1:47815/*"),
              (shell::OriginPattern{"http", "127.0.0.1", 47815}));
    EXPECT_EQ(shell::parse_url_pattern("https://[::1]:8443/*"), (shell::OriginPattern{"https", "[::1]", 8443}));
    for (const char* bad : {"https://remix.example", "https://remix.example/", "https://remix.example/x/*",
                            "https://*.remix.example/*", "ftp://remix.example/*", "remix.example/*",
                            "https://remix.example:0/*", "https:///*"})
        EXPECT_FALSE(shell::parse_url_pattern(bad)) << bad;
}
