/*
 * A gtest fixture that gives each test a root folder and a registry key unique to the process, so
 * shell::user_data_root resolves to root/Roaming. SetUp must finish before a test touches user
 * data. TearDown removes the override before deleting the key and the folder. The helpers build
 * paths under the identifier's folder, write, read and count files there, and lose_data_folder
 * redirects the roaming value after setup.
 */
#pragma once
// A roaming application-data folder of the test's own: the current user's hive is swapped,
// for this process only, for a key whose shell folders point at a fresh temporary folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "data/replace_file.h"
#include "data/user_data.h"
#include "shell/platform/user_folders.h"

namespace glimra::test {

inline constexpr const char* kIdentifier = "com.glimra.launcher";

class RoamingFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time from sharing a folder or a
        // key.
        const std::wstring unique = std::to_wstring(::GetCurrentProcessId());
        root = std::filesystem::temp_directory_path() / (L"glimra-session-test-" + unique);
        // A root left by an earlier process with the same id is wiped, so each test starts with an
        // empty folder.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "Roaming");
        key_name_ = L"Software\\glimra-tests-roaming-" + unique;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key_name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &hive_, nullptr),
                  ERROR_SUCCESS);
        point_roaming_folder_at(root / "Roaming");
        ASSERT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, hive_), ERROR_SUCCESS);
        // Stops the test at once if the shell finds the folder somewhere the swapped hive does not
        // reach, before any test can write into the real roaming folder.
        ASSERT_EQ(shell::user_data_root(), root / "Roaming") << "the known folder follows the swapped hive";
    }

    void TearDown() override {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (hive_) ::RegCloseKey(hive_);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, key_name_.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // A folder on a drive that does not exist: the data folder no longer resolves.
    void lose_data_folder() { point_roaming_folder_at(L"Q:\\no-such-folder\\Roaming"); }

    std::filesystem::path folder() const { return root / "Roaming" / kIdentifier; }
    std::filesystem::path settings_file() const { return folder() / "settings.json"; }
    std::filesystem::path session_file() const { return folder() / "session.json"; }
    static UserData user() { return {kIdentifier}; }

    static void put(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        // ASSERT_TRUE returns only from put, so a caller carries on after a failed write.
        ASSERT_TRUE(replace_file(path, bytes, 0600));
    }
    static std::optional<std::string> read(const std::filesystem::path& path) { return read_whole_file(path); }
    static std::size_t entries_in(const std::filesystem::path& path) {
        // Counts only the folder's direct entries. A missing folder throws filesystem_error.
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(path), std::filesystem::directory_iterator()));
    }

    std::filesystem::path root;

private:
    // The value is written through hive_, so it takes effect whether or not the override is
    // already in place. It is written as REG_EXPAND_SZ, and its byte count includes the
    // terminating null.
    void point_roaming_folder_at(const std::filesystem::path& roaming) {
        HKEY folders = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(hive_, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                    0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &folders, nullptr),
                  ERROR_SUCCESS);
        const std::wstring value = roaming.wstring();
        ::RegSetValueExW(folders, L"AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(folders);
    }

    // Handle to the key that stands in for HKEY_CURRENT_USER. It is null until SetUp creates it,
    // and TearDown closes it only if it is set.
    HKEY hive_ = nullptr;
    std::wstring key_name_;
};

}  // namespace glimra::test
