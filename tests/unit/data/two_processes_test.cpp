// Two launchers saving at once (where the single-instance guard had no place to live): the
// lock file beside settings.json keeps their read-change-writes apart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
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

// A process that holds the lock on path until release() or the end of the test.
class LockHolder {
public:
    explicit LockHolder(const fs::path& path) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
            const char taken = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &taken, 1);
            char ignored;
            ::close(release_[1]);
            (void)!::read(release_[0], &ignored, 1);  // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char taken = 'n';
        held_ = ::read(ready[0], &taken, 1) == 1 && taken == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() { release(); }
    bool held() const { return held_; }
    void release() {
        if (child_ <= 0) return;
        ::close(release_[1]);
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }

private:
    int release_[2] = {-1, -1};
    pid_t child_ = -1;
    bool held_ = false;
};

// The display choice is saved on the UI thread: a lock held elsewhere, by another process or
// by a save of this one waiting for that process, answers within moments, changes neither
// the file nor the window, and nothing is lost once the holder lets go.
TEST_F(TwoProcesses, ALockHeldElsewhereNeverHoldsUpTheUiThread) {
    const std::string stored = R"({"fullscreen":false,"remix":false})";
    put(settings_file(), stored);
    LockHolder holder(lock_file());
    ASSERT_TRUE(holder.held());

    std::future<std::expected<void, std::string>> waiting_save;
    struct Case {
        const char* what;
        std::function<void()> also;
        const char* answer;
    };
    const Case cases[] = {
        {"another process", [] {}, "settings.json is held by another process"},
        {"a save of this process waiting on a worker for it",
         [&] {
             waiting_save = std::async(std::launch::async, [] { return save_setting(kIdentifier, "remix", true); });
             // Until the worker holds the process's own lock.
             for (;;) {
                 if (!settings_file_lock().try_lock()) break;
                 settings_file_lock().unlock();
                 std::this_thread::yield();
             }
         },
         "settings.json is held by another save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.also();
        bool switched = false;
        const auto started = std::chrono::steady_clock::now();
        const auto answer = set_display(user(), true, [&](bool) { switched = true; });
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.answer);
        // Far below the wait of a save off the UI thread, and a loaded machine's slack.
        EXPECT_LT(took, std::chrono::milliseconds(1500));
        EXPECT_FALSE(switched);
        EXPECT_EQ(read(settings_file()), stored);
    }

    holder.release();
    ASSERT_TRUE(waiting_save.get());
    ASSERT_TRUE(set_display(user(), true, nullptr));
    EXPECT_EQ(read(settings_file()), R"({"fullscreen":true,"remix":true})");
}

}  // namespace
}  // namespace glimra::test
