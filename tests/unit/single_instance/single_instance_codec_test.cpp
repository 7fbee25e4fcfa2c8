/*
 * Tests the payload one instance sends another. Texts are made valid UTF-8, and the working folder
 * and arguments are joined with NULs. Payloads decode under either of two tags, and any other tag
 * gives nothing. An encoding that exceeds a byte limit is cut by dropping trailing arguments.
 * Every test runs a table of cases through one loop and labels each failure with its case name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/platform/single_instance.h"
#include "shell/platform/signal_payload.h"

namespace {

using namespace std::string_literals;
using shell::InstanceSignal;

// Copies every character, including embedded NULs, because cases with NULs are built with the s
// suffix so their length counts them.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

const std::string kFffd = "\xEF\xBF\xBD";

struct Utf8Case {
    const char* name;
    std::string input;
    std::string expected;
};

// A cut sequence such as the two-byte E2 82 becomes one replacement. Overlong, surrogate and
// out-of-range sequences become one replacement per byte, because no prefix of them longer than
// one byte is valid.
TEST(InstanceSignalCodec, InvalidUtf8BecomesOneReplacementPerMaximalSubpart) {
    const std::vector<Utf8Case> cases = {
        {"ascii", "/home/ann", "/home/ann"},
        {"two, three and four bytes", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"replacement character itself", kFffd, kFffd},
        {"NUL is kept", "a\0b"s, "a\0b"s},
        {"lone continuation", "a\x80z", "a" + kFffd + "z"},
        {"lead byte then ASCII", "\xC3(", kFffd + "("},
        {"cut three-byte sequence", "\xE2\x82", kFffd},
        {"cut four-byte sequence before ASCII", "\xF0\x9F\x98x", kFffd + "x"},
        {"overlong two bytes", "\xC0\xAF", kFffd + kFffd},
        {"overlong three bytes", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
        {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"never valid bytes", "\xF5\xFE\xFF", kFffd + kFffd + kFffd},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::to_valid_utf8(c.input), c.expected) << c.name;
}

struct EncodeCase {
    const char* name;
    std::string working_folder;
    std::vector<std::string> arguments;
    std::string expected;
};

// The folder comes first, then a NUL before each argument, with no NUL at the end. So {"",
// {"/bin/app", "", "x"}} gives NUL /bin/app NUL NUL x. A NUL inside a text ends it, so "/w NUL x"
// is sent as "/w".
TEST(InstanceSignalCodec, EncodesFolderThenNulAndEachArgument) {
    const std::vector<EncodeCase> cases = {
        {"no arguments", "/home/ann", {}, "/home/ann"},
        {"nothing at all", "", {}, ""},
        {"program path", "/w", {"/usr/bin/glimra"}, "/w\0/usr/bin/glimra"s},
        {"empty arguments keep their place", "", {"/bin/app", "", "x"}, "\0/bin/app\0\0x"s},
        {"empty last argument", "/w", {"/bin/app", ""}, "/w\0/bin/app\0"s},
        {"separators of the old form are plain text", "/a|b", {"c|d"}, "/a|b\0c|d"s},
        {"non-ASCII", "/home/j\xC3\xBCrgen", {"\xE6\x97\xA5\xE6\x9C\xAC"}, "/home/j\xC3\xBCrgen\0\xE6\x97\xA5\xE6\x9C\xAC"s},
        {"invalid UTF-8", "/w\xFF", {"a\xC3"}, "/w" + kFffd + "\0a"s + kFffd},
        {"texts end at a NUL", "/w\0x"s, {"a\0b"s, "c"}, "/w\0a\0c"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::encode_instance_signal(c.working_folder, c.arguments), bytes(c.expected)) << c.name;
    }
}

struct DecodeCase {
    const char* name;
    std::uint32_t tag;
    std::string payload;
    std::optional<InstanceSignal> expected;
};

// Under 1543 the payload splits on NULs, and a trailing NUL is an empty argument. Under 1542 it
// splits on bars and stops at the first NUL, so a leading NUL leaves nothing. Every other tag
// gives no signal.
TEST(InstanceSignalCodec, DecodesBothFormsAndNothingElse) {
    const std::vector<DecodeCase> cases = {
        {"empty", 1543, "", InstanceSignal{"", {}}},
        {"folder only", 1543, "/w", InstanceSignal{"/w", {}}},
        {"arguments", 1543, "/w\0/bin/app\0\0b"s, InstanceSignal{"/w", {"/bin/app", "", "b"}}},
        {"NUL at the end is an empty argument", 1543, "/w\0"s, InstanceSignal{"/w", {""}}},
        {"bars are not split", 1543, "/a|b\0c|d"s, InstanceSignal{"/a|b", {"c|d"}}},
        {"invalid UTF-8 is replaced", 1543, "/w\xFF\0\xC0"s, InstanceSignal{"/w" + kFffd, {kFffd}}},
        {"old form", 1542, "/w|/bin/app|x", InstanceSignal{"/w", {"/bin/app", "x"}}},
        {"old form ends at the first NUL", 1542, "/w|app\0junk|y"s, InstanceSignal{"/w", {"app"}}},
        {"old form, empty", 1542, "", InstanceSignal{"", {}}},
        {"old form, empty pieces", 1542, "||", InstanceSignal{"", {"", ""}}},
        {"old form, NUL first", 1542, "\0/w|a"s, InstanceSignal{"", {}}},
        {"old form, invalid UTF-8", 1542, "/w|\xFF", InstanceSignal{"/w", {kFffd}}},
        {"unknown tag", 7, "/w\0a"s, std::nullopt},
        {"tag zero", 0, "", std::nullopt},
        {"next tag up", 1544, "/w", std::nullopt},
    };
    for (const auto& c : cases) {
        auto payload = bytes(c.payload);
        EXPECT_EQ(shell::decode_instance_signal(c.tag, payload), c.expected) << c.name;
    }
}

// Decoding an encoding gives back the texts after sanitising. The invalid byte in "bad" returns as
// a replacement character, and a bare "|" survives as plain text.
TEST(InstanceSignalCodec, RoundTripGivesTheSanitisedTexts) {
    std::vector<std::string> arguments = {"/opt/glimra/glimra", "", "--x=\xE6\x97\xA5", "bad\xFF", "|"};
    auto decoded = shell::decode_instance_signal(shell::kSignalTag,
                                                 shell::encode_instance_signal("/home/\xC3\xA5", arguments));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->working_folder, "/home/\xC3\xA5");
    EXPECT_EQ(decoded->arguments,
              (std::vector<std::string>{"/opt/glimra/glimra", "", "--x=\xE6\x97\xA5", "bad" + kFffd, "|"}));
}

struct WithinCase {
    const char* name;
    std::vector<std::string> arguments;
    std::size_t limit;
    std::string expected;
};

// Keeps whole leading arguments while the encoding fits, and stops at the first that doesn't, even
// if a later one would fit. "/w NUL /app NUL ab" is 2 + 1 + 4 + 1 + 2 = 10 bytes, so it fits a
// limit of 10, but "abc" would make 11. Two FF bytes become 6 bytes of replacements, and 2 + 1 + 6
// = 9 is over 8. The limit counts bytes after replacement.
TEST(InstanceSignalCodec, OverlongCommandLinesKeepTheLeadingWholeArguments) {
    using shell::single_instance_detail::encode_signal_within;
    const std::vector<WithinCase> cases = {
        {"all fit exactly", {"/app", "ab"}, 10, "/w\0/app\0ab"s},
        {"last one left off", {"/app", "abc"}, 10, "/w\0/app"s},
        {"stops at the first that does not fit", {"/app", "abcdef", "x"}, 10, "/w\0/app"s},
        {"replacement characters count", {"\xFF\xFF"}, 8, "/w"s},
        {"folder alone", {"/app"}, 2, "/w"s},
    };
    for (const auto& c : cases) {
        auto encoded = encode_signal_within("/w", c.arguments, c.limit);
        EXPECT_EQ(encoded, bytes(c.expected)) << c.name;
        // The encoding never exceeds the limit.
        EXPECT_LE(encoded.size(), c.limit) << c.name;
    }
}

}  // namespace
