/*
 * Runs the shared session.json checks on TempUserDirs, a fixture of temporary user folders, and
 * adds checks for this platform. set_session stores the token protected under an sbox1: prefix,
 * never as plain text, in a 0600 file inside a 0700 folder. Both session() and a fresh
 * FileKeyStore on the same key file read the token back. Losing the key file turns the stored
 * session into no session until the next set_session makes a new key.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "data/data_commands.h"
#include "data/session_file.h"
#include "data/token_box.h"
#include "json/host_json.h"
#include "session_file_checks.h"
#include "temp_user_dirs.h"

namespace glimra::test {
namespace {

using shell::Json;

class SessionFile : public SessionFileChecks<TempUserDirs> {};

TEST_F(SessionFile, ValidOnlyWhileTenMinutesRemain) { expect_valid_only_while_ten_minutes_remain(); }

TEST_F(SessionFile, WhatTheStoredFileGives) {
    // Tokens carrying the sbox1: prefix whose rest cannot be opened, one not base64 and one too
    // short, answer null like any other broken file.
    const StoredSessionCase boxed_cases[] = {
        {"protected but broken", R"({"address":"0xA","expiresAt":1e300,"token":"sbox1:!!notbase64"})", "null"},
        {"protected but short", R"({"address":"0xA","expiresAt":1e300,"token":"sbox1:AAAA"})", "null"},
    };
    expect_stored_files_give(boxed_cases);
}

TEST_F(SessionFile, DeepNestingInAnyFieldIsNoSession) { expect_deep_nesting_in_any_field_is_no_session(); }

TEST_F(SessionFile, SetSessionStoresProtectedAndSessionReadsItBack) {
    const std::string token = "game-service-session-token-0123456789";
    const double expires = real_now_ms() + 3600000.0;
    // std::floor keeps expiresAt whole, so the file shows digits followed by .0, as the regex
    // expects.
    const auto answer = set_session(user(), token, "0xAbC", "career-1", std::floor(expires));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());

    const std::string bytes = *read(session_file());
    EXPECT_TRUE(std::regex_match(
        bytes, std::regex(R"(\{"address":"0xAbC","career":"career-1","expiresAt":[0-9]+\.0,"token":"sbox1:[A-Za-z0-9+/=]+"\})")))
        << bytes;
    // The plain token must appear nowhere in the file's bytes.
    EXPECT_EQ(bytes.find(token), std::string::npos);
    EXPECT_EQ(mode_of(session_file()), 0600u);
    EXPECT_EQ(mode_of(folder()), 0700u);

    EXPECT_EQ(session(user()), (Json{{"token", token}, {"address", "0xAbC"}, {"career", "career-1"}}));
    // A store of its own on the same key file opens it too, as the next run would.
    EXPECT_EQ(load_session(UserData{kIdentifier, std::make_shared<FileKeyStore>(kIdentifier)})->at("token"), token);
}

TEST_F(SessionFile, ExpiresAtIsWrittenAsAFloatingPointNumber) { expect_expires_at_written_as_a_floating_point_number(); }

TEST_F(SessionFile, SetSessionReplacesTheWholeFile) { expect_set_session_replaces_the_whole_file(); }

TEST_F(SessionFile, ALostKeyMakesTheSessionInvalidNotACrash) {
    ASSERT_TRUE(set_session(user(), "secret", "0xA", "c", real_now_ms() + 3600000.0));
    // Removing the key file means the stored protected token can no longer be opened.
    ASSERT_TRUE(std::filesystem::remove(key_file()));
    EXPECT_EQ(session(user()), Json());
    // Signing in again makes a new key and works.
    ASSERT_TRUE(set_session(user(), "secret2", "0xA", "c", real_now_ms() + 3600000.0));
    // The new set_session works even though the old key is gone, and its token reads back.
    EXPECT_EQ(session(user()).at("token"), "secret2");
}

TEST_F(SessionFile, ClearSession) { expect_clear_session_ignores_every_failure(); }

TEST_F(SessionFile, NoDataFolder) { expect_no_data_folder_refused(); }

// The expected texts are the standard strerror messages for EEXIST and EISDIR.
TEST_F(SessionFile, FileSystemErrorsAnswerThePlatformText) { expect_file_system_errors("File exists", "Is a directory"); }

}  // namespace
}  // namespace glimra::test
