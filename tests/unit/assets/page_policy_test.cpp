/*
 * Checks the content security policy the shell sends with HTML pages. The helpers split a policy
 * into directives and their sources, pull nonce attributes out of a served page, and build the
 * expected script-src list from the served page scripts. The tests cover fresh style nonces that
 * replace placeholders on each response, and script-src listing 'self' and the page-script hashes
 * in order. They also cover other directives left as given, inline script hashes per page, and
 * directives added when the base policy lacks them.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "fixture.h"

using namespace assets_test;

namespace {

// Base policy handed to serve_asset. Its script-src and style-src are the directives the shell
// extends.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; "
    "media-src https:; font-src 'self'; connect-src https://api.fixture.example";

using Directives = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Splits on '; ' and reads the first word as the name and the rest as sources, so 'a b; c' gives
// (a, [b]) then (c, []). Because start may equal the size, an empty policy gives one directive
// with an empty name.
Directives split(const std::string& policy) {
    Directives out;
    std::size_t start = 0;
    while (start <= policy.size()) {
        std::size_t end = policy.find("; ", start);
        if (end == std::string::npos) end = policy.size();
        std::istringstream words(policy.substr(start, end - start));
        std::string name, word;
        words >> name;
        std::vector<std::string> sources;
        while (words >> word) sources.push_back(word);
        out.emplace_back(name, sources);
        // Skips the separator. After the last directive this moves past the size and ends the
        // loop.
        start = end + 2;
    }
    return out;
}

const std::vector<std::string>& sources(const Directives& directives, const std::string& name) {
    for (const auto& [directive, list] : directives)
        if (directive == name) return list;
    // A missing directive is a test failure, and returning the empty list lets the caller's
    // comparison still run.
    static const std::vector<std::string> none;
    ADD_FAILURE() << "no directive " << name;
    return none;
}

std::vector<std::string> nonces_in_page(const std::string& page) {
    std::vector<std::string> nonces;
    static const std::regex attribute("nonce=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), attribute); it != std::sregex_iterator(); ++it)
        nonces.push_back((*it)[1]);
    return nonces;
}

std::vector<std::string> page_script_hashes_of(const shell::AssetTable& table) {
    // 'self' comes first, then one hash per page script in kPageScripts order, the list script-src
    // is expected to carry.
    std::vector<std::string> hashes{"'self'"};
    for (auto script : shell::kPageScripts) {
        auto served = shell::serve_asset(table, kPolicy, script);
        EXPECT_TRUE(served && served->path == script);
        hashes.push_back(sha256_source(text(served->body)));
    }
    return hashes;
}

}  // namespace

TEST(PagePolicy, EachPlaceholderGetsItsOwnFreshNonceInPageAndPolicy) {
    const auto& table = fixture_release::embedded_assets();
    std::set<std::string> every_nonce;
    // Serves three responses from the same table to show that the nonces change with each
    // response.
    for (int response = 0; response < 3; ++response) {
        auto served = shell::serve_asset(table, kPolicy, "/");
        ASSERT_TRUE(served && served->content_security_policy);
        const std::string page = text(served->body);
        EXPECT_EQ(page.find(shell::kStyleNoncePlaceholder), std::string::npos);

        const auto nonces = nonces_in_page(page);
        // The fixture page has two style nonce placeholders.
        ASSERT_EQ(nonces.size(), 2u);
        std::vector<std::string> expected_style{"'self'", "'unsafe-inline'"};
        for (const auto& nonce : nonces) {
            unsigned char raw[64];
            std::size_t length = 0;
            ASSERT_EQ(sodium_base642bin(raw, sizeof raw, nonce.data(), nonce.size(), nullptr, &length, nullptr,
                                        sodium_base64_VARIANT_ORIGINAL),
                      0)
                << nonce;
            // Each nonce must decode to at least 16 bytes.
            EXPECT_GE(length, 16u);
            EXPECT_TRUE(every_nonce.insert(nonce).second) << "nonce used twice: " << nonce;
            // The nonces join style-src after its given sources, in the order they appear in the
            // page.
            expected_style.push_back("'nonce-" + nonce + "'");
        }
        EXPECT_EQ(sources(split(*served->content_security_policy), "style-src"), expected_style);

        // The page is otherwise the stored one, byte for byte.
        std::string restored = page;
        for (const auto& nonce : nonces)
            restored.replace(restored.find(nonce), nonce.size(), shell::kStyleNoncePlaceholder);
        EXPECT_EQ(restored, read_file(kUiDir / "index.html"));
    }
    // Two nonces per response over three responses, all different.
    EXPECT_EQ(every_nonce.size(), 6u);
}

TEST(PagePolicy, ScriptSrcKeepsSelfAndAddsTheNineScriptHashesInOrder) {
    const auto& table = fixture_release::embedded_assets();
    auto served = shell::serve_asset(table, kPolicy, "/index.html");
    ASSERT_TRUE(served && served->content_security_policy);
    const auto directives = split(*served->content_security_policy);
    EXPECT_EQ(sources(directives, "script-src"), page_script_hashes_of(table));

    // The stored hashes are those of the script files on disk.
    ASSERT_EQ(table.script_hash_count, 9u);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(table.script_hashes[i],
                  sha256_source(read_file(kUiDir / std::string(shell::kPageScripts[i].substr(1)))));
}

TEST(PagePolicy, OtherDirectivesKeepTheirOrderAndSources) {
    const auto& table = fixture_release::embedded_assets();
    auto served = shell::serve_asset(table, kPolicy, "/");
    ASSERT_TRUE(served && served->content_security_policy);
    auto directives = split(*served->content_security_policy);
    auto original = split(std::string(kPolicy));
    ASSERT_EQ(directives.size(), original.size());
    for (std::size_t i = 0; i < directives.size(); ++i) {
        EXPECT_EQ(directives[i].first, original[i].first);
        // script-src and style-src are checked by the other tests.
        if (directives[i].first != "script-src" && directives[i].first != "style-src") {
            EXPECT_EQ(directives[i].second, original[i].second);
        }
    }
}

TEST(PagePolicy, PageWithInlineScriptsGetsTheirHashesToo) {
    const auto& table = fixture_release::embedded_assets();
    auto docs = shell::serve_asset(table, kPolicy, "/docs/");
    ASSERT_TRUE(docs && docs->content_security_policy);
    auto expected = page_script_hashes_of(table);
    // The /docs/ page's two inline scripts are hashed after the page scripts, in the order they
    // appear in the page.
    expected.push_back(sha256_source("window.docs = 1;"));
    expected.push_back(sha256_source("export const x = 2;"));
    EXPECT_EQ(sources(split(*docs->content_security_policy), "script-src"), expected);

    // The launcher page has its one entry, and it is empty: the commented-out script does not count.
    EXPECT_TRUE(shell::inline_script_hashes(table, "/index.html").empty());
    bool listed = false;
    for (std::size_t i = 0; i < table.inline_hash_page_count; ++i)
        listed |= table.inline_hash_pages[i].page == "/index.html";
    EXPECT_TRUE(listed);
    // A page without placeholders still gets a policy, with no nonce in it.
    auto about = shell::serve_asset(table, kPolicy, "/about");
    ASSERT_TRUE(about && about->content_security_policy);
    EXPECT_EQ(sources(split(*about->content_security_policy), "style-src"),
              (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
}

TEST(PagePolicy, MissingDirectivesAreAdded) {
    const auto& table = fixture_release::embedded_assets();
    // A base policy with only default-src, so the shell has to create both script-src and
    // style-src.
    auto served = shell::serve_asset(table, "default-src 'self'", "/");
    ASSERT_TRUE(served && served->content_security_policy);
    const auto directives = split(*served->content_security_policy);
    EXPECT_EQ(sources(directives, "default-src"), std::vector<std::string>{"'self'"});
    EXPECT_EQ(sources(directives, "script-src"), page_script_hashes_of(table));
    EXPECT_EQ(sources(directives, "style-src").size(), 3u);  // 'self' and the two nonces
}
