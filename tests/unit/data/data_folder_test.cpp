/*
 * Checks how the data folder is chosen from XDG_CONFIG_HOME and HOME, that the settings and
 * session paths sit inside it or are absent with it, which identifiers are refused, and how a
 * private folder is created. Each case sets the environment first and then calls data_folder.
 */
#include <gtest/gtest.h>

#include "data/data_folder.h"
#include "temp_user_dirs.h"

namespace glimra::test {
namespace {

class DataFolder : public TempUserDirs {};

TEST_F(DataFolder, ResolvesFromTheConfigurationFolderOrHome) {
    struct Case {
        const char* config;  // nullptr: unset
        const char* home;
        // none means no folder can be resolved, and then neither file path may exist either.
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {"/c", "/h", "/c/com.glimra.launcher"},
        {"/c/", "/h", "/c/com.glimra.launcher"},
        {"relative/config", "/h", "/h/.config/com.glimra.launcher"},
        {"", "/h", "/h/.config/com.glimra.launcher"},
        {nullptr, "/h", "/h/.config/com.glimra.launcher"},
        {nullptr, "relative/home", std::nullopt},
        {"", "", std::nullopt},
        {nullptr, nullptr, std::nullopt},
        {"/c", nullptr, "/c/com.glimra.launcher"},
    };
    for (const auto& c : cases) {
        // nullptr unsets the variable instead of setting it empty, so the "" rows and the unset
        // rows take different paths. A relative or empty XDG_CONFIG_HOME falls back to
        // HOME/.config just as an unset one does.
        c.config ? ::setenv("XDG_CONFIG_HOME", c.config, 1) : ::unsetenv("XDG_CONFIG_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        const auto folder = data_folder(kIdentifier);
        SCOPED_TRACE(std::string(c.config ? c.config : "(unset)") + " | " + (c.home ? c.home : "(unset)"));
        ASSERT_EQ(folder.has_value(), c.folder.has_value());
        if (!folder) {
            EXPECT_FALSE(settings_path(kIdentifier));
            EXPECT_FALSE(session_path(kIdentifier));
            continue;
        }
        // lexically_normal collapses repeated separators, so the trailing-slash row still matches
        // "/c/com.glimra.launcher" even if a doubled slash is produced.
        EXPECT_EQ(folder->lexically_normal().string(), *c.folder);
        EXPECT_EQ(settings_path(kIdentifier)->lexically_normal().string(), *c.folder + "/settings.json");
        EXPECT_EQ(session_path(kIdentifier)->lexically_normal().string(), *c.folder + "/session.json");
    }
}

TEST_F(DataFolder, AnIdentifierThatIsNotOneFolderNameGivesNone) {
    // None of these is a single plain folder name, so data_folder refuses each one.
    for (const char* identifier : {"", ".", "..", "a/b", "../x"}) {
        EXPECT_FALSE(data_folder(identifier)) << identifier;
    }
}

TEST_F(DataFolder, CreatedPrivateWithMissingParents) {
    set_env("XDG_CONFIG_HOME", root / "deep" / "er");
    const auto folder = *data_folder(kIdentifier);
    ASSERT_TRUE(create_private_folder(folder));
    EXPECT_EQ(mode_of(folder), 0700u);
    // The missing parent made on the way gets the same 0700 mode as the folder itself.
    EXPECT_EQ(mode_of(root / "deep"), 0700u);
    ASSERT_TRUE(create_private_folder(folder));  // again: nothing to do

    put(root / "blocker", "x");
    // A regular file in the path makes creation fail, and the error carries the system's text for
    // that case.
    const auto blocked = create_private_folder(root / "blocker" / kIdentifier);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Not a directory");
}

}  // namespace
}  // namespace glimra::test
