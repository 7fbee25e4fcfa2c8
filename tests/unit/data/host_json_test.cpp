/*
 * Pins down the exact text write_json produces and what read_json accepts. Numbers keep their
 * integer or floating kind and read back bit for bit. Object keys come out in byte order with no
 * spaces. Strings are escaped so the text can sit inside a script block, and ill-formed UTF-8 is
 * replaced. Nesting is capped when reading but not when writing. Most tests pair a Json built in
 * code with its expected text, then feed that text back to read_json.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "deep_json.h"
#include "json/host_json.h"

namespace glimra {
namespace {

using shell::Json;

// One expected spelling: a double and the exact text write_json must give for it.
struct NumberCase {
    double value;
    const char* text;
};

TEST(HostJsonNumbers, DoublesKeepADecimalPointAtEveryMagnitude) {
    // As these rows show, plain decimal notation is used from 1e-6 up with the shortest digits
    // that read back. Only smaller magnitudes get an exponent, and even then the mantissa keeps a
    // point, as in 1.0e-7.
    const NumberCase cases[] = {
        {12.0, "12.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {1700000000000.0, "1700000000000.0"},
        {1700000600000.5, "1700000600000.5"},
        {9007199254740992.0, "9007199254740992.0"},
        {9007199254740994.0, "9007199254740994.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "10000000000000000.0"},
        {1e21, "1000000000000000000000.0"},
        {-1e21, "-1000000000000000000000.0"},
        {1e23, "100000000000000000000000.0"},
        {0.000001, "0.000001"},
        {0.00000123, "0.00000123"},
        {1e-7, "1.0e-7"},
        {-1.5e-10, "-1.5e-10"},
        {5e-324, "5.0e-324"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(write_json(Json(value)), text) << value;
    }
    // 1.5e300 is the digits 15 followed by 299 zeros, 301 digits before the point. DBL_MAX is
    // likewise its 17 significant digits padded with 292 zeros, 309 in all.
    EXPECT_EQ(write_json(Json(1.5e300)), "15" + std::string(299, '0') + ".0");
    EXPECT_EQ(write_json(Json(DBL_MAX)), "17976931348623157" + std::string(292, '0') + ".0");
}

TEST(HostJsonNumbers, IntegersStayIntegers) {
    EXPECT_EQ(write_json(Json(12)), "12");
    EXPECT_EQ(write_json(Json(-5)), "-5");
    EXPECT_EQ(write_json(Json(0u)), "0");
    EXPECT_EQ(write_json(Json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
    EXPECT_EQ(write_json(Json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    // What a file held as an integer comes back as one.
    EXPECT_EQ(write_json(*read_json("[1700000000000,-3,0]")), "[1700000000000,-3,0]");
    // Anything read as a float stays one even when it is whole: 1e3 comes back as 1000.0, and 2.50
    // loses only its trailing zero.
    EXPECT_EQ(write_json(*read_json("[1700000000000.0,1e3,2.50]")), "[1700000000000.0,1000.0,2.5]");
}

TEST(HostJsonNumbers, NotFiniteIsNull) {
    // NaN and the infinities have no JSON form, so they are written as null.
    EXPECT_EQ(write_json(Json(std::nan(""))), "null");
    EXPECT_EQ(write_json(Json(-std::numeric_limits<double>::infinity())), "null");
}

TEST(HostJsonNumbers, EveryDoubleReadsBackAsTheSameDouble) {
    // A fixed seed keeps the random cases the same on every run, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    const double special[] = {DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 0.1 + 0.2, 1.0 / 3.0,
                              4.35, 2.5e-8, 123456789012345678.0, 0x1p63, 0x1p64};
    auto check = [](double value) {
        const std::string text = write_json(Json(value));
        ASSERT_NE(text.find('.'), std::string::npos) << text;
        const auto back = read_json(text);
        ASSERT_TRUE(back && back->is_number_float()) << text;
        // Bits are compared rather than values, so a sign lost on -0.0 or a change in the last
        // digit fails the check.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back->get<double>()), std::bit_cast<std::uint64_t>(value))
            << text;
    };
    for (double value : special) check(value);
    for (int i = 0; i < 200000; ++i) {
        // Random bit patterns reach every exponent, subnormals included. NaN and the infinities
        // are skipped because they are written as null and cannot come back.
        const double value = std::bit_cast<double>(random());
        if (std::isfinite(value)) check(value);
        // Whole numbers of every size, where a plain form would lose its decimal point.
        const double whole = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 1000));
        if (std::isfinite(whole)) check(whole);
    }
}

TEST(HostJsonText, CompactWithKeysInByteOrder) {
    const Json value = {{"z", 1}, {"Z", 2}, {"\xC3\xA9", 3}, {"a", {{"y", Json::array()}, {"b", nullptr}}},
                        {"remix", true}, {"fullscreen", false}, {"", "empty"}};
    EXPECT_EQ(write_json(value),
              R"({"":"empty","Z":2,"a":{"b":null,"y":[]},"fullscreen":false,"remix":true,"z":1,"é":3})");
    EXPECT_EQ(write_json(Json::object()), "{}");
    EXPECT_EQ(write_json(Json::array({1, "two", 3.0, false, nullptr})), R"([1,"two",3.0,false,null])");
}

TEST(HostJsonText, StringsAreValidJsonAndSafeInsideAScript) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Only < is escaped, so neither </script> nor <!-- appears literally while > stays raw. U+2028
    // and U+2029 are escaped too, but other non-ASCII characters and DEL pass through as raw
    // bytes.
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
        {"</script><!--", R"("\u003c/script>\u003c!--")"},
        {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE\""},
        {"\x7f", "\"\x7f\""},
        // Not UTF-8: a stray byte, an overlong form, a surrogate, a cut sequence.
        {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& [in, out] : cases) {
        // In these rows each byte of an ill-formed sequence becomes one U+FFFD: \xC0\xAF gives
        // two, the surrogate \xED\xA0\x80 three, and the cut \xE2\x82 two.
        const std::string text = write_json(Json(in));
        EXPECT_EQ(text, out);
        const auto back = read_json(text);
        // Whatever bytes went in, the output must parse again, so no invalid UTF-8 survives for
        // read_json to refuse.
        ASSERT_TRUE(back) << text;
    }
    // Keys are written the same way.
    EXPECT_EQ(write_json(Json{{"<k\u2028", 1}}), R"({"\u003ck\u2028":1})");
}

TEST(HostJsonText, ParsedValuesComeBackEqual) {
    const char* texts[] = {
        R"({"a":[1,2.5,{"b":"c<d"}],"e":null,"f":"\u2029","g":-0.5})",
        R"(["\ud83c\udfae","tab\there"])",
    };
    for (const char* text : texts) {
        const auto value = read_json(text);
        ASSERT_TRUE(value);
        EXPECT_EQ(*read_json(write_json(*value)), *value);
    }
}

TEST(HostJsonRead, RejectsWhatIsNotJson) {
    // The rejected texts are: empty input, an unclosed object, an unquoted key, a raw invalid byte
    // in a string, a trailing comma, a cut literal, text after the value, and a lone high
    // surrogate escape.
    for (const char* text : {"", "{", "{fullscreen:true}", "\"\xFF\"", "[1,]", "tru", "{} x",
                             "\"\\ud800\""}) {
        EXPECT_FALSE(read_json(text)) << text;
    }
    // Whitespace between tokens and a trailing newline are accepted.
    EXPECT_TRUE(read_json(" {\"a\" : [ ] }\n"));
}

TEST(HostJsonDepth, ReadingStopsAtTheNestingLimitWherePlainBracketsInTextsDoNotCount) {
    // Exactly kMaxJsonNesting levels parse and one more is refused. The hostile depth must also be
    // refused without the reader running out of stack.
    EXPECT_TRUE(read_json(test::nested_json(kMaxJsonNesting)));
    EXPECT_FALSE(read_json(test::nested_json(kMaxJsonNesting + 1)));
    EXPECT_FALSE(read_json(test::nested_json(test::kHostileDepth)));
    // The text is an array holding one string: 1000 '[' characters, then an escaped quote and '{',
    // 1002 characters in all. Brackets inside a string therefore add no nesting.
    const std::string brackets_in_text = "[\"" + std::string(1000, '[') + "\\\"{\"]";
    ASSERT_TRUE(read_json(brackets_in_text));
    EXPECT_EQ(read_json(brackets_in_text)->at(0).get<std::string>().size(), 1002u);
}

TEST(HostJsonDepth, AnyDepthIsWrittenWithoutExhaustingTheStack) {
    // Built by the library's own parser, which keeps no call per level.
    const std::string text = test::nested_json(test::kHostileDepth);
    // Json::parse builds the value here because read_json refuses this depth.
    const Json deep = Json::parse(text);
    // write_json must reproduce the text exactly at this depth, with no per-level limit like the
    // reader's.
    EXPECT_EQ(write_json(deep), text);
    // Empty arrays and objects mixed at several levels check that each closing bracket still
    // matches its opener.
    EXPECT_EQ(write_json(Json::parse("[[],{},[{}],{\"a\":[]}]")), "[[],{},[{}],{\"a\":[]}]");
}

}  // namespace
}  // namespace glimra
