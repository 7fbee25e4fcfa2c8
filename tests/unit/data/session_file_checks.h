/*
 * Shared session.json checks, mixed into a fixture that supplies the user's folders. Each method
 * writes session.json bytes with put(), calls a session command (load_session_at, session,
 * set_session or clear_session) on user(), and compares both the answer and the bytes left on
 * disk. The shared table pairs raw file text with the JSON text the session command must answer,
 * which is "null" for every broken, wrong-kind or incomplete file. The read checks also require
 * the file to be unchanged afterwards, so reading a session never repairs or deletes the file. A
 * platform test derives from SessionFileChecks<Folders> and calls each method from its own TEST_F.
 */
#pragma once
// The session.json checks that hold on every platform, on a fixture of the platform's own
// that gives the user's folders (see SessionFileChecks).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "data/data_commands.h"
#include "data/session_file.h"
#include "deep_json.h"
#include "json/host_json.h"

namespace glimra::test {

// Wall-clock milliseconds since the epoch as a double, the unit expiresAt is stored in. Callers
// add an hour (3,600,000 ms) so the session stays well clear of the ten-minute margin.
inline double real_now_ms() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// What the session command answers for a stored session.json.
struct StoredSessionCase {
    // Label passed to SCOPED_TRACE so a failing row can be identified.
    const char* name;
    std::optional<std::string> stored;  // none: no file
    // Exact compact text of write_json(session(user())); expiresAt never appears in it, only
    // token, address and career.
    const char* answer;
};

// Every row with a usable shape stores expiresAt 1e300, so only the field under test decides the
// answer. A career that is missing or null is answered as career null, while a career of any other
// non-string kind gives no session. A missing or non-string token, a missing or null address, or a
// missing expiresAt also gives null. Extra keys such as x are dropped from the answer, and empty
// strings still count as values.
inline const StoredSessionCase kStoredSessionCases[] = {
    {"no file", std::nullopt, "null"},
    {"empty", "", "null"},
    {"not JSON", "{\"token\":", "null"},
    {"not UTF-8", "{\"address\":\"\xFF\",\"expiresAt\":1e300,\"token\":\"t\"}", "null"},
    {"array", "[]", "null"},
    {"plain token", R"({"address":"0xA","career":"c1","expiresAt":1e300,"token":"plain"})",
     R"({"address":"0xA","career":"c1","token":"plain"})"},
    {"no career", R"({"address":"0xA","expiresAt":1e300,"token":"t"})",
     R"({"address":"0xA","career":null,"token":"t"})"},
    {"career null", R"({"address":"0xA","career":null,"expiresAt":1e300,"token":"t"})",
     R"({"address":"0xA","career":null,"token":"t"})"},
    {"career a number", R"({"address":"0xA","career":7,"expiresAt":1e300,"token":"t"})", "null"},
    {"career an object", R"({"address":"0xA","career":{"id":"c1"},"expiresAt":1e300,"token":"t"})", "null"},
    {"career an array", R"({"address":"0xA","career":["c1"],"expiresAt":1e300,"token":"t"})", "null"},
    {"extra keys ignored", R"({"address":"","career":"","expiresAt":1e300,"token":"","x":1})",
     R"({"address":"","career":"","token":""})"},
    {"token a number", R"({"address":"0xA","expiresAt":1e300,"token":5})", "null"},
    {"no token", R"({"address":"0xA","expiresAt":1e300})", "null"},
    {"address null", R"({"address":null,"expiresAt":1e300,"token":"t"})", "null"},
    {"no address", R"({"expiresAt":1e300,"token":"t"})", "null"},
    {"no expiresAt", R"({"address":"0xA","token":"t"})", "null"},
};

// Folders: folder() and session_file() (paths), user() (the UserData), put() and read()
// (whole files), and lose_data_folder() (the data folder no longer resolves).
template <class Folders>
class SessionFileChecks : public Folders {
protected:
    using Folders::folder;
    using Folders::put;
    using Folders::read;
    using Folders::session_file;
    using Folders::user;

    // Loads the same record with only expiresAt varied, at a fixed now, and expects a session
    // exactly when expiresAt is at least 600,000 ms (ten minutes) ahead. For example,
    // 1700000600000 minus kNow is 600,000, which passes, while 1700000599999.9 is 0.1 ms short and
    // fails. Values that are not JSON numbers fail too, including digits inside a string.
    void expect_valid_only_while_ten_minutes_remain() {
        // A fixed now, passed explicitly to load_session_at, keeps the boundary independent of the
        // clock.
        constexpr double kNow = 1700000000000.0;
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
            // c.expires_at is spliced in as raw JSON source rather than as a value, so the
            // quoted-digits case stays a JSON string and the array case stays an array.
            put(session_file(), std::string(R"({"address":"0xA","career":"c","expiresAt":)") + c.expires_at +
                                    R"(,"token":"plain-token"})");
            const auto session = load_session_at(user(), kNow);
            EXPECT_EQ(session.has_value(), c.valid) << c.expires_at;
        }
    }

    // kStoredSessionCases, then the platform's own cases.
    void expect_stored_files_give(std::span<const StoredSessionCase> platform_cases) {
        // Removes any earlier file first, ignoring the error when there is none, then writes the
        // case's bytes if it has any.
        auto check = [&](const StoredSessionCase& c) {
            SCOPED_TRACE(c.name);
            std::error_code ignored;
            std::filesystem::remove(session_file(), ignored);
            if (c.stored) put(session_file(), *c.stored);
            // session() answers a JSON value, and write_json renders it in the compact form the
            // table spells out.
            EXPECT_EQ(write_json(session(user())), c.answer);
            // The comparison is between optionals, so in the no-file case read() must also find
            // nothing: the session command creates no file.
            EXPECT_EQ(read(session_file()), c.stored) << "an expired or broken file is left as it is";
        };
        for (const auto& c : kStoredSessionCases) check(c);
        // The shared rows run first, then the platform's rows, such as the protected-token cases.
        for (const auto& c : platform_cases) check(c);
    }

    // The page asks for the session as it loads: a damaged file must be no session, never a
    // crash of every start.
    void expect_deep_nesting_in_any_field_is_no_session() {
        // The nested text from deep_json.h, kHostileDepth levels deep.
        const std::string deep = nested_json(kHostileDepth);
        // A complete, unexpired session. Each round swaps one member for the deep text, and the
        // "extra" round adds a member the reader otherwise ignores, so even an ignored key must
        // not crash the read.
        const std::map<std::string, std::string> valid = {
            {"address", R"("0xA")"}, {"career", R"("c1")"}, {"expiresAt", "1e300"}, {"token", R"("plain")"}};
        for (const char* field : {"address", "career", "expiresAt", "token", "extra"}) {
            SCOPED_TRACE(field);
            auto members = valid;
            members[field] = deep;
            std::string stored = "{";
            // Writes the members in std::map order, which is alphabetical, with no spaces.
            // stored.size() > 1 tells whether a member has already followed the opening brace and
            // so whether a comma is needed.
            for (const auto& [name, value] : members) stored += (stored.size() > 1 ? ",\"" : "\"") + name + "\":" + value;
            stored += "}";
            put(session_file(), stored);
            // A null shell::Json is the answer for no session.
            EXPECT_EQ(session(user()), shell::Json());
            EXPECT_EQ(read(session_file()), stored) << "the file is left as it is";
        }
        // Nested as a whole, around a valid session.
        put(session_file(), std::string(kHostileDepth, '[') + std::string(kHostileDepth, ']'));
        EXPECT_EQ(session(user()), shell::Json());
    }

    // set_session writes expiresAt with a fraction even for a whole number, so 1700000000000 is
    // stored as 1700000000000.0. A past value such as -2.5 is still stored as given, but session()
    // then reads it as no session.
    void expect_expires_at_written_as_a_floating_point_number() {
        ASSERT_TRUE(set_session(user(), "t", "a", "c", 1700000000000));
        // The trailing comma in the pattern makes the match end at the number, so a longer number
        // would not match.
        EXPECT_NE(read(session_file())->find(R"("expiresAt":1700000000000.0,)"), std::string::npos);
        ASSERT_TRUE(set_session(user(), "t", "a", "c", -2.5));
        EXPECT_NE(read(session_file())->find(R"("expiresAt":-2.5,)"), std::string::npos);
        EXPECT_EQ(session(user()), shell::Json()) << "a past expiresAt is stored, but is no session";
    }

    // set_session writes a fresh file rather than merging into the old one: the stale extra key
    // must be gone. Empty token, address and career strings are then read back as a valid session.
    void expect_set_session_replaces_the_whole_file() {
        put(session_file(), R"({"address":"old","expiresAt":1e300,"extra":true,"token":"old"})");
        ASSERT_TRUE(set_session(user(), "", "", "", real_now_ms() + 3600000.0));
        const auto stored = read_json(*read(session_file()));
        ASSERT_TRUE(stored);
        EXPECT_FALSE(stored->contains("extra"));
        EXPECT_EQ(session(user()), (shell::Json{{"token", ""}, {"address", ""}, {"career", ""}}));
    }

    // clear_session answers null in three states: a file present, no file at all, and a data
    // folder that no longer resolves.
    void expect_clear_session_ignores_every_failure() {
        ASSERT_TRUE(set_session(user(), "t", "a", "c", real_now_ms() + 3600000.0));
        EXPECT_EQ(clear_session(user()), shell::Json());
        EXPECT_FALSE(std::filesystem::exists(session_file()));
        EXPECT_EQ(session(user()), shell::Json());
        EXPECT_EQ(clear_session(user()), shell::Json()) << "no file";
        this->lose_data_folder();
        EXPECT_EQ(clear_session(user()), shell::Json()) << "no data folder";
    }

    // With no data folder, set_session fails with the text "No data folder" and session() still
    // answers null.
    void expect_no_data_folder_refused() {
        this->lose_data_folder();
        const auto answer = set_session(user(), "t", "a", "c", 1.0);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "No data folder");
        EXPECT_EQ(session(user()), shell::Json());
    }

    // The platform's texts for a folder that cannot be made because a file is in its place,
    // and for a file that cannot be replaced because it is a folder.
    void expect_file_system_errors(const std::string& file_in_the_way, const std::string& folder_in_the_way) {
        // A plain file put where the data folder belongs makes creating the folder fail.
        put(folder(), "not a folder");
        auto answer = set_session(user(), "t", "a", "c", 1.0);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), file_in_the_way);
        // The file standing in the folder's place keeps its bytes.
        EXPECT_EQ(read(folder()), "not a folder") << "nothing is written";

        std::filesystem::remove(folder());
        // Making session.json a directory also creates its parent folder, so the write gets as far
        // as replacing the file.
        std::filesystem::create_directories(session_file());
        answer = set_session(user(), "t", "a", "c", 1.0);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), folder_in_the_way);
        // The only entry left in the folder is the session.json directory, so the temporary file
        // written for the replacement was removed.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1) << "the temporary file goes";
    }
};

}  // namespace glimra::test
