/*
 * Tests the Windows session file, where the token is stored as "dpapi1:" followed by base64 of a
 * blob from the system's per-user data protection. The shared checks come from SessionFileChecks
 * run over the RoamingFolder fixture. The tests here decode and open the stored blob with
 * CryptStringToBinaryA and CryptUnprotectData directly, so the stored form is checked apart from
 * the host's own reading code. The last test writes into the real APPDATA folder and restores what
 * it found.
 */
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>

#include "data/data_commands.h"
#include "data/session_file.h"
#include "json/host_json.h"
#include "roaming_folder.h"
#include "session_file_checks.h"
#include "wide_text.h"

namespace glimra::test {
namespace {

using shell::Json;
using shell::windows::system_error_text;

constexpr std::string_view kPrefix = "dpapi1:";

std::optional<std::string> base64_decoded(std::string_view text) {
    DWORD size = 0;
    const auto length = static_cast<DWORD>(text.size());
    // The first call, with a null buffer, only reports the size needed. The second fills the
    // buffer and may report fewer bytes, hence the resize.
    if (!::CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    if (!::CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(bytes.data()), &size,
                                nullptr, nullptr)) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

std::string base64_of(std::string_view bytes) {
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    DWORD size = 0;
    ::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &size);
    std::string text(size, '\0');
    ::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, text.data(), &size);
    text.resize(size);
    return text;
}

// What the system itself opens from the stored blob, without the host's code.
std::optional<std::string> unprotected_by_the_system(std::string_view blob) {
    // The const_cast serves only DATA_BLOB's non-const pointer. No entropy is passed and prompts
    // are forbidden, so only a blob made for this user without extra entropy opens.
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB out{};
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    // The system allocates the output, so it is copied out and then freed with LocalFree.
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    ::LocalFree(out.pbData);
    return plain;
}

class SessionFile : public SessionFileChecks<RoamingFolder> {
protected:
    // The blob under "token" in session.json.
    std::string stored_blob() const {
        const auto stored = read_json(*read(session_file()));
        const std::string text = stored->at("token").get<std::string>();
        EXPECT_TRUE(text.starts_with(kPrefix)) << text;
        // Text that is not base64 gives an empty blob rather than an empty optional.
        return base64_decoded(text.substr(kPrefix.size())).value_or("");
    }

    void store_token_text(const std::string& token) const {
        // Only the token changes, so the rest of the session stays valid and the token is the only
        // thing under test.
        auto stored = *read_json(*read(session_file()));
        stored["token"] = token;
        put(session_file(), write_json(stored));
    }
};

TEST_F(SessionFile, ValidOnlyWhileTenMinutesRemain) { expect_valid_only_while_ten_minutes_remain(); }

TEST_F(SessionFile, WhatTheStoredFileGives) {
    // expiresAt 1e300 keeps expiry out of these cases. After the dpapi1: prefix, an empty rest, a
    // rest that is not base64, and base64 that is no protected blob all give null. A prefix this
    // platform does not use is passed through as plain token text.
    const StoredSessionCase protected_cases[] = {
        {"protected and empty", R"({"address":"0xA","expiresAt":1e300,"token":"dpapi1:"})", "null"},
        {"protected but not base64", R"({"address":"0xA","expiresAt":1e300,"token":"dpapi1:!!notbase64"})", "null"},
        {"protected but no blob", R"({"address":"0xA","expiresAt":1e300,"token":"dpapi1:QUJD"})", "null"},
        {"another platform's form is a plain text", R"({"address":"0xA","expiresAt":1e300,"token":"sbox1:AAAA"})",
         R"({"address":"0xA","career":null,"token":"sbox1:AAAA"})"},
    };
    expect_stored_files_give(protected_cases);
}

TEST_F(SessionFile, SetSessionStoresTheTokenProtectedForTheUser) {
    struct Case {
        std::string token, address, career;
    };
    const Case cases[] = {
        {"game-service-session-token-0123456789", "0xAbC", "career-1"},
        {"Jöran—トークン—😀", "0xé", "käreer"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        // Whole milliseconds an hour ahead, so the file must show digits followed by ".0".
        const double expires = std::floor(real_now_ms() + 3600000.0);
        const auto answer = set_session(user(), c.token, c.address, c.career, expires);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_TRUE(answer->is_null());

        const std::string bytes = *read(session_file());
        // Keys are written in the order address, career, expiresAt, token. The regex checks the
        // rest: an integral expiresAt with ".0" and a non-empty base64 blob, even for the empty
        // token.
        const std::string start = R"({"address":)" + write_json(Json(c.address)) + R"(,"career":)" +
                                  write_json(Json(c.career)) + R"(,"expiresAt":)";
        EXPECT_TRUE(bytes.starts_with(start)) << bytes;
        // min keeps substr from throwing out_of_range when the file is shorter than the expected
        // start.
        EXPECT_TRUE(std::regex_match(bytes.substr(std::min(start.size(), bytes.size())),
                                     std::regex(R"([0-9]+\.0,"token":"dpapi1:[A-Za-z0-9+/]+=*"\})")))
            << bytes;
        // The empty token is skipped because find("") always matches at position 0.
        if (!c.token.empty()) {
            EXPECT_EQ(bytes.find(c.token), std::string::npos) << "never in the clear";
        }
        // Opening the blob with the system call alone shows the token was protected for this user
        // with no extra entropy.
        EXPECT_EQ(unprotected_by_the_system(stored_blob()), c.token);

        EXPECT_EQ(session(user()), (Json{{"token", c.token}, {"address", c.address}, {"career", c.career}}));
        EXPECT_EQ(entries_in(folder()), 1u) << "no temporary file is left behind";
    }
}

TEST_F(SessionFile, ADamagedProtectedTokenGivesNoSession) {
    ASSERT_TRUE(set_session(user(), "secret-token", "0xA", "c", real_now_ms() + 3600000.0));
    const std::string blob = stored_blob();
    // Long enough that the byte ten from the end and the four cut bytes both lie inside the blob.
    ASSERT_GT(blob.size(), 48u);

    std::string flipped = blob;
    flipped[flipped.size() - 10] ^= 0x01;  // inside the blob's hash
    // One flipped bit, the last four bytes cut, and the intact blob with a newline after it; each
    // must give no session.
    const std::string damaged[] = {
        std::string(kPrefix) + base64_of(flipped),
        std::string(kPrefix) + base64_of(blob.substr(0, blob.size() - 4)),
        std::string(kPrefix) + base64_of(blob) + "\n",
    };
    for (const auto& token : damaged) {
        SCOPED_TRACE(token);
        store_token_text(token);
        const auto before = read(session_file());
        EXPECT_EQ(session(user()), Json());
        // A blob that fails to open leaves the file's bytes unchanged.
        EXPECT_EQ(read(session_file()), before) << "left as it is";
    }
    store_token_text(std::string(kPrefix) + base64_of(blob));
    // Restoring the undamaged text shows the earlier failures came from the damage, not from the
    // reads spoiling the file.
    EXPECT_EQ(session(user()).at("token"), "secret-token") << "the undamaged blob opens again";
}

TEST_F(SessionFile, DeepNestingInAnyFieldIsNoSession) { expect_deep_nesting_in_any_field_is_no_session(); }

TEST_F(SessionFile, ExpiresAtIsWrittenAsAFloatingPointNumber) { expect_expires_at_written_as_a_floating_point_number(); }

TEST_F(SessionFile, SetSessionReplacesTheWholeFile) { expect_set_session_replaces_the_whole_file(); }

TEST_F(SessionFile, ClearSession) { expect_clear_session_ignores_every_failure(); }

TEST_F(SessionFile, NoDataFolder) { expect_no_data_folder_refused(); }

TEST_F(SessionFile, FileSystemErrorsAnswerThePlatformText) {
    expect_file_system_errors(system_error_text(ERROR_ALREADY_EXISTS), system_error_text(ERROR_ACCESS_DENIED));
}

// The prefix's own roaming folder, as the program finds it: the one check that writes there.
TEST(SessionFileInTheUsersRoamingFolder, LandsUnderAppData) {
    // All clean-up runs before the first ASSERT, since a failed ASSERT returns at once and would
    // leave this token in the user's real folder.
    const char* app_data = std::getenv("APPDATA");
    ASSERT_NE(app_data, nullptr);
    const std::filesystem::path folder = std::filesystem::path(app_data) / kIdentifier;
    const bool folder_was_there = std::filesystem::exists(folder);
    const auto earlier = read_whole_file(folder / "session.json");

    const UserData user{kIdentifier};
    const auto stored = set_session(user, "token-in-appdata", "0xA", "c", real_now_ms() + 3600000.0);
    const auto bytes = read_whole_file(folder / "session.json");
    const Json answer = session(user);
    EXPECT_EQ(clear_session(user), Json());
    EXPECT_FALSE(std::filesystem::exists(folder / "session.json"));
    // Any session.json found before the test is put back as it was.
    if (earlier) {
        ASSERT_TRUE(replace_file(folder / "session.json", *earlier, 0600));
    }
    // Only a folder this test created is removed.
    if (!folder_was_there) std::filesystem::remove(folder);

    ASSERT_TRUE(stored) << stored.error();
    ASSERT_TRUE(bytes);
    EXPECT_NE(bytes->find(R"("token":"dpapi1:)"), std::string::npos) << *bytes;
    EXPECT_EQ(answer, (Json{{"token", "token-in-appdata"}, {"address", "0xA"}, {"career", "c"}}));
}

}  // namespace
}  // namespace glimra::test
