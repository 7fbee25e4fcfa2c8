/*
 * Checks parse_semver and compare_semver against the Semantic Versioning rules. It compares every
 * pair in a chain of versions listed in rising precedence, checks that build metadata never
 * changes the order, and feeds in texts that must be refused. It also reads the largest major
 * number that fits and pre-release parts that look numeric.
 */
#include <gtest/gtest.h>

#include "semver.h"

namespace shell {
namespace {

// Parses a text the test expects to be valid. On failure it records a test failure and returns a
// default SemVer, so the comparison still runs.
SemVer must(const char* text) {
    auto parsed = parse_semver(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(SemVer{});
}

TEST(SemVer, PrecedenceFollowsTheStandardsChain) {
    const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0", "10.0.0"};
    const std::size_t n = std::size(chain);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            auto order = compare_semver(must(chain[i]), must(chain[j]));
            // The chain is listed in strictly rising order, so the index order i <=> j is the
            // expected verdict for every pair, including each version against itself, which must
            // be equal.
            EXPECT_EQ(order, i <=> j) << chain[i] << " vs " << chain[j];
        }
}

TEST(SemVer, BuildMetadataTakesNoPartInTheOrder) {
    struct Case { const char* a; const char* b; };
    for (auto c : {Case{"1.0.0+build.1", "1.0.0+build.2"}, Case{"1.0.0", "1.0.0+20130313144700"},
                   Case{"1.0.0-beta+exp.sha.5114f85", "1.0.0-beta"}})
        EXPECT_EQ(compare_semver(must(c.a), must(c.b)), std::strong_ordering::equal) << c.a << " vs " << c.b;
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
    // The last text is one above the largest unsigned 64-bit value, so it must be refused rather
    // than wrap around to a small number.
    for (const char* text : {"1.0", "01.0.0", "1.0.0-", "1.01.0", "1.0.00", "1.0.0-01", "1.0.0-alpha..1", "1.0.0+",
                             "1.0.0+a..b", "v1.0.0", "1.0.0.0", "", "1..0", "1.0.0-al_pha", " 1.0.0",
                             "18446744073709551616.0.0"})
        EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
}

TEST(SemVer, ReadsTheLargestNumbersAndZeroPreReleases) {
    // In the pre-release, "0" is a numeric zero and "0a" is alphanumeric, so neither breaks the
    // no-leading-zero rule that refuses "1.0.0-01".
    auto big = must("18446744073709551615.0.0-0.x-y.0a");
    EXPECT_EQ(big.major, 18446744073709551615ull);
    EXPECT_EQ(big.pre_release, (std::vector<std::string>{"0", "x-y", "0a"}));
}

}  // namespace
}  // namespace shell
