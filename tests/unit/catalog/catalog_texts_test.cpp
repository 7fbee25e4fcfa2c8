/*
 * Tests the build tool that turns a settings file into named placeholder values and fills them
 * into catalog texts, then checks the texts compiled into the catalog. settings_with writes a JSON
 * file, read_settings loads it through the tool, and catalog_text_fills derives the values that
 * fill_catalog_text substitutes. The last test reads the same settings file as the build. It
 * confirms that chosen records hold the hosts that file names and that no placeholder is left in
 * any text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "catalog/catalog.h"
#include "catalog_text_fills.h"
#include "settings_file.h"

namespace {

using glimra::GAME_CATALOG;
using glimra::tools::catalog_text_fills;
using glimra::tools::fill_catalog_text;
using glimra::tools::regex_escaped;
using glimra::tools::SettingsFile;

std::filesystem::path settings_with(const std::string& json_text) {
    auto path = std::filesystem::temp_directory_path() /
                ("catalog_texts_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json");
    std::ofstream(path) << json_text;
    return path;
}

SettingsFile read_settings(const std::filesystem::path& path) {
    auto settings = glimra::tools::read_settings_file(path);
    // A read failure is recorded but an empty SettingsFile is returned, so the calling test
    // carries on and fails on its own checks.
    EXPECT_TRUE(settings) << (settings ? "" : settings.error());
    return settings ? *settings : SettingsFile{};
}

TEST(CatalogTextFills, AnAddressGivesItsHostNameAndAnEscapedHostPattern) {
    auto path = settings_with(R"({"hosts": {"shared": "http://arcade.shared-host.test:47816/base",
                                            "plain": "https://Orlimb.Example"},
                                  "playfab_domain": "playfab.test", "ids": ["a", "b"]})");
    auto fills = catalog_text_fills(read_settings(path));
    ASSERT_TRUE(fills) << fills.error();
    std::map<std::string, std::string> by_name;
    // Keyed by placeholder so the comparison ignores the order of the fills.
    for (const auto& fill : *fills) by_name[fill.placeholder] = fill.value;
    // Each host yields three fills: the whole address, the host name in lower case, and the host
    // with any non-default port, escaped as a regular expression. Every value is a quoted JSON
    // string, hence the doubled backslashes, and the "ids" array yields no fill at all.
    const std::map<std::string, std::string> expected = {
        {"{HOSTS_SHARED}", R"("http://arcade.shared-host.test:47816/base")"},
        {"{HOSTS_SHARED_HOSTNAME}", R"("arcade.shared-host.test")"},
        {"{HOSTS_SHARED_HOST_PATTERN}", R"("arcade\\.shared\\-host\\.test:47816")"},
        {"{HOSTS_PLAIN}", R"("https://Orlimb.Example")"},
        {"{HOSTS_PLAIN_HOSTNAME}", R"("orlimb.example")"},
        {"{HOSTS_PLAIN_HOST_PATTERN}", R"("orlimb\\.example")"},  // the default port is no part of the host
        {"{PLAYFAB_DOMAIN}", R"("playfab.test")"},
    };
    EXPECT_EQ(by_name, expected);
    std::filesystem::remove(path);
}

TEST(CatalogTextFills, EveryRegularExpressionCharacterIsEscaped) {
    EXPECT_EQ(regex_escaped("a.b*c+d?e^f$g(h)i[j]k{l}m|n/o-p\\q"),
              R"(a\.b\*c\+d\?e\^f\$g\(h\)i\[j\]k\{l\}m\|n\/o\-p\\q)");
    // Colons and digits are left unescaped.
    EXPECT_EQ(regex_escaped("plain:80"), "plain:80");
}

TEST(CatalogTextFills, FillsInOnePassAndRefusesAPlaceholderWithoutASetting) {
    auto path = settings_with(R"({"odd": "{ODD}\"</script>", "hosts": {"orlimb": "http://orlimb.test:1"}})");
    auto fills = catalog_text_fills(read_settings(path));
    ASSERT_TRUE(fills) << fills.error();
    // A value is a JSON literal and never scanned again; code braces are no placeholders.
    auto filled = fill_catalog_text("if (h === {HOSTS_ORLIMB_HOSTNAME}) { x({ODD}); }", *fills);
    ASSERT_TRUE(filled) << filled.error();
    EXPECT_EQ(*filled, R"(if (h === "orlimb.test") { x("{ODD}\"\u003c/script>"); })");

    auto missing = fill_catalog_text("x = {HOSTS_REMIX_HOSTNAME};", *fills);
    ASSERT_FALSE(missing);
    // The error must name the placeholder that has no setting.
    EXPECT_NE(missing.error().find("{HOSTS_REMIX_HOSTNAME}"), std::string::npos) << missing.error();
    std::filesystem::remove(path);
}

TEST(CatalogTextFills, AnAddressWithoutAHostFailsTheBuild) {
    auto path = settings_with(R"({"hosts": {"broken": "http://"}})");
    // An address with a scheme but no host makes catalog_text_fills fail.
    EXPECT_FALSE(catalog_text_fills(read_settings(path)));
    std::filesystem::remove(path);
}

// The records carry their texts, filled from the settings of this build.
TEST(CatalogTexts, EachGameCarriesItsTextsWithTheHostsOfThisBuild) {
    std::ifstream in(CATALOG_BUILD_SETTINGS);
    const auto settings = nlohmann::json::parse(in);
    auto hostname = [&](const char* key) {
        std::string address = settings["hosts"][key];
        std::string rest = address.substr(address.find("://") + 3);
        return rest.substr(0, rest.find_first_of(":/"));
    };
    // Produces the JSON string literal of a text, the form in which fills appear in the catalog
    // texts.
    auto quoted = [](const std::string& text) { return nlohmann::json(text).dump(); };
    // The shared host with its port, escaped: "arcade\\.sharedhost\\.test:47816".
    auto shared_pattern = [&] {
        std::string address = settings["hosts"]["shared"];
        std::string host = address.substr(address.find("://") + 3);
        host = host.substr(0, host.find('/'));
        std::string escaped;
        for (char c : host) {
            // Only '.' and '-' get a backslash here, one each; quoted() doubles it when the
            // pattern is compared as a JSON literal.
            if (c == '.' || c == '-') escaped += '\\';
            escaped += c;
        }
        return escaped;
    };

    struct Row {
        std::string_view id;
        // Pointer to the CatalogGame member to search, so one loop covers all four text fields.
        std::optional<std::string_view> glimra::CatalogGame::*field;
        std::vector<std::string> must_hold;
    };
    const std::vector<Row> rows = {
        {"pettovan", &glimra::CatalogGame::site_script, {quoted(hostname("remix")), "'glimra:score'"}},
        {"orlimb", &glimra::CatalogGame::site_script,
         {quoted(hostname("orlimb")), quoted(settings["playfab_domain"]), "'report_score'"}},
        {"yuvane", &glimra::CatalogGame::site_script,
         {quoted(hostname("html5")), quoted(settings["game_paths"]["yuvane_upload"]), "'/idbfs'"}},
        {"brawnix", &glimra::CatalogGame::room_open, {quoted(hostname("brawnix")), "'glimra:room'"}},
        {"kelvo", &glimra::CatalogGame::pad_map, {R"("7": "KeyW")", R"("12": "KeyW")"}},
        {"morrowick", &glimra::CatalogGame::adapter, {"new RegExp(" + quoted(shared_pattern()) + " + '/morrowick/')"}},
        {"fennix", &glimra::CatalogGame::adapter, {"new RegExp(" + quoted(shared_pattern()) + " + '/fennix/')"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.id));
        const auto* game = glimra::find_game(row.id);
        ASSERT_NE(game, nullptr);
        // Reads the chosen member of the found record through the pointer-to-member.
        const auto& text = game->*row.field;
        ASSERT_TRUE(text.has_value());
        for (const auto& part : row.must_hold) EXPECT_NE(text->find(part), std::string_view::npos) << part;
    }
    // Covers every text field of every record, not only the rows above.
    for (const auto& game : GAME_CATALOG) {
        SCOPED_TRACE(std::string(game.id));
        for (auto text : {game.pad_map, game.adapter, game.room_open, game.site_script}) {
            if (!text) continue;
            EXPECT_TRUE(glimra::tools::placeholders_in(*text).empty()) << "left unfilled in the build";
            EXPECT_EQ(text->find("{HOSTS_"), std::string_view::npos);
        }
    }
}

}  // namespace
