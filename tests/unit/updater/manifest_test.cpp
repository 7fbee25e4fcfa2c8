/*
 * These tests cover read_update_manifest, which takes manifest JSON, the running version and a
 * platform key. It returns either an error text or an optional offer of version, url and
 * signature. A valid manifest yields an empty offer unless its version is greater in semantic
 * version precedence. Anything malformed, any missing field, or a package that is not at an https
 * address is refused with an error naming the problem.
 */
#include <gtest/gtest.h>

#include "update_manifest.h"

namespace shell {
namespace {

// The version is inserted as raw JSON, so a case can pass either a quoted text or a bare number.
std::string manifest(const std::string& version, const std::string& platforms) {
    return R"({"version": )" + version + R"(, "notes": "Fixes", "platforms": )" + platforms + "}";
}
const std::string kLinux =
    R"({"linux-x86_64": {"url": "https://launcher.glimra.test/glimra-0.8.0.tar.gz", "signature": "sig"}})";

TEST(UpdateManifest, OffersTheEntryForThisPlatformWhenTheVersionIsGreater) {
    auto offer = read_update_manifest(manifest(R"("0.8.0")", kLinux), "0.7.3", "linux-x86_64");
    ASSERT_TRUE(offer) << offer.error();
    ASSERT_TRUE(*offer);
    EXPECT_EQ((*offer)->version, "0.8.0");
    EXPECT_EQ((*offer)->url, "https://launcher.glimra.test/glimra-0.8.0.tar.gz");
    EXPECT_EQ((*offer)->signature, "sig");
}

TEST(UpdateManifest, OffersNothingForAVersionThatIsNotGreater) {
    // None of these versions is greater than 0.7.3. Equal ignoring build metadata does not count,
    // and neither does a pre-release of 0.7.3, which ranks below it. Each must still read as a
    // valid manifest and simply offer nothing.
    for (const char* version : {R"("0.7.3")", R"("0.7.3+build.9")", R"("0.7.2")", R"("0.7.3-rc.1")", R"("0.0.9")"}) {
        auto offer = read_update_manifest(manifest(version, kLinux), "0.7.3", "linux-x86_64");
        ASSERT_TRUE(offer) << version << ": " << offer.error();
        EXPECT_FALSE(*offer) << version;
    }
    // A release after its own pre-release is an update.
    auto offer = read_update_manifest(manifest(R"("0.8.0")", kLinux), "0.8.0-rc.2", "linux-x86_64");
    ASSERT_TRUE(offer && *offer);
}

TEST(UpdateManifest, RefusesAManifestItCannotTrust) {
    // The error field is a fragment that must appear somewhere in the returned message, not the
    // whole text.
    struct Case { const char* name; std::string json; const char* error; };
    const std::string https = R"("url": "https://a.test/p.tar.gz")";
    const std::vector<Case> cases = {
        {"not JSON", "{", "not JSON"},
        {"not an object", "[1]", "not a JSON object"},
        {"no version", R"({"platforms": {}})", "version is missing"},
        {"a numeric version", manifest("0.8", kLinux), "version is not a text"},
        {"an invalid version", manifest(R"("0.8")", kLinux), "not a semantic version"},
        {"a version with a leading zero", manifest(R"("0.08.0")", kLinux), "not a semantic version"},
        {"no platforms", R"({"version": "0.8.0"})", "platforms is missing"},
        {"platforms as a list", manifest(R"("0.8.0")", "[]"), "platforms is missing or not an object"},
        {"no entry for this platform", manifest(R"("0.8.0")", R"({"windows-x86_64": {}})"), "no package for linux-x86_64"},
        {"an entry that is no object", manifest(R"("0.8.0")", R"({"linux-x86_64": "x"})"), "is not an object"},
        {"no url", manifest(R"("0.8.0")", R"({"linux-x86_64": {"signature": "s"}})"), "url is missing"},
        {"no signature", manifest(R"("0.8.0")", "{\"linux-x86_64\": {" + https + "}}"), "signature is missing"},
        {"a numeric signature", manifest(R"("0.8.0")", "{\"linux-x86_64\": {" + https + ", \"signature\": 5}}"),
         "signature is not a text"},
        {"a plain http package", manifest(R"("0.8.0")", R"({"linux-x86_64": {"url": "http://a.test/p", "signature": "s"}})"),
         "not an https address"},
        {"a file package", manifest(R"("0.8.0")", R"({"linux-x86_64": {"url": "file:///tmp/p", "signature": "s"}})"),
         "not an https address"},
        {"a package that is no address", manifest(R"("0.8.0")", R"({"linux-x86_64": {"url": "p.tar.gz", "signature": "s"}})"),
         "not an https address"},
    };
    // Every case must fail, and its message must name the specific problem rather than a generic
    // one.
    for (const auto& c : cases) {
        auto offer = read_update_manifest(c.json, "0.7.3", "linux-x86_64");
        ASSERT_FALSE(offer) << c.name;
        EXPECT_NE(offer.error().find(c.error), std::string::npos) << c.name << ": " << offer.error();
    }
}

}  // namespace
}  // namespace shell
