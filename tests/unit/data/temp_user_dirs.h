/*
 * Gives each data test its own temporary root under /tmp. SetUp points HOME, XDG_CONFIG_HOME and
 * XDG_DATA_HOME into that root and clears both session bus variables. TearDown restores every
 * saved variable and deletes the root. The path helpers name where the tests expect the data
 * folder, settings, session and key files to land under the root.
 */
#pragma once
// A fresh home, configuration and data folder for one test, and no session bus.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "data/key_store.h"
#include "data/replace_file.h"
#include "data/user_data.h"

namespace glimra::test {

inline constexpr const char* kIdentifier = "com.glimra.launcher";

class TempUserDirs : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the six X's in place, so the pattern must be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/glimra-data-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                 "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt, so TearDown unsets it again instead of setting
            // it to an empty string.
            saved_env[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        set_env("HOME", root / "home");
        set_env("XDG_CONFIG_HOME", root / "config");
        set_env("XDG_DATA_HOME", root / "share");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("XDG_RUNTIME_DIR");
    }

    void TearDown() override {
        for (const auto& [name, value] : saved_env) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(root, ignored);
    }

    static void set_env(const char* name, const std::filesystem::path& value) {
        ::setenv(name, value.c_str(), 1);
    }

    // Neither variable that the data folder comes from is set: it no longer resolves.
    static void lose_data_folder() {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("HOME");
    }

    std::filesystem::path folder() const { return root / "config" / kIdentifier; }
    std::filesystem::path settings_file() const { return folder() / "settings.json"; }
    std::filesystem::path session_file() const { return folder() / "session.json"; }
    // The key file sits under the data home (root/share), apart from the config folder that holds
    // settings and session.
    std::filesystem::path key_file() const { return root / "share" / kIdentifier / "token.key"; }

    UserData user() const { return {kIdentifier, std::make_shared<FileKeyStore>(kIdentifier)}; }

    void put(const std::filesystem::path& path, const std::string& bytes) const {
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(replace_file(path, bytes, 0600));
    }

    static std::optional<std::string> read(const std::filesystem::path& path) {
        return read_whole_file(path);
    }

    static unsigned mode_of(const std::filesystem::path& path) {
        // Masking with 0777 drops the file type and the setuid, setgid and sticky bits, so tests
        // can compare against plain modes such as 0600.
        return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777;
    }

    std::filesystem::path root;
    std::map<std::string, std::optional<std::string>> saved_env;
};

}  // namespace glimra::test
