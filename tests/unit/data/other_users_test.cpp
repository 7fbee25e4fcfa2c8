// Data files that another user owns, or that the user cannot read: saves as the user
// (a child that drops to uid 65534, since the tests run as root, where permission bits do
// not apply) and as root over a user's home.
#include <grp.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "data/data_commands.h"
#include "data/settings_file.h"
#include "child_process.h"
#include "json/host_json.h"
#include "temp_user_dirs.h"

namespace glimra::test {
namespace {

namespace fs = std::filesystem;

std::string answer_text(const std::expected<shell::Json, std::string>& answer) {
    return answer ? "ok " + write_json(*answer) : "error " + answer.error();
}
std::string answer_text(const std::expected<void, std::string>& answer) {
    return answer ? "ok" : "error " + answer.error();
}

class OtherUsers : public TempUserDirs {
protected:
    void SetUp() override {
        TempUserDirs::SetUp();
        if (::getuid() != 0) GTEST_SKIP() << "acting as another user needs root";
        // The user reaches their folders through it, as through /home.
        ASSERT_EQ(::chmod(root.c_str(), 0711), 0);
        fs::create_directories(folder());
    }

    // Gives the whole temporary home, data folder included, to nobody.
    void give_home_to_nobody() const {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
        }
        ASSERT_EQ(::chown(root.c_str(), kNobody, kNobody), 0);
    }

    // Runs body in a child that is nobody, and answers the text it gave.
    static std::string as_nobody(const std::function<std::string()>& body) { return in_child(body, kNobody); }

    static struct stat info_of(const fs::path& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return info;
    }

    std::size_t entries(const fs::path& dir) const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
    }

    // Every entry under dir (links not followed), dir itself first.
    static std::vector<fs::path> everything_under(const fs::path& dir) {
        std::vector<fs::path> found{dir};
        for (const auto& entry : fs::recursive_directory_iterator(dir)) found.push_back(entry.path());
        return found;
    }
};

// A folder of root's outside the home, which others may pass through but not write in.
struct RootFolder {
    RootFolder() {
        char pattern[] = "/tmp/glimra-root-folder-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) path = pattern;
        ::chmod(path.c_str(), 0755);
    }
    ~RootFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// A settings file the user cannot read is left as it is: a save would drop every member it
// holds. A session file is kept beside, as a sign-in replaces the whole of it.
TEST_F(OtherUsers, AFileTheUserCannotReadIsNeverReplaced) {
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
    };
    const Case cases[] = {
        {"the user's own, write-only", kNobody, 0200},
        {"root's, private", 0, 0600},
        {"root's, left by a run with sudo", 0, 0640},
    };
    const std::string stored = R"({"fullscreen":true,"mine":"precious"})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::create_directories(folder());
        give_home_to_nobody();
        for (const fs::path& file : {settings_file(), session_file()}) {
            put(file, stored);
            ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);
            ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        }

        const std::string seen = as_nobody([&] {
            return write_json(get_settings(user())) + "\n" +
                   answer_text(set_display(user(), false, nullptr)) + "\n" +
                   answer_text(save_setting(kIdentifier, "remix", true)) + "\n" +
                   answer_text(set_session(user(), "t", "0xA", "c", 1e300));
        });
        // A sign-in replaces the whole session anyway: the file is kept beside, untouched.
        EXPECT_EQ(seen, R"({"fullscreen":false,"remix":false})"
                        "\nerror Permission denied\nerror Permission denied\nok null");
        for (const fs::path& file : {settings_file(), folder() / "session.json.unreadable"}) {
            EXPECT_EQ(read(file), stored) << file;
            EXPECT_EQ(info_of(file).st_uid, c.owner) << file;
            EXPECT_EQ(info_of(file).st_mode & 07777, c.mode) << file;
        }
        EXPECT_EQ(info_of(session_file()).st_uid, kNobody);
        EXPECT_EQ(entries(folder()), 4u) << "both files, the lock and the session kept beside: no temporary file";
    }
}

// A save as root in a user's home (a run with sudo that keeps HOME) leaves the user's files
// the user's.
TEST_F(OtherUsers, ASaveKeepsTheOwnerAndGroupOfTheFileItReplaces) {
    give_home_to_nobody();
    put(settings_file(), R"({"remix":true})");
    ASSERT_EQ(::chown(settings_file().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(settings_file().c_str(), 0644), 0);
    ASSERT_TRUE(set_session(user(), "t", "0xA", "c", 1e300));
    ASSERT_EQ(::chown(session_file().c_str(), kNobody, 100), 0);

    ASSERT_TRUE(set_display(user(), true, nullptr));
    ASSERT_TRUE(set_session(user(), "t2", "0xB", "c", 1e300));
    EXPECT_EQ(read(settings_file()), R"({"fullscreen":true,"remix":true})");
    EXPECT_EQ(info_of(settings_file()).st_uid, kNobody);
    EXPECT_EQ(info_of(settings_file()).st_gid, kNobody);
    EXPECT_EQ(info_of(settings_file()).st_mode & 07777, 0644u);
    EXPECT_EQ(session(user()).value("address", ""), "0xB");
    EXPECT_EQ(info_of(session_file()).st_uid, kNobody);
    // The save is the user's: a group they are not in is not theirs to give, and the file
    // gets theirs, as their own save would.
    EXPECT_EQ(info_of(session_file()).st_gid, kNobody);
    EXPECT_EQ(info_of(session_file()).st_mode & 07777, 0600u);

    // The user can go on saving their own file.
    EXPECT_EQ(as_nobody([&] { return answer_text(set_display(user(), false, nullptr)); }), "ok null");
    EXPECT_EQ(read(settings_file()), R"({"fullscreen":false,"remix":true})");
}

TEST_F(OtherUsers, ASaveNeverWritesThroughALinkIntoAnotherUsersFile) {
    struct Case {
        const char* name;
        uid_t folder_owner;    // of the data folder, which holds the links
        uid_t target_owner;    // of the file the links lead to, or of its folder when it is not made yet
        bool target_exists;
        const char* refusal;  // none: the save goes through
    };
    const Case cases[] = {
        {"root's data folder, nobody's file", 0, kNobody, true, "is a link to a file of another user"},
        {"nobody's data folder, root's file", kNobody, 0, true, "is a link to a file of another user"},
        {"root's data folder, a new file in nobody's folder", 0, kNobody, false,
         "is a link into a folder of another user"},
        {"nobody's data folder, nobody's file", kNobody, kNobody, true, nullptr},
        {"nobody's data folder, a new file in nobody's folder", kNobody, kNobody, false, nullptr},
    };
    const std::string theirs = R"({"fullscreen":true,"theirs":1})";
    const fs::path elsewhere = root / "elsewhere";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::remove_all(elsewhere);
        fs::create_directories(folder());
        fs::create_directories(elsewhere);
        ASSERT_EQ(::chown(folder().c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(::chown(elsewhere.c_str(), c.target_owner, c.target_owner), 0);
        for (const char* name : {"settings.json", "session.json"}) {
            if (c.target_exists) {
                put(elsewhere / name, theirs);
                ASSERT_EQ(::chown((elsewhere / name).c_str(), c.target_owner, c.target_owner), 0);
                ASSERT_EQ(::chmod((elsewhere / name).c_str(), 0644), 0);
            }
            fs::create_symlink(elsewhere / name, folder() / name);
        }

        const auto display = set_display(user(), false, nullptr);
        const auto stored = set_session(user(), "t", "0xA", "c", 1e300);
        if (c.refusal != nullptr) {
            EXPECT_EQ(display, std::unexpected("settings.json " + std::string(c.refusal)));
            EXPECT_EQ(stored, std::unexpected("session.json " + std::string(c.refusal)));
            for (const char* name : {"settings.json", "session.json"}) {
                EXPECT_EQ(read(elsewhere / name), c.target_exists ? std::optional(theirs) : std::nullopt) << name;
            }
            EXPECT_EQ(entries(elsewhere), c.target_exists ? 2u : 0u) << "no temporary file is left";
        } else {
            EXPECT_TRUE(display);
            EXPECT_TRUE(stored);
            EXPECT_EQ(read(elsewhere / "settings.json"),
                      c.target_exists ? R"({"fullscreen":false,"theirs":1})" : R"({"fullscreen":false})");
            EXPECT_EQ(session(user()).value("address", ""), "0xA");
            if (c.target_exists) {
                EXPECT_EQ(info_of(elsewhere / "session.json").st_uid, kNobody) << "the user's file stays the user's";
            }
        }
        for (const char* name : {"settings.json", "session.json"}) {
            EXPECT_TRUE(fs::is_symlink(folder() / name)) << "the link stays";
        }
    }
}

// Root saving in a user's home while the user swaps a folder on the links' way for a link
// to a folder of root's: no file lands outside the user's folders and no temporary file is
// left anywhere.
TEST_F(OtherUsers, ASaveAsRootIsNotSteeredByAFolderSwappedForALink) {
    const RootFolder roots;
    ASSERT_FALSE(roots.path.empty());
    const fs::path theirs = root / "dotfiles" / "glimra";
    fs::create_directories(theirs);
    put(theirs / "settings.json", R"({"remix":true})");
    for (const char* name : {"settings.json", "session.json"}) fs::create_symlink(theirs / name, folder() / name);
    give_home_to_nobody();

    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(3);
        }
        const fs::path aside = theirs.string() + ".real";
        for (;;) {
            ::rename(theirs.c_str(), aside.c_str());
            ::symlink(roots.path.c_str(), theirs.c_str());
            ::unlink(theirs.c_str());
            ::rename(aside.c_str(), theirs.c_str());
        }
    }
    for (int save = 0; save < 1000; ++save) {
        if (save % 2 == 0) {
            (void)set_display(user(), save % 4 == 0, nullptr);
        } else {
            (void)set_session(user(), "t", "0xA", "c", 1e300);
        }
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    const fs::path aside = theirs.string() + ".real";
    if (fs::is_symlink(theirs)) fs::remove(theirs);
    if (fs::exists(aside)) fs::rename(aside, theirs);

    EXPECT_EQ(entries(roots.path), 0u) << "nothing in root's folder";
    for (const fs::path& entry : everything_under(root)) {
        EXPECT_FALSE(entry.filename().string().ends_with(".tmp")) << entry;
        EXPECT_EQ(info_of(entry).st_uid, kNobody) << entry;
    }
    // Once the swapping stops, saves go through the links as before.
    ASSERT_TRUE(set_display(user(), true, nullptr));
    EXPECT_EQ(read_json(read(theirs / "settings.json").value_or("")).value_or(shell::Json()).value("fullscreen", false), true);
    EXPECT_TRUE(fs::is_symlink(folder() / "settings.json"));
}

// A run as root on a fresh home makes the data folder, both files, the lock and the token
// key the user's, and a hard link to a file of root's passes none of root's to the new file.
TEST_F(OtherUsers, WhatARootRunMakesInAUsersHomeIsTheUsers) {
    fs::remove_all(root / "config");
    give_home_to_nobody();
    ASSERT_TRUE(set_display(user(), true, nullptr));
    ASSERT_TRUE(set_session(user(), "t", "0xA", "c", 1e300));
    ASSERT_TRUE(save_setting(kIdentifier, "remix", true));
    for (const fs::path& entry : everything_under(root)) {
        EXPECT_EQ(info_of(entry).st_uid, kNobody) << entry;
        EXPECT_EQ(info_of(entry).st_gid, kNobody) << entry;
    }
    EXPECT_TRUE(fs::is_regular_file(key_file()));

    const RootFolder roots;
    const fs::path roots_file = roots.path / "file";
    const std::string roots_bytes = R"({"fullscreen":true,"remix":true})";
    put(roots_file, roots_bytes);
    ASSERT_EQ(::chmod(roots_file.c_str(), 0644), 0);
    fs::remove(settings_file());
    fs::create_hard_link(roots_file, settings_file());
    ASSERT_TRUE(set_display(user(), false, nullptr));
    EXPECT_EQ(info_of(settings_file()).st_uid, kNobody);
    EXPECT_EQ(info_of(settings_file()).st_gid, kNobody);
    EXPECT_EQ(read(roots_file), roots_bytes);
    EXPECT_EQ(info_of(roots_file).st_uid, 0u);

    // The user's own next run reads and saves all of it.
    EXPECT_EQ(as_nobody([&] {
                  std::string seen = write_json(get_settings(user()));
                  seen += " " + write_json(session(user()));
                  seen += " " + answer_text(set_display(user(), true, nullptr));
                  return seen + " " + answer_text(set_session(user(), "t2", "0xB", "c", 1e300));
              }),
              R"({"fullscreen":false,"remix":true} {"address":"0xA","career":"c","token":"t"} ok null ok null)");
    EXPECT_EQ(session(user()).value("address", ""), "0xB");
}

// A home of a uid the user database does not know, with root's group (mkdir and chown
// 5000): a save as root takes no group at all for it, so it makes nothing.
TEST_F(OtherUsers, ASaveIntoAFolderOfAnUnknownUserMakesNothing) {
    uid_t unknown = 5000;
    while (::getpwuid(unknown) != nullptr) ++unknown;
    fs::remove_all(root / "config");
    fs::create_directories(root / "config");
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), unknown, 0), 0) << entry.path();
    }
    ASSERT_EQ(::chown(root.c_str(), unknown, 0), 0);
    const auto before = everything_under(root);
    const std::string refusal = "has no entry in the user database";
    const auto display = set_display(user(), true, nullptr);
    ASSERT_FALSE(display);
    EXPECT_NE(display.error().find(refusal), std::string::npos) << display.error();
    const auto stored = set_session(user(), "t", "0xA", "c", 1e300);
    ASSERT_FALSE(stored);
    EXPECT_NE(stored.error().find(refusal), std::string::npos) << stored.error();
    EXPECT_EQ(everything_under(root), before);
}

// A session file the user cannot read, or one that never ends, would refuse every sign-in
// for good: a sign-in moves it beside and is stored.
TEST_F(OtherUsers, ASignInReplacesASessionFileThatCannotBeRead) {
    const std::string roots = R"({"address":"0xR","career":"c","expiresAt":1e300,"token":"r"})";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::function<void(const fs::path& aside)> check_aside;
    };
    const Case cases[] = {
        {"root's, readable by root alone",
         [&] {
             put(session_file(), roots);
             ASSERT_EQ(::chown(session_file().c_str(), 0, 0), 0);
             ASSERT_EQ(::chmod(session_file().c_str(), 0600), 0);
         },
         [&](const fs::path& aside) { EXPECT_EQ(read(aside), roots); }},
        {"a link to a file that never ends",
         [&] { fs::create_symlink("/proc/self/pagemap", session_file()); },
         [](const fs::path& aside) { EXPECT_EQ(fs::read_symlink(aside), "/proc/self/pagemap"); }},
    };
    for (const Case& c : cases) {
        for (const bool as_user : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (as_user ? ", the user's own run" : ", a run as root"));
            fs::remove_all(root / "config");
            fs::create_directories(folder());
            give_home_to_nobody();
            c.make();
            const auto sign_in = [&] {
                const std::string stored = answer_text(set_session(user(), "t", "0xA", "c", 1e300));
                const shell::Json now = session(user());
                return stored + " " + (now.is_object() ? write_json(now["address"]) : write_json(now));
            };
            EXPECT_EQ(as_user ? as_nobody(sign_in) : sign_in(), R"(ok null "0xA")");
            c.check_aside(folder() / "session.json.unreadable");
            EXPECT_EQ(info_of(session_file()).st_uid, kNobody);
        }
    }
}

}  // namespace
}  // namespace glimra::test
