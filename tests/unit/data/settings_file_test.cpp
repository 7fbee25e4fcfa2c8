#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "data/data_commands.h"
#include "data/settings_file.h"
#include "json/host_json.h"
#include "temp_user_dirs.h"

namespace glimra::test {
namespace {

using shell::Json;

class SettingsFile : public TempUserDirs {};

struct SettingsCase {
    const char* name;
    std::optional<std::string> stored;  // none: no file
    const char* answer;                 // what get_settings answers
    const char* after_display_on;       // the file after set_display(true)
    const char* after_remix_on;         // the file after save_setting("remix", true)
};

const std::string kNotUtf8 = "{\"fullscreen\":true,\"note\":\"\xFF\xFE\"}";

const SettingsCase kSettingsCases[] = {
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

TEST_F(SettingsFile, CommandsAnswerAndFileBytesForEveryStoredForm) {
    for (const auto& c : kSettingsCases) {
        for (int action = 0; action < 2; ++action) {
            SCOPED_TRACE(std::string(c.name) + (action == 0 ? " / set_display" : " / save remix"));
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
            if (c.stored) put(settings_file(), *c.stored);

            EXPECT_EQ(write_json(get_settings(user())), c.answer);
            EXPECT_EQ(read(settings_file()), c.stored) << "reading changes nothing";

            if (action == 0) {
                std::optional<bool> switched;
                const auto answer = set_display(user(), true, [&](bool on) { switched = on; });
                ASSERT_TRUE(answer);
                EXPECT_TRUE(answer->is_null());
                EXPECT_EQ(switched, true);
                EXPECT_EQ(read(settings_file()), c.after_display_on);
                EXPECT_TRUE(saved_fullscreen(kIdentifier));
            } else {
                ASSERT_TRUE(save_setting(kIdentifier, "remix", true));
                EXPECT_EQ(read(settings_file()), c.after_remix_on);
                EXPECT_EQ(get_settings(user())["remix"], true);
            }
        }
    }
}

// Valid JSON with values that no JSON value in memory holds exactly: a save keeps them, and
// every other member, as the file wrote them.
struct KeptAsWrittenCase {
    const char* name;
    std::string stored;
    const char* answer;            // what get_settings answers
    std::string after_display_on;  // the file after set_display(true)
};

const KeptAsWrittenCase kKeptAsWrittenCases[] = {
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

TEST_F(SettingsFile, ASaveKeepsValuesNoJsonValueHoldsExactly) {
    for (const auto& c : kKeptAsWrittenCases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        std::filesystem::remove_all(folder(), ignored);
        put(settings_file(), c.stored);

        EXPECT_EQ(write_json(get_settings(user())), c.answer);
        ASSERT_TRUE(set_display(user(), true, nullptr));
        EXPECT_EQ(read(settings_file()), c.after_display_on);
        EXPECT_TRUE(saved_fullscreen(kIdentifier));

        // A second save changes its own key and nothing else.
        ASSERT_TRUE(set_display(user(), false, nullptr));
        std::string expected = c.after_display_on;
        expected.replace(expected.find(R"("fullscreen":true)"), 17, R"("fullscreen":false)");
        EXPECT_EQ(read(settings_file()), expected);
        EXPECT_FALSE(saved_fullscreen(kIdentifier));
    }
}

TEST_F(SettingsFile, FirstSaveCreatesAPrivateFolder) {
    EXPECT_FALSE(std::filesystem::exists(folder()));
    ASSERT_TRUE(set_display(user(), false, nullptr));
    EXPECT_EQ(read(settings_file()), R"({"fullscreen":false})");
    EXPECT_EQ(mode_of(folder()), 0700u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1)
        << "no temporary file is left behind";
}

TEST_F(SettingsFile, NoDataFolder) {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    bool switched = false;
    const auto answer = set_display(user(), true, [&](bool) { switched = true; });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "No data folder");
    EXPECT_FALSE(switched) << "the main window keeps its mode";
    EXPECT_EQ(save_setting(kIdentifier, "remix", true).error(), "No data folder");
    EXPECT_EQ(write_json(get_settings(user())), R"({"fullscreen":false,"remix":false})");
    EXPECT_FALSE(saved_fullscreen(kIdentifier));
}

TEST_F(SettingsFile, FileSystemErrorsAnswerThePlatformText) {
    // The data folder's place is taken by a file.
    put(root / "config" / kIdentifier, "not a folder");
    bool switched = false;
    auto answer = set_display(user(), true, [&](bool) { switched = true; });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "File exists");
    EXPECT_FALSE(switched);

    // settings.json is a folder: the rename over it fails, and the temporary file goes.
    std::filesystem::remove(root / "config" / kIdentifier);
    std::filesystem::create_directories(settings_file());
    answer = set_display(user(), true, [&](bool) { switched = true; });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Is a directory");
    EXPECT_FALSE(switched);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);
}

TEST_F(SettingsFile, ThreadsSavingDifferentKeysAllKeepTheirKey) {
    constexpr int kThreads = 8;
    constexpr int kSaves = 40;
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            const std::string key = t == 0 ? "fullscreen" : t == 1 ? "remix" : "k" + std::to_string(t);
            for (int i = 0; i < kSaves; ++i) {
                const Json value = t < 2 ? Json(i % 2 == 1) : Json(i);
                ASSERT_TRUE(save_setting(kIdentifier, key, value));
            }
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();

    const Json settings = load_settings(kIdentifier);
    EXPECT_EQ(settings.size(), static_cast<std::size_t>(kThreads));
    EXPECT_EQ(settings["fullscreen"], true);
    EXPECT_EQ(settings["remix"], true);
    for (int t = 2; t < kThreads; ++t) EXPECT_EQ(settings["k" + std::to_string(t)], kSaves - 1);
}

TEST_F(SettingsFile, ReadersNeverSeeAHalfWrittenFile) {
    const std::string pad(200000, 'p');
    ASSERT_TRUE(save_setting(kIdentifier, "pad", pad));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 60; ++i) ASSERT_TRUE(save_setting(kIdentifier, "fullscreen", i % 2 == 0));
        done = true;
    });
    int reads = 0;
    while (!done) {
        const Json settings = load_settings(kIdentifier);
        ASSERT_EQ(settings.value("pad", std::string()), pad) << "after " << reads << " reads";
        ++reads;
    }
    writer.join();
}

// The shape every complete settings.json has in the crash test below.
bool is_whole_state(const std::optional<std::string>& bytes, std::size_t pad_size) {
    if (!bytes) return false;
    const auto value = read_json(*bytes);
    if (!value || !value->is_object() || value->size() != 2) return false;
    const auto pad = value->find("pad");
    const auto fullscreen = value->find("fullscreen");
    if (pad == value->end() || !pad->is_string() || fullscreen == value->end() || !fullscreen->is_boolean()) {
        return false;
    }
    const auto& text = pad->get_ref<const std::string&>();
    return text.size() == pad_size && text.find_first_not_of(text[0]) == std::string::npos;
}

TEST_F(SettingsFile, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
    constexpr std::size_t kPad = 1 << 19;  // large enough for kills to land inside writes
    // Kill within a few save cycles, however fast this machine writes right now.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(save_setting(kIdentifier, "pad", std::string(kPad, 'a')));
    ASSERT_TRUE(save_setting(kIdentifier, "fullscreen", false));
    const auto cycle = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    const auto window = std::max<long long>(3 * cycle.count(), 20000);

    std::mt19937 random(7);
    std::set<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int rounds = 0;
    for (; rounds < 200 && std::chrono::steady_clock::now() < deadline; ++rounds) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each child starts from other values, so every finished save shows.
            for (unsigned i = static_cast<unsigned>(rounds) * 7 + 1;; ++i) {
                save_setting(kIdentifier, "pad", std::string(kPad, static_cast<char>('a' + i % 26)));
                save_setting(kIdentifier, "fullscreen", i % 2 == 0);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % window));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        const auto bytes = read(settings_file());
        ASSERT_TRUE(is_whole_state(bytes, kPad)) << "round " << rounds << ": "
                                                 << (bytes ? bytes->substr(0, 80) : "(missing)");
        seen.insert(bytes->substr(0, 40));
    }
    EXPECT_GE(seen.size(), 3u) << "the writer should have got some saves done in " << rounds << " rounds";
}

}  // namespace
}  // namespace glimra::test
