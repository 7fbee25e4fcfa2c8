/*
 * Shared settings.json checks, mixed into a fixture that supplies the user's folders, for
 * get_settings, set_display, save_setting, load_settings and saved_fullscreen. A read always
 * answers fullscreen and remix as booleans, false when the file is missing, broken or of the wrong
 * kind, and leaves the file untouched. A save rewrites only its own key: every other member goes
 * back out exactly as written, even values no in-memory JSON value holds, with members sorted by
 * name and no spaces. A file that cannot be read as an object is copied aside once before the
 * first save replaces it.
 */
#pragma once
// The settings.json checks that hold on every platform, on a fixture of the platform's own
// that gives the user's folders (see SettingsFileChecks).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/data_commands.h"
#include "data/settings_file.h"
#include "deep_json.h"
#include "json/host_json.h"

namespace glimra::test {

// One stored form of settings.json with what each command makes of it. Every text is compared byte
// for byte, so member order and spacing are part of each expectation.
struct SettingsCase {
    const char* name;
    std::optional<std::string> stored;  // none: no file
    const char* answer;                 // what get_settings answers
    const char* after_display_on;       // the file after set_display(true)
    const char* after_remix_on;         // the file after save_setting("remix", true)
};

// Well-formed JSON, except that the string's bytes are not valid UTF-8, so the whole file reads as
// unusable.
inline const std::string kNotUtf8 = "{\"fullscreen\":true,\"note\":\"\xFF\xFE\"}";

// An unusable file (missing, empty, an array, null, a text, not UTF-8, not JSON or cut off)
// answers both keys false, and a save replaces it with a file holding only the saved key. A
// well-formed object with values of the wrong kind also answers false, but keeps those members on
// a save: after set_display the file holds fullscreen true next to remix 1. Saves write compactly
// and sorted, so the spaced row comes back without spaces.
inline const SettingsCase kSettingsCases[] = {
    {"missing", std::nullopt, R"({"fullscreen":false,"remix":false})", R"({"fullscreen":true})",
     R"({"remix":true})"},
    {"empty", "", R"({"fullscreen":false,"remix":false})", R"({"fullscreen":true})", R"({"remix":true})"},
    {"array", "[true,{\"fullscreen\":true}]", R"({"fullscreen":false,"remix":false})",
     R"({"fullscreen":true})", R"({"remix":true})"},
    {"not UTF-8", kNotUtf8, R"({"fullscreen":false,"remix":false})", R"({"fullscreen":true})",
     R"({"remix":true})"},
    {"not JSON", "{fullscreen:true}", R"({"fullscreen":false,"remix":false})", R"({"fullscreen":true})",
     R"({"remix":true})"},
    {"cut off", "{\"fullscreen\":true,\"remix\":tr", R"({"fullscreen":false,"remix":false})",
     R"({"fullscreen":true})", R"({"remix":true})"},
    {"null", "null", R"({"fullscreen":false,"remix":false})", R"({"fullscreen":true})",
     R"({"remix":true})"},
    {"text", "\"fullscreen\"", R"({"fullscreen":false,"remix":false})", R"({"fullscreen":true})",
     R"({"remix":true})"},
    {"wrong kinds", R"({"remix":1,"fullscreen":"true"})", R"({"fullscreen":false,"remix":false})",
     R"({"fullscreen":true,"remix":1})", R"({"fullscreen":"true","remix":true})"},
    {"both set, spaced, other order", "{ \"remix\" : true ,\n \"fullscreen\" : true }\n",
     R"({"fullscreen":true,"remix":true})", R"({"fullscreen":true,"remix":true})",
     R"({"fullscreen":true,"remix":true})"},
    {"extra keys", R"({"zeta":[1,2.5,{"b":1,"a":2.0}],"remix":true,"Alpha":null,"fullscreen":false,"ü":"é"})",
     R"({"fullscreen":false,"remix":true})",
     R"({"Alpha":null,"fullscreen":true,"remix":true,"zeta":[1,2.5,{"b":1,"a":2.0}],"ü":"é"})",
     R"({"Alpha":null,"fullscreen":false,"remix":true,"zeta":[1,2.5,{"b":1,"a":2.0}],"ü":"é"})"},
    {"numbers kept as numbers", R"({"w":12.0,"h":1e21,"n":-7,"big":18446744073709551615,"f":0.5})",
     R"({"fullscreen":false,"remix":false})",
     R"({"big":18446744073709551615,"f":0.5,"fullscreen":true,"h":1e21,"n":-7,"w":12.0})",
     R"({"big":18446744073709551615,"f":0.5,"h":1e21,"n":-7,"remix":true,"w":12.0})"},
    // Members the host does not change are written back as the file had them.
    {"text that needs escaping", R"({"x":"a</b","y":"tab\tq\"","z":"\u2028"})",
     R"({"fullscreen":false,"remix":false})",
     R"({"fullscreen":true,"x":"a</b","y":"tab\tq\"","z":"\u2028"})",
     R"({"remix":true,"x":"a</b","y":"tab\tq\"","z":"\u2028"})"},
};

// Valid JSON with values that no JSON value in memory holds exactly: a save keeps them, and
// every other member, as the file wrote them.
struct KeptAsWrittenCase {
    const char* name;
    std::string stored;
    const char* answer;            // what get_settings answers
    // There is no remix column here; expect_values_kept_as_written derives the fullscreen-false
    // form from this text.
    std::string after_display_on;  // the file after set_display(true)
};

// Each stored text is valid JSON. After set_display(true), the new fullscreen member is inserted
// in name order while every other member keeps its original spelling, including 1e400, lone
// surrogate escapes, 30-digit integers, -0, 1.50 and \/. A known key holding such a value reads as
// false: in the last-but-two row, remix stays the lone-surrogate string in the file but answers
// false.
inline const KeptAsWrittenCase kKeptAsWrittenCases[] = {
    {"numbers beyond the double range", R"({"scale":1e400,"remix":true,"tiny":-2.5E-400})",
     R"({"fullscreen":false,"remix":true})", R"({"fullscreen":true,"remix":true,"scale":1e400,"tiny":-2.5E-400})"},
    {"lone surrogate escapes", R"({"name":"\ud800","tail":"ok\uDFFF","remix":true})",
     R"({"fullscreen":false,"remix":true})", R"({"fullscreen":true,"name":"\ud800","remix":true,"tail":"ok\uDFFF"})"},
    {"a lone surrogate in a name", R"({"\udc00x":1,"fullscreen":false})", R"({"fullscreen":false,"remix":false})",
     R"({"\udc00x":1,"fullscreen":true})"},
    {"integers beyond 64 bits", R"({"id":123456789012345678901234567890,"low":-98765432109876543210})",
     R"({"fullscreen":false,"remix":false})",
     R"({"fullscreen":true,"id":123456789012345678901234567890,"low":-98765432109876543210})"},
    {"more digits than a double keeps", R"({"pi":3.14159265358979323846264338327950288})",
     R"({"fullscreen":false,"remix":false})", R"({"fullscreen":true,"pi":3.14159265358979323846264338327950288})"},
    {"deep inside an unknown member", R"({"profile":{"w":[1e999,{"t":"\udfff"}],"h":2},"remix":false})",
     R"({"fullscreen":false,"remix":false})",
     R"({"fullscreen":true,"profile":{"w":[1e999,{"t":"\udfff"}],"h":2},"remix":false})"},
    {"known keys that cannot be held", R"({"fullscreen":1e400,"remix":"\ud800"})",
     R"({"fullscreen":false,"remix":false})", R"({"fullscreen":true,"remix":"\ud800"})"},
    {"forms kept as written", R"({"a":1.50,"b":1E2,"c":"\u0041\/","d":"a</b","e":-0})",
     R"({"fullscreen":false,"remix":false})", R"({"a":1.50,"b":1E2,"c":"\u0041\/","d":"a</b","e":-0,"fullscreen":true})"},
    {"spaced over lines", "{ \"big\" : [ 1e400 ,\t\"\\ud800\" , { } ] ,\r\n\"remix\" : true }\n",
     R"({"fullscreen":false,"remix":true})", R"({"big":[1e400,"\ud800",{}],"fullscreen":true,"remix":true})"},
};

// Folders: folder() and settings_file() (paths), user() (the UserData), put() and read()
// (whole files), and lose_data_folder() (the data folder no longer resolves).
template <class Folders>
class SettingsFileChecks : public Folders {
protected:
    using Folders::folder;
    using Folders::put;
    using Folders::read;
    using Folders::settings_file;
    using Folders::user;

    // save_setting, load_settings and saved_fullscreen take this identifier string rather than the
    // UserData.
    std::string identifier() const { return user().identifier; }

    // Runs each row twice, once through set_display and once through save_setting("remix"). Each
    // round starts from a freshly removed folder, so the second round does not see the first
    // round's output.
    void expect_every_stored_form() {
        for (const auto& c : kSettingsCases) {
            for (int action = 0; action < 2; ++action) {
                SCOPED_TRACE(std::string(c.name) + (action == 0 ? " / set_display" : " / save remix"));
                std::error_code ignored;
                // remove_all errors are ignored because the folder is absent on the first round.
                std::filesystem::remove_all(folder(), ignored);
                if (c.stored) put(settings_file(), *c.stored);

                EXPECT_EQ(write_json(get_settings(user())), c.answer);
                // The comparison is between optionals, so for a missing file it also checks that
                // reading created none.
                EXPECT_EQ(read(settings_file()), c.stored) << "reading changes nothing";

                if (action == 0) {
                    std::optional<bool> switched;
                    // set_display reports the mode change through the callback; switched stays
                    // empty unless the callback is called.
                    const auto answer = set_display(user(), true, [&](bool on) { switched = on; });
                    ASSERT_TRUE(answer);
                    EXPECT_TRUE(answer->is_null());
                    EXPECT_EQ(switched, true);
                    EXPECT_EQ(read(settings_file()), c.after_display_on);
                    // saved_fullscreen reads the flag back through the identifier path, separately
                    // from get_settings.
                    EXPECT_TRUE(saved_fullscreen(identifier()));
                } else {
                    ASSERT_TRUE(save_setting(identifier(), "remix", true));
                    EXPECT_EQ(read(settings_file()), c.after_remix_on);
                    // The saved remix reads back as true, even in the wrong-kinds row where
                    // fullscreen stays the string "true".
                    EXPECT_EQ(get_settings(user())["remix"], true);
                }
            }
        }
    }

    // After set_display(true) and then set_display(false), the only change in the file is the
    // fullscreen literal; every other byte matches the row's text.
    void expect_values_kept_as_written() {
        for (const auto& c : kKeptAsWrittenCases) {
            SCOPED_TRACE(c.name);
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
            put(settings_file(), c.stored);

            EXPECT_EQ(write_json(get_settings(user())), c.answer);
            // A null callback is accepted, and set_display then just saves.
            ASSERT_TRUE(set_display(user(), true, nullptr));
            EXPECT_EQ(read(settings_file()), c.after_display_on);
            EXPECT_TRUE(saved_fullscreen(identifier()));

            // A second save changes its own key and nothing else.
            ASSERT_TRUE(set_display(user(), false, nullptr));
            std::string expected = c.after_display_on;
            // 17 is the length of the text "fullscreen":true, so replace swaps exactly that
            // member; every after_display_on contains it once.
            expected.replace(expected.find(R"("fullscreen":true)"), 17, R"("fullscreen":false)");
            EXPECT_EQ(read(settings_file()), expected);
            EXPECT_FALSE(saved_fullscreen(identifier()));
        }
    }

    // A member nested too deep to read is a value of the wrong kind: it reads as false or is
    // left out, and a save writes it back as the file had it.
    void expect_deep_nesting_in_any_field_is_kept_as_written() {
        // The nested text from deep_json.h, kHostileDepth levels deep.
        const std::string deep = nested_json(kHostileDepth);
        // Builds an object in std::map order with no spaces, the form a save writes, so the
        // expected file can be produced from the same map.
        const auto compact = [](const std::map<std::string, std::string>& members) {
            std::string text = "{";
            for (const auto& [name, value] : members) text += (text.size() > 1 ? ",\"" : "\"") + name + "\":" + value;
            return text + "}";
        };
        // The deep text replaces fullscreen, remix and the unknown key zeta in turn.
        for (const char* field : {"fullscreen", "remix", "zeta"}) {
            SCOPED_TRACE(field);
            std::map<std::string, std::string> members = {{"fullscreen", "true"}, {"remix", "true"}, {"zeta", "1"}};
            members[field] = deep;
            put(settings_file(), compact(members));

            const shell::Json answer = get_settings(user());
            // The deep member reads as false, while the other known member, still "true", reads as
            // true.
            EXPECT_EQ(answer["fullscreen"], members["fullscreen"] == "true");
            EXPECT_EQ(answer["remix"], members["remix"] == "true");
            // load_settings leaves the deep member out entirely.
            EXPECT_EQ(load_settings(identifier()).contains(field), false);

            // Saves whichever known key is not the deep one, so the deep member is only written
            // back, never overwritten. For example, when field is remix, fullscreen is saved.
            const std::string saved = std::string(field) == "remix" ? "fullscreen" : "remix";
            ASSERT_TRUE(save_setting(identifier(), saved, false));
            members[saved] = "false";
            // The expected file is the same map with the saved key set to "false", so the deep
            // text must come back unchanged.
            EXPECT_EQ(read(settings_file()), compact(members));
        }
    }

    // A file the reader cannot use is kept beside it, once, before the first save replaces it.
    void expect_unreadable_file_kept_aside_once() {
        // Path of settings.json with the suffix appended, such as settings.json.unreadable.
        const auto aside = [&](const char* suffix) {
            auto path = settings_file();
            path += suffix;
            return path;
        };
        // Counts every entry in the data folder: the file, its lock and any copies.
        const auto entries = [&] { return std::distance(std::filesystem::directory_iterator(folder()), {}); };
        struct Case {
            const char* name;
            std::string stored;
            bool kept;
        };
        // kept marks content the reader cannot use. A deep member still leaves the object
        // readable, and an empty or blank file has nothing worth keeping, so none of those three
        // is copied.
        const Case cases[] = {
            {"a typo from a hand edit", "{\"remix\":true,\"theme\":\"dark\",}", true},
            {"not UTF-8", kNotUtf8, true},
            {"cut off", "{\"fullscreen\":true,\"remix\":tr", true},
            {"an array", "[true]", true},
            {"nested too deep", "{\"remix\":true,\"x\":" + nested_json(kHostileDepth) + "}", false},
            {"empty", "", false},
            {"white space", " \n\t", false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
            put(settings_file(), c.stored);
            // A read only; its answer is discarded, and it must not make a copy.
            get_settings(user());
            EXPECT_EQ(entries(), 1) << "reading keeps nothing aside";

            ASSERT_TRUE(set_display(user(), true, nullptr));
            // A second save follows the first, and the copy must still be made only once.
            ASSERT_TRUE(save_setting(identifier(), "remix", false));
            EXPECT_EQ(read(aside(".unreadable")), c.kept ? std::optional(c.stored) : std::nullopt);
            // 3 means settings.json, its lock and the .unreadable copy; 2 means the file and its
            // lock alone.
            EXPECT_EQ(entries(), c.kept ? 3 : 2) << "the file, its lock and one copy, however many saves follow";
        }

        // A copy of an earlier unreadable file is kept too; the same bytes are not kept twice.
        std::error_code ignored;
        std::filesystem::remove_all(folder(), ignored);
        // A copy of an earlier file already holds .unreadable, so the new unreadable text goes to
        // .unreadable-2 and the old copy is left as it was.
        put(aside(".unreadable"), "earlier");
        put(settings_file(), "{later");
        ASSERT_TRUE(set_display(user(), false, nullptr));
        EXPECT_EQ(read(aside(".unreadable")), "earlier");
        EXPECT_EQ(read(aside(".unreadable-2")), "{later");
        // The same bytes again: the save finds them already kept and makes no third copy, leaving
        // settings.json, the lock and two copies, four entries in all.
        put(settings_file(), "{later");
        ASSERT_TRUE(set_display(user(), false, nullptr));
        EXPECT_EQ(entries(), 4);
        // The unreadable text has been replaced by a file holding only the saved key.
        EXPECT_EQ(read(settings_file()), R"({"fullscreen":false})");
    }

    // With no data folder, set_display fails before calling the callback, save_setting fails with
    // the same text, and reads fall back to both keys false.
    void expect_no_data_folder_refused() {
        this->lose_data_folder();
        bool switched = false;
        const auto answer = set_display(user(), true, [&](bool) { switched = true; });
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "No data folder");
        EXPECT_FALSE(switched) << "the main window keeps its mode";
        EXPECT_EQ(save_setting(identifier(), "remix", true).error(), "No data folder");
        EXPECT_EQ(write_json(get_settings(user())), R"({"fullscreen":false,"remix":false})");
        EXPECT_FALSE(saved_fullscreen(identifier()));
    }

    // The platform's texts for a folder that cannot be made because a file is in its place,
    // and for a file that cannot be replaced because it is a folder.
    void expect_file_system_errors(const std::string& file_in_the_way, const std::string& folder_in_the_way) {
        // A plain file put where the data folder belongs makes creating the folder fail.
        put(folder(), "not a folder");
        bool switched = false;
        auto answer = set_display(user(), true, [&](bool) { switched = true; });
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), file_in_the_way);
        EXPECT_FALSE(switched);
        EXPECT_EQ(read(folder()), "not a folder") << "nothing is written";

        // settings.json is a folder: the rename over it fails, and the temporary file goes.
        std::filesystem::remove(folder());
        std::filesystem::create_directories(settings_file());
        answer = set_display(user(), true, [&](bool) { switched = true; });
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), folder_in_the_way);
        EXPECT_FALSE(switched);
        // 2 entries: the settings.json directory and the lock file. No temporary file remains.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 2) << "the folder and the lock";
    }

    // Starts threads_saving threads together through go. Each thread saves only its own key, saves
    // times: thread 0 alternates fullscreen, thread 1 alternates remix, and the rest save i under
    // kN. A save that wrote back a stale copy of another key would leave it missing or old. With
    // saves 40, the last i is 39, so both booleans end true and every kN ends 39. The remix check
    // expects at least two threads.
    void expect_threads_keep_their_keys(int threads_saving, int saves) {
        std::vector<std::thread> threads;
        std::atomic<bool> go{false};
        for (int t = 0; t < threads_saving; ++t) {
            threads.emplace_back([&, t] {
                while (!go) std::this_thread::yield();
                const std::string key = t == 0 ? "fullscreen" : t == 1 ? "remix" : "k" + std::to_string(t);
                for (int i = 0; i < saves; ++i) {
                    const shell::Json value = t < 2 ? shell::Json(i % 2 == 1) : shell::Json(i);
                    ASSERT_TRUE(save_setting(identifier(), key, value));
                }
            });
        }
        // Releases every thread at once, so the saves overlap as much as possible.
        go = true;
        for (auto& thread : threads) thread.join();

        const shell::Json settings = load_settings(identifier());
        // The file holds exactly one member per thread.
        EXPECT_EQ(settings.size(), static_cast<std::size_t>(threads_saving));
        const bool last_bool = (saves - 1) % 2 == 1;
        EXPECT_EQ(settings["fullscreen"], last_bool);
        EXPECT_EQ(settings["remix"], last_bool);
        for (int t = 2; t < threads_saving; ++t) EXPECT_EQ(settings["k" + std::to_string(t)], saves - 1);
    }

    // First saves a 200,000-character pad, so each rewrite of the file is large. A writer thread
    // then flips fullscreen saves times while this thread keeps loading; every load must see the
    // whole pad, never a partly written or absent file.
    void expect_readers_never_see_a_half_written_file(int saves) {
        const std::string pad(200000, 'p');
        ASSERT_TRUE(save_setting(identifier(), "pad", pad));
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int i = 0; i < saves; ++i) EXPECT_TRUE(save_setting(identifier(), "fullscreen", i % 2 == 0));
            done = true;
        });
        int reads = 0;
        while (!done) {
            const shell::Json settings = load_settings(identifier());
            EXPECT_EQ(settings.value("pad", std::string()), pad) << "after " << reads << " reads";
            // Stops after the first failure so one bad read does not repeat for every remaining
            // loop; the writer still finishes and is joined.
            if (::testing::Test::HasFailure()) break;
            ++reads;
        }
        writer.join();
    }
};

}  // namespace glimra::test
