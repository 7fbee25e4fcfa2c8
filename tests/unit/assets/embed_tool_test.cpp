/*
 * Checks the embedding tool and the address substitution it performs. The AddressSubstitution
 * tests read the two fixture builds: the loopback build must rewrite exactly the configured
 * addresses in text assets, take its script hashes from the rewritten scripts, and leave the other
 * assets as in the release build. The EmbedTool tests run the tool as a child process on a scratch
 * folder. They check that it builds a minimal page, and that it fails and names the cause on
 * stderr when a page script or the launcher page is missing, a contract setting is malformed, or a
 * file name cannot be served.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "fixture.h"
#include "scratch_folder.h"

using namespace assets_test;
namespace fs = std::filesystem;

namespace {

// Holds the tool's exit code, or -1 if it did not exit normally, and what it wrote to stderr.
struct ToolRun {
    int exit_code;
    std::string errors;
};

class EmbedTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and test name keep runs and tests apart. Removing the folder first clears what
        // an earlier run with the same pid left behind.
        dir_ = fs::temp_directory_path() / ("embed_assets_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "ui");
    }
    void TearDown() override { glimra::testing::remove_scratch_folder(dir_); }

    void write(const std::string& path, const std::string& content) {
        fs::create_directories((dir_ / "ui" / path).parent_path());
        std::ofstream(dir_ / "ui" / path, std::ios::binary) << content;
    }

    void write_minimal_page() {
        write("index.html", "<!doctype html><title>x</title>");
        // Writes each page script under its path without the leading slash, with a comment as its
        // content, which MinimalFolderBuilds shows is enough for the tool.
        for (auto script : shell::kPageScripts) write(std::string(script.substr(1)), "// " + std::string(script));
    }

    // The default settings are always the fixture's default.json. selected is the settings the
    // build is for and defaults to the same file.
    ToolRun run(const fs::path& selected = kFixtureDir / "default.json") {
        const auto settings = kFixtureDir / "default.json";
        // Every argument is wrapped in single quotes for the shell, and stderr goes to errors.txt
        // so the tests can look for the name the tool reports.
        const std::string command = std::string("'") + EMBED_ASSETS_TOOL + "' --ui '" + (dir_ / "ui").string() +
                                    "' --default-settings '" + settings.string() + "' --settings '" +
                                    selected.string() + "' --cpp '" + (dir_ / "out.cpp").string() + "' --header '" +
                                    (dir_ / "out.h").string() + "' 2> '" + (dir_ / "errors.txt").string() + "'";
        const int status = std::system(command.c_str());
        // WIFEXITED is false when the tool ended by a signal, which is reported as -1.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir_ / "errors.txt")};
    }

    fs::path dir_;
};

}  // namespace

TEST(AddressSubstitution, LoopbackBuildPointsTheExactAddressesAtLoopback) {
    auto app = shell::asset_bytes(fixture_loopback::embedded_assets(), "/app.js");
    ASSERT_TRUE(app);
    // The whole file is compared, so a substitution that is missing, or one that touches a
    // look-alike, shows up as a mismatch.
    EXPECT_EQ(text(*app),
              "// Addresses the build points elsewhere, and look-alikes it must leave alone.\n"
              "const API = \"http://127.0.0.1:47910\";\n"
              "const SITE = \"http://127.0.0.1:47911/glimra/\";\n"
              "const BARE = \"http://127.0.0.1:47912\";\n"
              "const RONIN = \"http://127.0.0.1:47921/rpc\";\n"
              "const LONGER_HOST = \"https://api.fixture.example.evil/x\";\n"
              "const OTHER_PORT = \"https://fixture.example:8443\";\n"
              "const PLAIN_HTTP = \"http://api.fixture.example\";\n"
              "const ID = \"12345\";\n"
              "const TOKEN = \"0x00000000000000000000000000000000000000c1\";\n"
              "const TOKEN_LONGER = \"0xAbC000000000000000000000000000000000000123\";\n"
              "const TOKEN_INSIDE = \"z0xAbC0000000000000000000000000000000000001\";\n");
}

TEST(AddressSubstitution, HashesAreOfTheScriptsAsEmbedded) {
    const auto& table = fixture_loopback::embedded_assets();
    auto app = shell::asset_bytes(table, "/app.js");
    ASSERT_TRUE(app);
    // The stored hash matches the served, substituted app.js and differs from the release build's,
    // so hashes are taken after substitution.
    EXPECT_EQ(table.script_hashes[0], sha256_source(text(*app)));
    EXPECT_NE(table.script_hashes[0], fixture_release::embedded_assets().script_hashes[0]);
}

TEST(AddressSubstitution, OnlyTextAssetsChangeAndReleaseBuildKeepsEverything) {
    const auto& loopback = fixture_loopback::embedded_assets();
    const auto& release = fixture_release::embedded_assets();
    auto page = shell::asset_bytes(loopback, "/index.html");
    ASSERT_TRUE(page);
    EXPECT_NE(text(*page).find("href=\"http://127.0.0.1:47911/play\""), std::string::npos);
    // These assets must be identical between the loopback and release builds.
    for (const char* path : {"/img/mark.png", "/notes", "/data", "/img/mark.svg"})
        EXPECT_EQ(shell::asset_bytes(loopback, path), shell::asset_bytes(release, path)) << path;
    auto released = shell::asset_bytes(release, "/app.js");
    ASSERT_TRUE(released);
    // The release build leaves app.js exactly as it is on disk.
    EXPECT_EQ(text(*released), read_file(kUiDir / "app.js"));
}

TEST_F(EmbedTool, MinimalFolderBuilds) {
    write_minimal_page();
    const auto result = run();
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    const std::string source = read_file(dir_ / "out.cpp");
    EXPECT_NE(source.find("embedded_assets()"), std::string::npos);
    EXPECT_NE(read_file(dir_ / "out.h").find("const shell::AssetTable& embedded_assets();"), std::string::npos);
}

TEST_F(EmbedTool, MissingPageScriptFailsNamingIt) {
    write_minimal_page();
    fs::remove(dir_ / "ui" / "pad.js");
    const auto result = run();
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.errors.find("pad.js"), std::string::npos) << result.errors;
    // A failing run leaves no generated source behind.
    EXPECT_FALSE(fs::exists(dir_ / "out.cpp"));
}

TEST_F(EmbedTool, MissingLauncherPageFails) {
    write_minimal_page();
    fs::remove(dir_ / "ui" / "index.html");
    const auto result = run();
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.errors.find("index.html"), std::string::npos) << result.errors;
}

TEST_F(EmbedTool, ContractSettingPointedAtSomethingElseFails) {
    write_minimal_page();
    std::string settings = read_file(kFixtureDir / "loopback.json");
    const std::string contract = "0x00000000000000000000000000000000000000c1";
    // Replaces the token contract address with a short value, so the selected settings carry a
    // contract that is not a full address. The error must name the setting by its key path.
    settings.replace(settings.find(contract), contract.size(), "c1");
    std::ofstream(dir_ / "selected.json", std::ios::binary) << settings;
    const auto result = run(dir_ / "selected.json");
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.errors.find("contracts.token"), std::string::npos) << result.errors;
}

TEST_F(EmbedTool, UnservablePathFails) {
    write_minimal_page();
    // A literal '%' cannot be requested, because request paths are percent-decoded and '%.p' is
    // not a valid escape.
    write("img/50%.png", "x");
    const auto result = run();
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.errors.find("50%.png"), std::string::npos) << result.errors;
}
