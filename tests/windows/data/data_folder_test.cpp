/*
 * Checks where the launcher's data folder resolves on Windows, and under Wine when WINEPREFIX is
 * set, and how such folders are made. glimra::data_folder appends the identifier to
 * shell::user_data_root, which must agree with %APPDATA% and with the prefix's roaming folder, and
 * the settings and session files sit inside it. Resolving creates nothing on disk. An identifier
 * that is not a single folder name gives no folder. A registry override that sends the roaming
 * folder to a missing drive empties every path. Folder creation makes each missing parent, can be
 * repeated, and reports the system's own message when a file or a missing drive is in the way.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data/data_folder.h"
#include "shell/platform/loaded_library.h"
#include "shell/platform/user_folders.h"
#include "wide_text.h"

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kIdentifier = "com.glimra.launcher";

// Gives an empty name if GetUserNameW fails, so the path checks that use it then fail.
std::wstring user_name() {
    wchar_t name[256];
    DWORD length = 256;
    return ::GetUserNameW(name, &length) ? std::wstring(name) : std::wstring();
}

// The Windows path under which Wine shows a Unix file (through its drive for "/").
std::optional<fs::path> windows_path_of(const std::string& unix_path) {
    // wine_get_dos_file_name is an export of Wine's kernel32; where it is absent, bind fails and
    // no path is given.
    auto kernel = shell::LoadedLibrary::open("kernel32.dll");
    wchar_t*(CDECL * dos_file_name)(const char*) = nullptr;
    if (!kernel || !kernel->bind(dos_file_name, "wine_get_dos_file_name")) return std::nullopt;
    wchar_t* name = dos_file_name(unix_path.c_str());
    if (name == nullptr) return std::nullopt;
    fs::path path(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return path;
}

TEST(DataFolder, LiesInTheRoamingFolderOfTheWinePrefix) {
    const auto folder = glimra::data_folder(kIdentifier);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->filename(), fs::path(kIdentifier)) << "the identifier comes last";
    const fs::path root = folder->parent_path();
    EXPECT_EQ(shell::user_data_root(), root);
    EXPECT_TRUE(fs::is_directory(root));

    const char* app_data = std::getenv("APPDATA");
    ASSERT_NE(app_data, nullptr);
    // equivalent compares file identity, so differences of case or separators between the two
    // spellings do not matter.
    EXPECT_TRUE(fs::equivalent(root, fs::path(app_data))) << root << " vs %APPDATA% " << app_data;
    EXPECT_EQ(root, fs::path(L"C:\\users\\" + user_name() + L"\\AppData\\Roaming"));

    EXPECT_EQ(glimra::settings_path(kIdentifier), *folder / "settings.json");
    EXPECT_EQ(glimra::session_path(kIdentifier), *folder / "session.json");

    const char* prefix = std::getenv("WINEPREFIX");
    // The rest needs the Unix path of the prefix, so it runs only when WINEPREFIX is set.
    if (prefix == nullptr) GTEST_SKIP() << "not under Wine";
    const auto in_prefix = windows_path_of(std::string(prefix) + "/drive_c/users/" +
                                           shell::windows::to_utf8(user_name()) + "/AppData/Roaming");
    ASSERT_TRUE(in_prefix);
    EXPECT_TRUE(fs::equivalent(root, *in_prefix)) << root << " vs " << *in_prefix;
    EXPECT_FALSE(fs::equivalent(root.parent_path(), *in_prefix)) << "told apart by file identity";
}

TEST(DataFolder, ResolvingCreatesNothing) {
    // The process id gives an identifier of this run's own, so the folder's absence afterwards
    // shows resolving made nothing.
    const std::string identifier = "com.glimra.launcher.unmade-" + std::to_string(::GetCurrentProcessId());
    const auto folder = glimra::data_folder(identifier);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(glimra::settings_path(identifier));
    EXPECT_FALSE(fs::exists(*folder));
}

TEST(DataFolder, AnIdentifierThatIsNotOneFolderNameGivesNone) {
    // Rejected forms: empty, the dot names, either separator, a drive-relative name and a UNC
    // path.
    for (const char* identifier : {"", ".", "..", "a/b", "a\\b", "..\\x", "C:x", "\\\\server\\share"}) {
        EXPECT_FALSE(glimra::data_folder(identifier)) << identifier;
        EXPECT_FALSE(glimra::session_path(identifier)) << identifier;
    }
}

// A user whose roaming folder points nowhere: the current user's hive is swapped for a key
// of the test's own for the life of the check.
class MovedRoamingFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // A per-process key name, so parallel runs do not share or delete each other's override.
        const std::wstring name = L"Software\\glimra-tests-hive-" + std::to_wstring(::GetCurrentProcessId());
        key_name_ = name;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hive_,
                                    nullptr),
                  ERROR_SUCCESS);
        HKEY folders = nullptr;
        // The override key holds the subkey path read under HKEY_CURRENT_USER, so the AppData
        // value is found there once the override is in place.
        ASSERT_EQ(::RegCreateKeyExW(hive_, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                    0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &folders, nullptr),
                  ERROR_SUCCESS);
        // A REG_EXPAND_SZ path on Q:, expected not to exist; its byte count below includes the
        // terminating null.
        const std::wstring nowhere = L"Q:\\no-such-folder\\Roaming";
        ::RegSetValueExW(folders, L"AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(nowhere.c_str()),
                         static_cast<DWORD>((nowhere.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(folders);
        // From here on, this process reads HKEY_CURRENT_USER from the test's key.
        ASSERT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, hive_), ERROR_SUCCESS);
    }
    void TearDown() override {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (hive_) ::RegCloseKey(hive_);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, key_name_.c_str());
    }

private:
    HKEY hive_ = nullptr;
    std::wstring key_name_;
};

TEST_F(MovedRoamingFolder, AFolderThatCannotBeResolvedGivesNoPaths) {
    EXPECT_EQ(shell::user_data_root(), std::nullopt);
    EXPECT_EQ(glimra::data_folder(kIdentifier), std::nullopt);
    EXPECT_EQ(glimra::settings_path(kIdentifier), std::nullopt);
    EXPECT_EQ(glimra::session_path(kIdentifier), std::nullopt);
}

class FolderCreation : public ::testing::Test {
protected:
    void SetUp() override {
        // Named by process id and cleared first, so a folder left by an earlier run does not
        // affect the checks.
        root_ = fs::temp_directory_path() / ("glimra-data-" + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(root_);
        fs::create_directory(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(FolderCreation, MakesEveryMissingParent) {
    const fs::path folder = root_ / "Roaming" / L"Jöran" / fs::path(kIdentifier);
    ASSERT_TRUE(glimra::create_private_folder(folder));
    EXPECT_TRUE(fs::is_directory(folder));
    ASSERT_TRUE(glimra::create_private_folder(folder)) << "again: nothing to do";
    // Forward and back slashes mixed, with a trailing separator, still give the nested folder.
    ASSERT_TRUE(shell::create_user_folder(root_.wstring() + L"/mixed\\separators/"));
    EXPECT_TRUE(fs::is_directory(root_ / "mixed" / "separators"));
}

TEST_F(FolderCreation, AFileInTheWayIsThePlatformsError) {
    std::ofstream(root_ / "blocker") << "x";
    // Creating below a regular file fails with the system text for ERROR_PATH_NOT_FOUND; creating
    // at the file's own path gives that of ERROR_ALREADY_EXISTS and leaves the file as it was.
    const auto under_file = shell::create_user_folder(root_ / "blocker" / fs::path(kIdentifier));
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error(), shell::windows::system_error_text(ERROR_PATH_NOT_FOUND));

    const auto at_file = shell::create_user_folder(root_ / "blocker");
    ASSERT_FALSE(at_file);
    EXPECT_EQ(at_file.error(), shell::windows::system_error_text(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(fs::is_regular_file(root_ / "blocker"));

    const auto no_drive = shell::create_user_folder(fs::path(L"Q:\\nowhere\\deeper"));
    ASSERT_FALSE(no_drive);
    // For a missing drive only the presence of some message is checked.
    EXPECT_FALSE(no_drive.error().empty());
}

}  // namespace
