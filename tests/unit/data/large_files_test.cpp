// Large data files: how often a read opens the file, and the size past which its content
// counts as unreadable.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <functional>

#include "data/data_commands.h"
#include "data/data_folder.h"
#include "data/settings_file.h"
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
        bool read;  // its choices are read
    };
    const Case cases[] = {
        {"at the limit", kMaxDataFileBytes, true},
        {"one byte past it", kMaxDataFileBytes + 1, false},
        {"far past it", 3 * kMaxDataFileBytes, false},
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

        ASSERT_TRUE(set_display(user(), false, nullptr));
        if (c.read) {
            std::string saved = stored;
            saved.replace(0, 18, R"({"fullscreen":false)");
            // Compared, not printed: the files are megabytes long.
            EXPECT_TRUE(read(settings_file()) == saved);
            EXPECT_FALSE(fs::exists(aside));
        } else {
            EXPECT_TRUE(read(settings_file()) == R"({"fullscreen":false})");
            EXPECT_TRUE(read(aside) == stored) << "nothing of it is lost";
        }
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
