/*
 * Checks read_raw_object, read_raw_members and write_raw_object against read_json. Texts the raw
 * reader refuses must also be refused as objects by the parser, so both readers agree. Accepted
 * texts are written back without white space, with members ordered by name bytes, and each
 * member's key_text and value_text must reparse to the parser's name and value. read_raw_members
 * keeps only the listed names but still validates the whole text, and very deep nesting must be
 * kept as exact text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/host_json.h"
#include "json/raw_object.h"

namespace glimra {
namespace {

// Texts that are not one JSON object: the reader refuses each, as the JSON parser does.
TEST(RawObject, RefusesWhatIsNotOneJsonObject) {
    // The last two entries open 100000 brackets that never close, so a refusal must come without
    // one call per level.
    const std::vector<std::string> refused = {
        "",
        "   ",
        "[]",
        "null",
        "\"{}\"",
        "{",
        "}",
        "{\"a\"}",
        "{\"a\" 1}",
        "{\"a\":}",
        "{\"a\":1,}",
        "{,\"a\":1}",
        "{\"a\":1 \"b\":2}",
        "{\"a\":1}}",
        "{\"a\":1} x",
        "{\"a\":1}{}",
        "{'a':1}",
        "{a:1}",
        "{\"a\":01}",
        "{\"a\":1.}",
        "{\"a\":.5}",
        "{\"a\":-}",
        "{\"a\":+1}",
        "{\"a\":1e}",
        "{\"a\":1e+}",
        "{\"a\":0x10}",
        "{\"a\":NaN}",
        "{\"a\":Infinity}",
        "{\"a\":tru}",
        "{\"a\":nul}",
        "{\"a\":True}",
        "{\"a\":[1,]}",
        "{\"a\":[,1]}",
        "{\"a\":[1 2]}",
        "{\"a\":[}",
        "{\"a\":[1}",
        "{\"a\":{\"b\":1,}}",
        "{\"a\":{\"b\"}}",
        "{\"a\":{1:2}}",
        "{\"a\":\"open}",
        "{\"a\":\"\\x\"}",
        "{\"a\":\"\\u12\"}",
        "{\"a\":\"\\u12g4\"}",
        "{\"a\":\"\\",
        "{\"a\":\"tab\there\"}",
        "{\"a\":\"line\nbreak\"}",
        std::string("{\"a\":\"\0\"}", 9),
        "{\"a\":\"\xFF\"}",
        "{\"a\":\"\xC0\x80\"}",          // overlong
        "{\"a\":\"\xED\xA0\x80\"}",      // a surrogate written in UTF-8
        "{\"a\":\"\xF4\x90\x80\x80\"}",  // beyond U+10FFFF
        "{\"a\":\"\xE2\x82\"}",          // cut off
        "{\"\xFF\":1}",
        "{\"a\":1}\xFF",
        "\xEF\xBB{}",
        "{\"a\":1}\v",
        std::string(100000, '[') + "{",
        "{\"a\":" + std::string(100000, '[') + "}",
    };
    for (const auto& text : refused) {
        // substr(0, 40) keeps the trace short for the 100000-byte texts.
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(read_raw_object(text), std::nullopt);
        // The parser check guards the list itself: each text here must be one the parser also
        // rejects as an object.
        EXPECT_FALSE(read_json(text) && read_json(text)->is_object()) << "the JSON parser takes it";
    }
}

struct AcceptedCase {
    std::string text;
    std::string written;  // write_raw_object of what was read
};

// Valid objects the JSON parser also reads: the members come back as written, without
// white space, in the byte order of their names, each value the same as the parser's.
TEST(RawObject, KeepsEachMemberAsWrittenInNameOrder) {
    const AcceptedCase cases[] = {
        {"{}", "{}"},
        {" \t\r\n{ \n}\r\n ", "{}"},
        {"\xEF\xBB\xBF{\"a\":1}", "{\"a\":1}"},
        {R"({"b":1,"a":2,"B":3,"":4})", R"({"":4,"B":3,"a":2,"b":1})"},
        {R"({"a":1,"a":[2]})", R"({"a":[2]})"},
        {R"({"\u0061":1,"a":2,"b":{"\u0062":3}})", R"({"a":2,"b":{"\u0062":3}})"},
        {R"({"n":[-0,0.5,1e5,1E-5,-12.75e+3,123456789]})", R"({"n":[-0,0.5,1e5,1E-5,-12.75e+3,123456789]})"},
        {"{ \"s\" : \"sp ace\\t\\\"q\\\" \\\\ \\/ \\b\\f\\n\\r\\u00e9\" }",
         "{\"s\":\"sp ace\\t\\\"q\\\" \\\\ \\/ \\b\\f\\n\\r\\u00e9\"}"},
        {"{\"u\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE\",\"\xC3\xBC\":true}",
         "{\"u\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE\",\"\xC3\xBC\":true}"},
        {"{\"t\" : [ true , false , null , [ ] , { } , [ [ 1 ] ] ]}", R"({"t":[true,false,null,[],{},[[1]]]})"},
        {R"({"o":{"z":1,"y":{"x":[{"w":null}]}}})", R"({"o":{"z":1,"y":{"x":[{"w":null}]}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = read_raw_object(c.text);
        ASSERT_TRUE(read);
        EXPECT_EQ(write_raw_object(*read), c.written);
        const auto parsed = read_json(c.text);
        ASSERT_TRUE(parsed && parsed->is_object());
        // Equal sizes show that duplicate names collapse the same way in both readers.
        ASSERT_EQ(read->size(), parsed->size());
        for (const auto& [name, member] : *read) {
            SCOPED_TRACE(name);
            EXPECT_EQ(read_json(member.value_text), parsed->at(name));
            // key_text keeps the name as written, escapes included, so it reparses to the decoded
            // name.
            EXPECT_EQ(read_json(member.key_text), shell::Json(name));
        }
    }
}

// Only the named members are kept, and the whole text must still be one JSON object.
TEST(RawObject, NamedMembersOnly) {
    const std::string_view names[] = {"fullscreen", "remix"};
    const struct {
        const char* text;
        std::optional<std::string> written;  // none: refused
    } cases[] = {
        {R"({"zeta":[1,{"remix":false}],"remix":true,"fullscreen" : false})", R"({"fullscreen":false,"remix":true})"},
        {R"({"remix":1,"remix":true})", R"({"remix":true})"},
        {R"({"\u0072emix":true,"other":2})", R"({"\u0072emix":true})"},
        {R"({"other":2})", "{}"},
        {R"({"remix":true,"other":tru})", std::nullopt},
        {"{\"remix\":true,\"other\":\"\xFF\"}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = read_raw_members(c.text, names);
        EXPECT_EQ(read ? std::optional(write_raw_object(*read)) : std::nullopt, c.written);
    }
}

TEST(RawObject, DeepNestingIsKeptWithoutExhaustingTheStack) {
    // 200000 levels deep. The value must come back as its exact text, brackets included, and the
    // member x after it must still be read.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const auto read = read_raw_object("{\"deep\": " + deep + ", \"x\":1}");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->at("deep").value_text, deep);
    EXPECT_EQ(read->at("x").value_text, "1");
}

}  // namespace
}  // namespace glimra
