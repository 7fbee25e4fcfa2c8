// Two launchers saving at once (where the single-instance guard had no place to live): the
// lock file beside settings.json keeps their read-change-writes apart.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "child_process.h"
#include "data/data_commands.h"
#include "data/settings_file.h"
#include "json/host_json.h"
#include "temp_user_dirs.h"

namespace glimra::test {
namespace {

namespace fs = std::filesystem;

class TwoProcesses : public TempUserDirs {
protected:
    fs::path lock_file() const { return settings_file().string() + ".lock"; }
};

TEST_F(TwoProcesses, SavesOfDifferentKeysKeepEachOthersValues) {
    constexpr int kSaves = 500;
    put(settings_file(), "{}");
    // Each saves its own key kSaves times and counts the times it did not read back the
    // value it had just saved: another process wrote over it with what it read before.
    const auto saver = [&](const std::string& key) {
        return [&, key] {
            int lost = 0;
            for (int value = 0; value < kSaves; ++value) {
                if (auto saved = save_setting(kIdentifier, key, value); !saved) return "a save failed: " + saved.error();
                if (load_settings(kIdentifier).value(key, -1) != value) ++lost;
            }
            return std::to_string(lost);
        };
    };
    std::string lost_fullscreen;
    std::thread first([&] { lost_fullscreen = in_child(saver("fullscreen")); });
    const std::string lost_remix = in_child(saver("remix"));
    first.join();
    EXPECT_EQ(lost_fullscreen, "0");
    EXPECT_EQ(lost_remix, "0");
    const shell::Json settings = load_settings(kIdentifier);
    EXPECT_EQ(settings.value("fullscreen", -1), kSaves - 1);
    EXPECT_EQ(settings.value("remix", -1), kSaves - 1);

    struct stat info {};
    ASSERT_EQ(::lstat(lock_file().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Something else where the lock file goes is left as it is, and saves go on without it.
TEST_F(TwoProcesses, ALockFileThatIsNoPlainFileIsPassedOver) {
    const fs::path elsewhere = root / "elsewhere";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a link", [&] { fs::create_symlink(elsewhere, lock_file()); }},
        {"a folder", [&] { fs::create_directories(lock_file()); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock_file().c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::create_directories(folder());
        c.make();
        struct stat before {};
        ASSERT_EQ(::lstat(lock_file().c_str(), &before), 0);
        EXPECT_TRUE(set_display(user(), true, nullptr));
        EXPECT_EQ(get_settings(user()).value("fullscreen", false), true);
        struct stat after {};
        ASSERT_EQ(::lstat(lock_file().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_FALSE(fs::exists(elsewhere)) << "nothing is made where a link leads";
    }
}

}  // namespace
}  // namespace glimra::test
