// Large data files: how often a read opens the file, and the size past which its content
// counts as unreadable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "data/data_commands.h"
#include "data/data_folder.h"
#include "data/settings_file.h"
#include "child_process.h"
#include "json/host_json.h"
#include "temp_user_dirs.h"

namespace glimra::test {
namespace {

namespace fs = std::filesystem;

// A JSON object of exactly size bytes: the members given, then a padding text (last in
// byte order too).
std::string object_of_size(const std::string& members, std::size_t size) {
    const std::string head = "{" + members + ",\"zpad\":\"";
    const std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

class LargeFiles : public TempUserDirs {
protected:
    void SetUp() override {
        TempUserDirs::SetUp();
        fs::create_directories(folder());
    }

    // How many times call opens the file at path. Closes are watched too: the kernel folds
    // an event into an identical one that was not read yet.
    static int opens_during(const fs::path& path, const std::function<void()>& call) {
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch < 0 || ::inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_CLOSE) < 0) return -1;
        call();
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len) {
                if (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) ++opens;
            }
        }
        ::close(watch);
        return opens;
    }
};

TEST_F(LargeFiles, EachReaderOpensSettingsOnce) {
    put(settings_file(), object_of_size(R"("fullscreen":true,"remix":true)", 100000));
    const struct {
        const char* name;
        std::function<void()> call;
    } readers[] = {
        {"get_settings", [&] { EXPECT_EQ(write_json(get_settings(user())), R"({"fullscreen":true,"remix":true})"); }},
        {"saved_fullscreen", [&] { EXPECT_TRUE(saved_fullscreen(kIdentifier)); }},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(opens_during(settings_file(), reader.call), 1);
    }
}

TEST_F(LargeFiles, SettingsPastTheSizeLimitReadAsUnsetAndAreKeptBesideBeforeASave) {
    struct Case {
        const char* name;
        std::size_t size;
        bool saved;       // the fullscreen value saved over the stored true
        bool read;        // its choices are read
        const char* after;  // what the save leaves; none: the whole object, with the saved value
    };
    const Case cases[] = {
        {"at the limit, saved at its size", kMaxDataFileBytes, true, true, nullptr},
        // The save would pass the limit: the old file goes beside, and the choices stay.
        {"at the limit, saved one byte past it", kMaxDataFileBytes, false, true, R"({"fullscreen":false,"remix":true})"},
        {"one byte past it", kMaxDataFileBytes + 1, false, false, R"({"fullscreen":false})"},
        {"far past it", 3 * kMaxDataFileBytes, false, false, R"({"fullscreen":false})"},
    };
    fs::path aside = settings_file();
    aside += ".unreadable";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        const std::string stored = object_of_size(R"("fullscreen":true,"remix":true)", c.size);
        put(settings_file(), stored);
        EXPECT_EQ(get_settings(user()), (shell::Json{{"fullscreen", c.read}, {"remix", c.read}}));
        EXPECT_EQ(saved_fullscreen(kIdentifier), c.read);
        EXPECT_EQ(load_settings(kIdentifier).contains("zpad"), c.read);

        ASSERT_TRUE(set_display(user(), c.saved, nullptr));
        // Compared, not printed: the files are megabytes long.
        if (c.after == nullptr) {
            EXPECT_TRUE(read(settings_file()) == stored);
            EXPECT_FALSE(fs::exists(aside));
        } else {
            EXPECT_TRUE(read(settings_file()) == c.after);
            EXPECT_TRUE(read(aside) == stored) << "nothing of it is lost";
        }
        EXPECT_EQ(get_settings(user()), (shell::Json{{"fullscreen", c.saved}, {"remix", c.read}}))
            << "what the save wrote reads back";
    }
}

// kB of a line of /proc/self/status ("VmRSS", "VmHWM").
long status_kb(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

// A save over a file of any size, or one that never ends, answers, holds no more than the
// limit (and what it writes) in memory, keeps the old file beside and writes what reads back.
TEST_F(LargeFiles, ASaveOverAHugeOrEndlessFileAnswersWithinBoundedMemory) {
    const fs::path aside = settings_file().string() + ".unreadable";
    const std::string owned = R"("fullscreen":true,"remix":true)";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* after;
        std::function<void()> check_aside;
    };
    const Case cases[] = {
        {"a sparse file of 200 GB",
         [&] {
             put(settings_file(), "{" + owned + ",");
             ASSERT_EQ(::truncate(settings_file().c_str(), 200LL << 30), 0);
         },
         R"({"fullscreen":false})",
         [&] { EXPECT_EQ(fs::file_size(aside), 200ULL << 30); }},
        {"a link to a file that never ends",
         [&] { fs::create_symlink("/proc/self/pagemap", settings_file()); },
         R"({"fullscreen":false})",
         [&] { EXPECT_EQ(fs::read_symlink(aside), "/proc/self/pagemap"); }},
        {"a file of 42 MB",
         [&] { put(settings_file(), object_of_size(owned, 42'000'000)); },
         R"({"fullscreen":false})",
         [&] { EXPECT_EQ(fs::file_size(aside), 42'000'000u); }},
        {"a file exactly at the limit",
         [&] { put(settings_file(), object_of_size(owned, kMaxDataFileBytes)); },
         R"({"fullscreen":false,"remix":true})",
         [&] { EXPECT_EQ(fs::file_size(aside), kMaxDataFileBytes); }},
    };
    // At most the limit of the old file and the members read from it, and some room.
    constexpr long kBoundKb = 2 * static_cast<long>(kMaxDataFileBytes / 1024) + 2048;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::create_directories(folder());
        c.make();
        const std::string answer = in_child([&] {
            // A save that reads without bound meets this limit rather than the machine's.
            struct rlimit room {};
            const long size_kb = status_kb("VmSize");
            room.rlim_cur = room.rlim_max = static_cast<rlim_t>(size_kb + 512 * 1024) * 1024;
            ::setrlimit(RLIMIT_AS, &room);
            std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
            const long before = status_kb("VmRSS");
            std::string saved;
            try {
                saved = set_display(user(), false, nullptr) ? "ok" : "refused";
            } catch (const std::exception& error) {
                saved = std::string("threw ") + error.what();
            }
            return saved + " " + std::to_string(status_kb("VmHWM") - before);
        });
        std::istringstream parts(answer);
        std::string saved;
        long grown_kb = -1;
        parts >> saved >> grown_kb;
        EXPECT_EQ(saved, "ok") << answer;
        EXPECT_GE(grown_kb, 0) << answer;
        EXPECT_LE(grown_kb, kBoundKb) << answer;
        EXPECT_TRUE(read(settings_file()) == c.after);
        EXPECT_EQ(get_settings(user()).value("fullscreen", true), false) << "what the save wrote reads back";
        c.check_aside();
    }
}

TEST_F(LargeFiles, ASessionPastTheSizeLimitIsNoSession) {
    const std::string session_members = R"("address":"0xA","career":"c","expiresAt":1e300,"token":"plain")";
    put(session_file(), object_of_size(session_members, kMaxDataFileBytes));
    EXPECT_EQ(session(user()).value("address", ""), "0xA");
    const std::string past = object_of_size(session_members, kMaxDataFileBytes + 1);
    put(session_file(), past);
    EXPECT_EQ(session(user()), shell::Json());
    EXPECT_TRUE(read(session_file()) == past) << "reading leaves it as it is";
}

}  // namespace
}  // namespace glimra::test
