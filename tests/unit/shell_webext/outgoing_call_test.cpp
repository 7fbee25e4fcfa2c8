// A page's call leaves the web process whole: a NUL or broken UTF-8 never shortens the name
// into another command, and the size limit weighs every byte.
#include <gtest/gtest.h>

#include "outgoing_call.h"
#include "shell/call_limits.h"

namespace shell::webext {
namespace {

using namespace std::string_literals;

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Each NUL or invalid byte in the name or arguments becomes one replacement character, so
// "get_settings" followed by a NUL can never arrive as "get_settings". Two NULs give two
// replacements, valid multi-byte text is unchanged, and empty strings pass.
TEST(OutgoingCall, TheNameAndArgumentsTravelWholeWithUnsendableBytesReplaced) {
    struct Case {
        std::string command, args, sent_command, sent_args;
    };
    const Case cases[] = {
        {"get_settings\0"s, "{}", "get_settings" + kReplacement, "{}"},
        {"\0get_settings"s, "{}", kReplacement + "get_settings", "{}"},
        {"set_room\0\0x"s, R"({"code":"AB12"})", "set_room" + kReplacement + kReplacement + "x", R"({"code":"AB12"})"},
        {"play\xFF", "{}", "play" + kReplacement, "{}"},
        {"play", "{\"a\":\"\0\"}"s, "play", "{\"a\":\"" + kReplacement + "\"}"},
        {"gr\xC3\xBC\xC3\x9F" "e", R"({"text":"grüße"})", "gr\xC3\xBC\xC3\x9F" "e", R"({"text":"grüße"})"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        auto sent = outgoing_call(c.command, c.args);
        ASSERT_TRUE(sent) << sent.error();
        EXPECT_EQ(sent->command, c.sent_command);
        EXPECT_EQ(sent->args_json, c.sent_args);
    }
}

// The limit weighs the raw bytes, before any replacement. The 13-byte name with kMaxCallBytes - 13
// bytes of arguments is exactly the limit and is sent, while one byte more is refused. Even
// kMaxCallBytes NULs pass, though each would be sent as a three-byte replacement.
TEST(OutgoingCall, EveryByteCountsTowardsTheSizeLimit) {
    const std::string name = "get_settings\0"s;
    struct Case {
        std::string command, args;
        bool sent;
    };
    const Case cases[] = {
        {name, std::string(kMaxCallBytes - name.size(), 'x'), true},
        {name, std::string(kMaxCallBytes - name.size() + 1, 'x'), false},
        {name + std::string(kMaxCallBytes, 'x'), "{}", false},  // all of it after the NUL
        {std::string(kMaxCallBytes, '\0'), "", true},
        {std::string(kMaxCallBytes + 1, '\0'), "", false},
    };
    for (const auto& c : cases) {
        auto sent = outgoing_call(c.command, c.args);
        // On failure, prints both sizes so the failing case is clear.
        EXPECT_EQ(sent.has_value(), c.sent) << c.command.size() << " + " << c.args.size() << " bytes";
        if (!sent) {
            EXPECT_EQ(sent.error(), call_too_large_text());
        }
    }
}

}  // namespace
}  // namespace shell::webext
