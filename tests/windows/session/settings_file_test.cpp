/*
 * Runs the shared settings-file checks over the RoamingFolder fixture and adds cases for Windows:
 * the first save creating the folder, and saves meeting a settings.json that another handle holds
 * open without delete sharing. HeldSettingsFile's holder thread opens the file and signals before
 * the save starts, so the save always meets the hold. TearDown joins that thread before the base
 * fixture deletes the folder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "data/data_commands.h"
#include "data/settings_file.h"
#include "roaming_folder.h"
#include "settings_file_checks.h"
#include "wide_text.h"

namespace glimra::test {
namespace {

using shell::windows::system_error_text;

class SettingsFile : public SettingsFileChecks<RoamingFolder> {};

TEST_F(SettingsFile, CommandsAnswerAndFileBytesForEveryStoredForm) { expect_every_stored_form(); }

TEST_F(SettingsFile, ASaveKeepsValuesNoJsonValueHoldsExactly) { expect_values_kept_as_written(); }

TEST_F(SettingsFile, FirstSaveCreatesTheFolderUnderTheRoamingFolder) {
    EXPECT_FALSE(std::filesystem::exists(folder()));
    ASSERT_TRUE(set_display(user(), false, nullptr));
    EXPECT_EQ(read(root / "Roaming" / "com.glimra.launcher" / "settings.json"), R"({"fullscreen":false})");
    EXPECT_EQ(entries_in(folder()), 2u) << "the file and its lock; no temporary file is left behind";
}

TEST_F(SettingsFile, DeepNestingInAnyFieldIsKeptAsWritten) { expect_deep_nesting_in_any_field_is_kept_as_written(); }

TEST_F(SettingsFile, AnUnreadableFileIsKeptAsideOnceBeforeASave) { expect_unreadable_file_kept_aside_once(); }

TEST_F(SettingsFile, NoDataFolder) { expect_no_data_folder_refused(); }

TEST_F(SettingsFile, FileSystemErrorsAnswerThePlatformText) {
    expect_file_system_errors(system_error_text(ERROR_ALREADY_EXISTS), system_error_text(ERROR_ACCESS_DENIED));
}

TEST_F(SettingsFile, ThreadsSavingDifferentKeysAllKeepTheirKey) { expect_threads_keep_their_keys(6, 15); }

TEST_F(SettingsFile, ReadersNeverSeeAHalfWrittenFile) { expect_readers_never_see_a_half_written_file(30); }

// Another program holds settings.json open without sharing it for deletion, as an indexer
// or a virus scanner may for a moment.
class HeldSettingsFile : public SettingsFile {
protected:
    void hold_for(std::chrono::milliseconds time) {
        holder_ = std::thread([this, time] {
            // The share mode leaves out FILE_SHARE_DELETE, so replacing or deleting the file fails
            // while this handle is open.
            HANDLE file = ::CreateFileW(settings_file().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            held_ = file != INVALID_HANDLE_VALUE;
            // The flag is set after held_ is stored, so the waiting thread reads held_'s final
            // value.
            opened_.test_and_set();
            opened_.notify_all();
            std::this_thread::sleep_for(time);
            if (held_) ::CloseHandle(file);
        });
        // Blocks until the thread has tried to open the file; without this the save could run
        // before the handle exists and prove nothing.
        opened_.wait(false);
        ASSERT_TRUE(held_);
    }
    void TearDown() override {
        // Joined before the folder is removed, because the thread may still hold the file, as in
        // the 1500 ms case.
        if (holder_.joinable()) holder_.join();
        SettingsFile::TearDown();
    }

private:
    std::thread holder_;
    std::atomic_flag opened_;
    std::atomic<bool> held_{false};
};

TEST_F(HeldSettingsFile, ASaveWaitsForAShortHoldToEnd) {
    put(settings_file(), R"({"remix":true})");
    hold_for(std::chrono::milliseconds(30));
    const auto saved = save_setting(kIdentifier, "fullscreen", true);
    ASSERT_TRUE(saved) << saved.error();
    // The save outlasts the 30 ms hold and merges with the existing key, with keys written in
    // sorted order.
    EXPECT_EQ(read(settings_file()), R"({"fullscreen":true,"remix":true})");
    EXPECT_EQ(entries_in(folder()), 2u) << "the file and its lock";
}

TEST_F(HeldSettingsFile, ASaveGivesUpOnALongHoldAndLeavesTheFileAsItWas) {
    put(settings_file(), R"({"remix":true})");
    hold_for(std::chrono::milliseconds(1500));
    const auto saved = save_setting(kIdentifier, "fullscreen", true);
    ASSERT_FALSE(saved);
    // Either system text is accepted as the answer of a save that gave up.
    EXPECT_TRUE(saved.error() == system_error_text(ERROR_SHARING_VIOLATION) ||
                saved.error() == system_error_text(ERROR_ACCESS_DENIED))
        << saved.error();
    EXPECT_EQ(read(settings_file()), R"({"remix":true})");
    EXPECT_EQ(entries_in(folder()), 2u) << "the file and its lock: the temporary file goes";
}

}  // namespace
}  // namespace glimra::test
