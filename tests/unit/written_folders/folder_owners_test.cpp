// Which user a start runs as, from the owners of the folders it writes, and where those
// folders come from.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "folder_owners.h"
#include "shell/platform/written_folders.h"
#include "scratch_folder.h"

namespace shell::folder_owners_detail {
namespace {

namespace fs = std::filesystem;

// kUser and kOther play two ordinary users; kUnknown is the only uid that known() rejects, so it
// alone drives the case of a user missing from the database.
constexpr uid_t kUser = 1000;
constexpr uid_t kOther = 1001;
constexpr uid_t kUnknown = 5000;

// Given to user_to_become as its user-database lookup, so the cases need no real accounts.
bool known(uid_t uid) { return uid != kUnknown; }

// Every folder has the same writer text, which is why each expected refusal quotes "(a writer)"
// after the path.
OwnedFolder owned(const char* path, uid_t owner) { return {path, "a writer", owner}; }

// Each case gives the uid the process runs as and the folders with their owners; a case without
// refusal text must succeed with becomes, where nullopt means no change of user.
TEST(UserToBecome, FollowsTheOwnersOfEveryFolder) {
    struct Case {
        const char* what;
        uid_t running_as;
        std::vector<OwnedFolder> folders;
        std::optional<uid_t> becomes;  // when it starts
        const char* refusal;           // a part of the text when it does not
    };
    // Traced: running as 0 over two folders of uid 1000 becomes 1000; 1000 beside 0 is refused,
    // naming both folders in order; running as 1000, a root-owned folder is let pass but one of
    // 1001 is refused.
    const Case cases[] = {
        {"root's folders", 0, {owned("/root/.config/x", 0), owned("/root/.cache/x", 0)}, std::nullopt, nullptr},
        {"no folder at all", 0, {}, std::nullopt, nullptr},
        {"one user's folders", 0, {owned("/home/u/.config/x", kUser), owned("/run/user/1000", kUser)}, kUser, nullptr},
        {"a user and root", 0, {owned("/home/u/.config/x", kUser), owned("/root/.cache/x", 0)}, std::nullopt,
         "belong to different users: /home/u/.config/x (a writer) belongs to uid 1000, /root/.cache/x (a writer) "
         "belongs to uid 0"},
        {"root first, then a user", 0, {owned("/root/.config/x", 0), owned("/home/u/.cache/x", kUser)}, std::nullopt,
         "/home/u/.cache/x (a writer) belongs to uid 1000"},
        {"two users", 0, {owned("/home/u/.config/x", kUser), owned("/home/o/.cache/x", kOther)}, std::nullopt,
         "/home/o/.cache/x (a writer) belongs to uid 1001"},
        {"a user the database does not know", 0, {owned("/srv/h/.config/x", kUnknown), owned("/srv/h/.cache/x", kUnknown)},
         std::nullopt, "/srv/h/.config/x (a writer) belongs to uid 5000, which has no entry in the user database"},
        {"a user over their own and root's folders", kUser, {owned("/home/u/.config/x", kUser), owned("/proc/x", 0)},
         std::nullopt, nullptr},
        {"a user over another user's folder", kUser, {owned("/home/u/.config/x", kUser), owned("/home/o/.cache/x", kOther)},
         std::nullopt, "/home/o/.cache/x (a writer) belongs to uid 1001, not to uid 1000 that GLIMRA runs as"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = user_to_become(c.folders, c.running_as, known);
        if (c.refusal) {
            ASSERT_FALSE(answer);
            // Only a fragment of the refusal is matched; the full text is printed when it is
            // missing.
            EXPECT_NE(answer.error().find(c.refusal), std::string::npos) << answer.error();
        } else {
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(*answer, c.becomes);
        }
    }
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so pattern holds the made folder's path afterwards.
        char pattern[] = "/tmp/glimra-owners-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { glimra::testing::remove_scratch_folder(root); }
    fs::path root;
};

TEST_F(TempFolder, TheNearestFolderThatIsThereOwnsWhatIsMadeBelowIt) {
    // Giving a folder to another uid with chown needs root, so other users skip the test.
    if (::getuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
    fs::create_directories(root / "user" / "made");
    // Only "user" is given to kOther; "made" below it stays root's, which the third check relies
    // on.
    ASSERT_EQ(::chown((root / "user").c_str(), kOther, kOther), 0);
    fs::create_directory_symlink(root / "user", root / "link");
    EXPECT_EQ(owner_of_nearest(root / "user"), kOther);
    // Neither "not" nor "yet" exists, so the owner comes from "user", the nearest folder that
    // does.
    EXPECT_EQ(owner_of_nearest(root / "user" / "not" / "yet"), kOther);
    EXPECT_EQ(owner_of_nearest(root / "user" / "made" / "not-yet"), 0u);  // root's, inside the user's
    // The link was made by root, so kOther shows the link is followed to "user" rather than read
    // itself.
    EXPECT_EQ(owner_of_nearest(root / "link" / "not-yet"), kOther);  // where the link leads
    // Nothing below "/" exists here, so the nearest folder is "/" itself, owned by uid 0.
    EXPECT_EQ(owner_of_nearest("/no-such-folder-anywhere/x"), 0u);
}

// Each variable moves the folders that come from it, and only those.
TEST(WrittenFolders, EachFolderFollowsItsOwnVariable) {
    // Keeps the values that were set so the end of the test can restore them; variables that were
    // unset stay unset.
    std::map<std::string, std::string> saved;
    const char* variables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                               "GST_REGISTRY_1_0", "GST_REGISTRY", "MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR",
                               "DBUS_SESSION_BUS_ADDRESS"};
    for (const char* name : variables) {
        if (const char* value = std::getenv(name)) saved[name] = value;
        ::unsetenv(name);
    }
    // Reads written_folders for "id" under the current environment, keyed by writer text,
    // recording a folder without a path as "-".
    auto paths = [] {
        std::map<std::string, std::string> by_writer;
        for (const auto& folder : written_folders("id")) {
            EXPECT_FALSE(folder.writer.empty());
            EXPECT_FALSE(folder.place.empty()) << folder.writer;
            by_writer[std::string(folder.writer)] = folder.path ? folder.path->string() : "-";
        }
        return by_writer;
    };
    ::setenv("HOME", "/h", 1);
    // With only HOME set, the listed folders fall back below /h, and the single-instance guard
    // gets no path.
    auto only_home = paths();
    EXPECT_EQ(only_home["the launcher's data (settings.json, session.json)"], "/h/.config/id");
    EXPECT_EQ(only_home["the token key (token.key)"], "/h/.local/share/id");
    EXPECT_EQ(only_home["the web engine's cache"], "/h/.cache/id/webkit");
    EXPECT_EQ(only_home["dconf's shared memory"], "/h/.cache/dconf");
    EXPECT_EQ(only_home["the single-instance guard"], "-");
    EXPECT_EQ(only_home["the session bus started for a display (dbus-launch)"], "/h/.dbus");

    ::setenv("XDG_CONFIG_HOME", "/c", 1);
    ::setenv("XDG_DATA_HOME", "/d", 1);
    ::setenv("XDG_CACHE_HOME", "/k", 1);
    ::setenv("XDG_RUNTIME_DIR", "/r", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/bus", 1);
    ::setenv("GST_REGISTRY", "/g/registry.bin", 1);
    auto xdg = paths();
    for (const auto& [writer, path] : xdg) {
        // Nothing goes to the home once every XDG folder is given, but the home's own
        // last resort of the guard.
        if (writer != "the single-instance guard without a runtime folder or /tmp")
            EXPECT_NE(path.rfind("/h/", 0), 0u) << writer << ": " << path;
    }
    EXPECT_EQ(xdg["the launcher's data (settings.json, session.json)"], "/c/id");
    EXPECT_EQ(xdg["the web engine's data"], "/d/id/webkit");
    // GST_REGISTRY names a file, so the folder written is its parent, /g.
    EXPECT_EQ(xdg["GStreamer's plug-in registry"], "/g");
    EXPECT_EQ(xdg["the accessibility bus (at-spi)"], "/r/at-spi");
    EXPECT_EQ(xdg["Mesa's shader cache"], "/k/mesa_shader_cache");
    // With a session bus address given, the dbus-launch folder has no path.
    EXPECT_EQ(xdg["the session bus started for a display (dbus-launch)"], "-");

    // The launcher itself reads only absolute paths; the libraries take a relative one from
    // the working folder.
    ::setenv("XDG_DATA_HOME", "relative", 1);
    auto relative = paths();
    // Traced: the token key falls back to /h/.local/share/id, while the web engine's data becomes
    // the working folder joined with relative/id/webkit.
    EXPECT_EQ(relative["the token key (token.key)"], "/h/.local/share/id");
    EXPECT_EQ(relative["the web engine's data"], (fs::current_path() / "relative/id/webkit").string());

    // Clearing every variable before restoring the saved ones keeps values set only by this test
    // from reaching later tests.
    for (const char* name : variables) ::unsetenv(name);
    for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace
}  // namespace shell::folder_owners_detail
