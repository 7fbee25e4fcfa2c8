#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>

#include "data/data_commands.h"
#include "data/session_file.h"
#include "data/token_box.h"
#include "json/host_json.h"
#include "temp_user_dirs.h"

namespace glimra::test {
namespace {

using shell::Json;

constexpr double kNow = 1700000000000.0;

class SessionFile : public TempUserDirs {
protected:
    static double real_now() {
        return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    }
};

TEST_F(SessionFile, ValidOnlyWhileTenMinutesRemain) {
    struct Case {
        const char* expires_at;  // the JSON text stored under expiresAt
        bool valid;
    };
    const Case cases[] = {
        {"1700000600000.0", true},   // exactly 600,000 ms ahead
        {"1700000600000", true},     // the same as an integer
        {"1700000599999.0", false},  // 599,999 ms ahead
        {"1700000599999.9", false},
        {"1700000600000.5", true},
        {"1700000600001", true},
        {"1700000000000", false},
        {"0", false},
        {"0.0", false},
        {"-1", false},
        {"1e300", true},
        {"-1e300", false},
        {"\"1700009999999\"", false},  // digits in a text
        {"null", false},
        {"true", false},
        {"[1800000000000]", false},
    };
    for (const auto& c : cases) {
        put(session_file(), std::string(R"({"address":"0xA","career":"c","expiresAt":)") + c.expires_at +
                                R"(,"token":"plain-token"})");
        const auto session = load_session_at(user(), kNow);
        EXPECT_EQ(session.has_value(), c.valid) << c.expires_at;
    }
}

TEST_F(SessionFile, WhatTheStoredFileGives) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        const char* answer;  // the session command's answer
    };
    const Case cases[] = {
        {"no file", std::nullopt, "null"},
        {"empty", "", "null"},
        {"not JSON", "{\"token\":", "null"},
        {"not UTF-8", "{\"address\":\"\xFF\",\"expiresAt\":1e300,\"token\":\"t\"}", "null"},
        {"array", "[]", "null"},
        {"plain token", R"({"address":"0xA","career":"c1","expiresAt":1e300,"token":"plain"})",
         R"({"address":"0xA","career":"c1","token":"plain"})"},
        {"no career", R"({"address":"0xA","expiresAt":1e300,"token":"t"})",
         R"({"address":"0xA","career":null,"token":"t"})"},
        {"career of another kind", R"({"address":"0xA","career":7,"expiresAt":1e300,"token":"t"})",
         R"({"address":"0xA","career":7,"token":"t"})"},
        {"extra keys ignored", R"({"address":"","career":"","expiresAt":1e300,"token":"","x":1})",
         R"({"address":"","career":"","token":""})"},
        {"token a number", R"({"address":"0xA","expiresAt":1e300,"token":5})", "null"},
        {"no token", R"({"address":"0xA","expiresAt":1e300})", "null"},
        {"address null", R"({"address":null,"expiresAt":1e300,"token":"t"})", "null"},
        {"no address", R"({"expiresAt":1e300,"token":"t"})", "null"},
        {"no expiresAt", R"({"address":"0xA","token":"t"})", "null"},
        {"protected but broken", R"({"address":"0xA","expiresAt":1e300,"token":"sbox1:!!notbase64"})", "null"},
        {"protected but short", R"({"address":"0xA","expiresAt":1e300,"token":"sbox1:AAAA"})", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        std::filesystem::remove(session_file(), ignored);
        if (c.stored) put(session_file(), *c.stored);
        EXPECT_EQ(write_json(session(user())), c.answer);
        EXPECT_EQ(read(session_file()), c.stored) << "an expired or broken file is left as it is";
    }
}

TEST_F(SessionFile, SetSessionStoresProtectedAndSessionReadsItBack) {
    const std::string token = "game-service-session-token-0123456789";
    const double expires = real_now() + 3600000.0;
    const auto answer = set_session(user(), token, "0xAbC", "career-1", std::floor(expires));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());

    const std::string bytes = *read(session_file());
    EXPECT_TRUE(std::regex_match(
        bytes, std::regex(R"(\{"address":"0xAbC","career":"career-1","expiresAt":[0-9]+\.0,"token":"sbox1:[A-Za-z0-9+/=]+"\})")))
        << bytes;
    EXPECT_EQ(bytes.find(token), std::string::npos);
    EXPECT_EQ(mode_of(session_file()), 0600u);
    EXPECT_EQ(mode_of(folder()), 0700u);

    EXPECT_EQ(session(user()), (Json{{"token", token}, {"address", "0xAbC"}, {"career", "career-1"}}));
    // A store of its own on the same key file opens it too, as the next run would.
    EXPECT_EQ(load_session(UserData{kIdentifier, std::make_shared<FileKeyStore>(kIdentifier)})->at("token"), token);
}

TEST_F(SessionFile, ExpiresAtIsWrittenAsAFloatingPointNumber) {
    ASSERT_TRUE(set_session(user(), "t", "a", "c", 1700000000000));
    EXPECT_NE(read(session_file())->find(R"("expiresAt":1700000000000.0,)"), std::string::npos);
    ASSERT_TRUE(set_session(user(), "t", "a", "c", -2.5));
    EXPECT_NE(read(session_file())->find(R"("expiresAt":-2.5,)"), std::string::npos);
    EXPECT_EQ(session(user()), Json()) << "a past expiresAt is stored, but is no session";
}

TEST_F(SessionFile, SetSessionReplacesTheWholeFile) {
    put(session_file(), R"({"address":"old","expiresAt":1e300,"extra":true,"token":"old"})");
    ASSERT_TRUE(set_session(user(), "", "", "", real_now() + 3600000.0));
    const auto stored = read_json(*read(session_file()));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->contains("extra"));
    EXPECT_EQ(session(user()), (Json{{"token", ""}, {"address", ""}, {"career", ""}}));
}

TEST_F(SessionFile, ALostKeyMakesTheSessionInvalidNotACrash) {
    ASSERT_TRUE(set_session(user(), "secret", "0xA", "c", real_now() + 3600000.0));
    ASSERT_TRUE(std::filesystem::remove(key_file()));
    EXPECT_EQ(session(user()), Json());
    // Signing in again makes a new key and works.
    ASSERT_TRUE(set_session(user(), "secret2", "0xA", "c", real_now() + 3600000.0));
    EXPECT_EQ(session(user()).at("token"), "secret2");
}

TEST_F(SessionFile, ClearSession) {
    ASSERT_TRUE(set_session(user(), "t", "a", "c", real_now() + 3600000.0));
    EXPECT_EQ(clear_session(user()), Json());
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    EXPECT_EQ(session(user()), Json());
    EXPECT_EQ(clear_session(user()), Json()) << "no file";
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(clear_session(user()), Json()) << "no data folder";
}

TEST_F(SessionFile, NoDataFolderOrNoPlaceForTheFile) {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    auto answer = set_session(user(), "t", "a", "c", 1.0);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "No data folder");
    EXPECT_EQ(session(user()), Json());

    set_env("HOME", root / "home");
    std::filesystem::create_directories(root / "home" / ".config" / kIdentifier / "session.json");
    answer = set_session(user(), "t", "a", "c", 1.0);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Is a directory");
}

}  // namespace
}  // namespace glimra::test
