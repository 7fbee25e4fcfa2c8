#include <gtest/gtest.h>

#include "shell/url.h"

namespace shell {
namespace {

TEST(Url, OriginsAsTheEngineReportsThem) {
    struct Case {
        const char* url;
        std::optional<std::string> origin;
    };
    const Case cases[] = {
        {"app://localhost/index.html", "app://localhost"},
        {"https://WWW.Example.com/path?q=1", "https://www.example.com"},
        {"https://example.com:443/", "https://example.com"},
        {"https://example.com:8443/", "https://example.com:8443"},
        {"http://127.0.0.1:47810/api", "http://127.0.0.1:47810"},
        {"about:blank", std::nullopt},
        {"", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

TEST(Url, QueryPairsAreDecoded) {
    auto pairs = query_pairs("token=a%2Bb&x=1+2&empty=&flag&%ZZ=bad");
    std::vector<std::pair<std::string, std::string>> expected = {
        {"token", "a+b"}, {"x", "1 2"}, {"empty", ""}, {"flag", ""}, {"%ZZ", "bad"}};
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(encode_query_value("a b&c=ü"), "a+b%26c%3D%C3%BC");
}

TEST(Url, PercentEscapesDecodeOnlyWithTwoHexDigits) {
    const struct {
        std::string query;
        std::string value;
    } cases[] = {
        {"v=%c3%bc", "\xc3\xbc"},                // either case of hex digit, read as UTF-8
        {"v=%4", "%4"},                            // cut short at the end
        {"v=%%41", "%A"},                          // a lone "%" stays, the escape after it decodes
        {"v=%2B+%20", "+  "},                      // an escaped "+" is no blank
        {"v=%FF", "\xef\xbf\xbd"},              // not UTF-8: the replacement character
        {"v=a%00b", std::string("a\0b", 3)},      // a NUL byte is a character like any other
    };
    for (const auto& c : cases) {
        auto pairs = query_pairs(c.query);
        ASSERT_EQ(pairs.size(), 1u) << c.query;
        EXPECT_EQ(pairs[0].second, c.value) << c.query;
    }
}

}  // namespace
}  // namespace shell
