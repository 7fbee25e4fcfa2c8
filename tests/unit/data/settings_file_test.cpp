/*
 * Runs the shared settings.json checks on TempUserDirs and adds checks that rely on POSIX. The
 * first save must create a 0700 folder holding only the file and its lock. A crash test forks
 * children that save in a loop, kills each one with SIGKILL at a random moment, and requires the
 * file left behind to be one complete state. is_whole_state defines what complete means for that
 * test.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "data/data_commands.h"
#include "data/settings_file.h"
#include "json/host_json.h"
#include "settings_file_checks.h"
#include "temp_user_dirs.h"

namespace glimra::test {
namespace {

using shell::Json;

class SettingsFile : public SettingsFileChecks<TempUserDirs> {};

TEST_F(SettingsFile, CommandsAnswerAndFileBytesForEveryStoredForm) { expect_every_stored_form(); }

TEST_F(SettingsFile, ASaveKeepsValuesNoJsonValueHoldsExactly) { expect_values_kept_as_written(); }

TEST_F(SettingsFile, DeepNestingInAnyFieldIsKeptAsWritten) { expect_deep_nesting_in_any_field_is_kept_as_written(); }

// The folder does not exist until the first save, which creates it with mode 0700 and writes only
// the saved key.
TEST_F(SettingsFile, FirstSaveCreatesAPrivateFolder) {
    EXPECT_FALSE(std::filesystem::exists(folder()));
    ASSERT_TRUE(set_display(user(), false, nullptr));
    EXPECT_EQ(read(settings_file()), R"({"fullscreen":false})");
    EXPECT_EQ(mode_of(folder()), 0700u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 2)
        << "the file and its lock; no temporary file is left behind";
}

TEST_F(SettingsFile, AnUnreadableFileIsKeptAsideOnceBeforeASave) { expect_unreadable_file_kept_aside_once(); }

TEST_F(SettingsFile, NoDataFolder) { expect_no_data_folder_refused(); }

TEST_F(SettingsFile, FileSystemErrorsAnswerThePlatformText) { expect_file_system_errors("File exists", "Is a directory"); }

// 8 threads, each saving its own key 40 times.
TEST_F(SettingsFile, ThreadsSavingDifferentKeysAllKeepTheirKey) { expect_threads_keep_their_keys(8, 40); }

TEST_F(SettingsFile, ReadersNeverSeeAHalfWrittenFile) { expect_readers_never_see_a_half_written_file(60); }

// The shape every complete settings.json has in the crash test below.
bool is_whole_state(const std::optional<std::string>& bytes, std::size_t pad_size) {
    if (!bytes) return false;
    const auto value = read_json(*bytes);
    // A complete state holds exactly two members, pad and fullscreen, and nothing else.
    if (!value || !value->is_object() || value->size() != 2) return false;
    const auto pad = value->find("pad");
    const auto fullscreen = value->find("fullscreen");
    if (pad == value->end() || !pad->is_string() || fullscreen == value->end() || !fullscreen->is_boolean()) {
        return false;
    }
    const auto& text = pad->get_ref<const std::string&>();
    // Each save writes pad as kPad copies of a single letter. The right length made of one
    // repeated character therefore shows the value came from one finished save, not a mix of two.
    return text.size() == pad_size && text.find_first_not_of(text[0]) == std::string::npos;
}

TEST_F(SettingsFile, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
    // 1 << 19 is 524,288 characters.
    constexpr std::size_t kPad = 1 << 19;  // large enough for kills to land inside writes
    // Kill within a few save cycles, however fast this machine writes right now.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(save_setting(kIdentifier, "pad", std::string(kPad, 'a')));
    ASSERT_TRUE(save_setting(kIdentifier, "fullscreen", false));
    // Times one pad save plus one fullscreen save in this process. The kill window is three times
    // that, but at least 20,000 µs.
    const auto cycle = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    // Widened while kills keep landing before a child's first save: a child starts slower
    // than a save in this process takes, more so on a loaded machine.
    auto window = std::max<long long>(3 * cycle.count(), 20000);

    // A fixed seed makes the sequence of sleeps the same on every run.
    std::mt19937 random(7);
    std::set<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int rounds = 0;
    // At most 200 rounds, or as many as fit in 10 seconds.
    for (; rounds < 200 && std::chrono::steady_clock::now() < deadline; ++rounds) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves the loop; it saves until it is killed. Its counter starts at
        // rounds * 7 + 1, so round 0 writes 'b' first and round 1 writes 'i' first, and each
        // finished save differs from the previous child's state.
        if (child == 0) {
            // Each child starts from other values, so every finished save shows.
            for (unsigned i = static_cast<unsigned>(rounds) * 7 + 1;; ++i) {
                save_setting(kIdentifier, "pad", std::string(kPad, static_cast<char>('a' + i % 26)));
                save_setting(kIdentifier, "fullscreen", i % 2 == 0);
            }
        }
        // Sleeps a random 0 to window-1 microseconds before the kill.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % window));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Confirms the child ended by the signal rather than by exiting.
        ASSERT_TRUE(WIFSIGNALED(status));

        const auto bytes = read(settings_file());
        ASSERT_TRUE(is_whole_state(bytes, kPad)) << "round " << rounds << ": "
                                                 << (bytes ? bytes->substr(0, 80) : "(missing)");
        // The first 40 bytes cover the fullscreen value, which sorts before pad, and the start of
        // pad, so they identify the state. A state seen before suggests the kill landed before the
        // child finished any save, so the window doubles, up to 2,000,000 µs.
        if (!seen.insert(bytes->substr(0, 40)).second) window = std::min<long long>(2 * window, 2000000);
    }
    // At least three distinct states show the children did finish saves between kills.
    EXPECT_GE(seen.size(), 3u) << "the writer should have got some saves done in " << rounds << " rounds";
}

}  // namespace
}  // namespace glimra::test
