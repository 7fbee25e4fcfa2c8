// settings.json and session.json that are not plain files of the usual mode: FIFOs,
// read-only or private files, and symbolic links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "data/data_commands.h"
#include "data/settings_file.h"
#include "json/host_json.h"
#include "temp_user_dirs.h"

namespace glimra::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test starts with the data folder already made, so FIFOs, links and chmod calls can go
// straight into it.
class OddFiles : public TempUserDirs {
protected:
    void SetUp() override {
        TempUserDirs::SetUp();
        fs::create_directories(folder());
    }
    // Runs read and answers what it gave. A read that blocks on a FIFO is a failure, and is
    // let go (each open of it, however many the read makes) by opening the FIFO's other end,
    // so that the test can end.
    template <class Read>
    auto without_blocking(const fs::path& fifo, Read read) {
        // std::launch::async runs the read on its own thread, so a read stuck in open() cannot
        // stall the test thread, and wait_for bounds the wait at ten seconds.
        auto answer = std::async(std::launch::async, read);
        if (answer.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the read blocked on " << fifo;
            // A non-blocking open of the write end succeeds only while a reader is waiting in
            // open(), and it releases that reader; the loop repeats every 100 ms because the read
            // may open the FIFO again after the first release.
            do {
                ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
            } while (answer.wait_for(100ms) != std::future_status::ready);
        }
        return answer.get();
    }
    // Counts only the entries directly in dir, without descending, so a leftover temporary file
    // beside the data files shows as one extra.
    std::size_t entries(const fs::path& dir) const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
    }
};

TEST_F(OddFiles, AFifoInEitherFilesPlaceReadsAsNoFileWithoutBlocking) {
    // Both data paths become FIFOs with no writer, so any ordinary blocking open for reading would
    // wait forever.
    ASSERT_EQ(::mkfifo(settings_file().c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(session_file().c_str(), 0600), 0);
    EXPECT_EQ(write_json(without_blocking(settings_file(), [&] { return get_settings(user()); })),
              R"({"fullscreen":false,"remix":false})");
    EXPECT_EQ(without_blocking(session_file(), [&] { return session(user()); }), shell::Json());
    EXPECT_FALSE(without_blocking(settings_file(), [&] { return saved_fullscreen(kIdentifier); }));
}

TEST_F(OddFiles, ASaveKeepsTheModeTheFileHad) {
    // The 022 umask makes the mode of a newly made file known for the last check, and it does not
    // weaken the modes set by chmod below.
    const mode_t old_mask = ::umask(022);
    // Modes such as 0664 and 0604 keep bits a new file would lose to the umask (0666 & ~022 =
    // 0644), so they pass only if the save copies the old file's mode.
    for (const mode_t mode : {0600, 0640, 0664, 0604}) {
        SCOPED_TRACE(mode);
        // Each pass writes the file afresh with only remix, and the save must merge fullscreen in
        // beside it.
        put(settings_file(), R"({"remix":true})");
        ASSERT_EQ(::chmod(settings_file().c_str(), mode), 0);
        ASSERT_TRUE(set_display(user(), true, nullptr));
        EXPECT_EQ(read(settings_file()), R"({"fullscreen":true,"remix":true})");
        EXPECT_EQ(mode_of(settings_file()), mode);
    }
    // With no file left, the save creates one, and its mode comes from the umask alone.
    fs::remove(settings_file());
    ASSERT_TRUE(set_display(user(), true, nullptr));
    EXPECT_EQ(mode_of(settings_file()), 0644u) << "a new file: 0666 less the umask";
    ::umask(old_mask);
}

TEST_F(OddFiles, AReadOnlyFileIsNotReplaced) {
    const std::string stored = R"({"fullscreen":false,"remix":true})";
    put(settings_file(), stored);
    ASSERT_EQ(::chmod(settings_file().c_str(), 0444), 0);
    bool switched = false;
    // The callback records a switch of the window mode; a refused save must never call it.
    const auto answer = set_display(user(), true, [&](bool) { switched = true; });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Permission denied");
    EXPECT_FALSE(switched) << "the main window keeps its mode";
    EXPECT_EQ(read(settings_file()), stored);
    EXPECT_EQ(mode_of(settings_file()), 0444u);
    // Two entries are settings.json and its lock; a third would be a temporary file the refused
    // save left.
    EXPECT_EQ(entries(folder()), 2u) << "the file and its lock, and no temporary file";

    // session.json is made by a first save and only then made read-only with 0400.
    ASSERT_TRUE(set_session(user(), "t", "a", "c", 1.0));
    ASSERT_EQ(::chmod(session_file().c_str(), 0400), 0);
    const auto session_before = read(session_file());
    EXPECT_EQ(set_session(user(), "t", "a", "c", 2.0), std::unexpected(std::string("Permission denied")));
    EXPECT_EQ(read(session_file()), session_before) << "a read-only session.json is not replaced either";
}

TEST_F(OddFiles, ASaveThroughALinkReplacesItsTargetAndKeepsTheLink) {
    const fs::path elsewhere = root / "dotfiles" / "glimra";
    fs::create_directories(elsewhere);
    struct Case {
        const char* name;
        fs::path link_text;   // what settings.json points at
        fs::path target;      // the file it finally reaches
        // False makes a dangling link, whose target the save must create through it.
        bool target_exists;
    };
    const Case cases[] = {
        {"absolute", elsewhere / "settings.json", elsewhere / "settings.json", true},
        {"relative", fs::path("..") / ".." / "dotfiles" / "glimra" / "settings.json", elsewhere / "settings.json", true},
        {"a chain of two", elsewhere / "hop.json", elsewhere / "settings.json", true},
        {"to a file not made yet", elsewhere / "new.json", elsewhere / "new.json", false},
    };
    // Link text is resolved against the link's own folder, so "settings.json" here leads to
    // elsewhere/settings.json, giving the chain of two.
    fs::create_symlink("settings.json", elsewhere / "hop.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // fs::remove returns false without throwing when the path is missing, so every case starts
        // from no link and no target.
        fs::remove(settings_file());
        fs::remove(c.target);
        if (c.target_exists) {
            put(c.target, R"({"remix":true,"theme":"dark"})");
            ASSERT_EQ(::chmod(c.target.c_str(), 0600), 0);
        }
        fs::create_symlink(c.link_text, settings_file());
        // A dangling link reads as no file, so remix is false; an existing target gives its true.
        EXPECT_EQ(get_settings(user())["remix"], c.target_exists) << "read through the link";

        ASSERT_TRUE(set_display(user(), true, nullptr));
        // Replacing settings.json by a rename would turn the link into a plain file, so the link
        // itself must survive each save.
        ASSERT_TRUE(fs::is_symlink(settings_file()));
        EXPECT_EQ(fs::read_symlink(settings_file()), c.link_text);
        EXPECT_EQ(read(c.target), c.target_exists ? R"({"fullscreen":true,"remix":true,"theme":"dark"})"
                                                  : R"({"fullscreen":true})");
        // Checked only for an existing target, since a new one takes its mode from the umask.
        if (c.target_exists) EXPECT_EQ(mode_of(c.target), 0600u);
        EXPECT_EQ(entries(folder()), 2u) << "nothing but the lock is written beside the link";
    }
    // Three: settings.json, new.json and hop.json.
    EXPECT_EQ(entries(elsewhere), 3u) << "the targets and the hop, and no temporary file";
}

TEST_F(OddFiles, ALoopOfLinksIsAnErrorAndChangesNothing) {
    // The two links point at each other, so resolving either never ends, and the error carries the
    // system's text for too many links.
    fs::create_symlink("other.json", settings_file());
    fs::create_symlink("settings.json", folder() / "other.json");
    const auto answer = save_setting(kIdentifier, "fullscreen", true);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(settings_file()));
    // Three entries: the two links and the lock.
    EXPECT_EQ(entries(folder()), 3u) << "the links and the lock";
}

}  // namespace
}  // namespace glimra::test
