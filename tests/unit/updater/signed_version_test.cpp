// The version that decides an update is the one the signature vouches for, with signatures
// made by the packaging tool and by minisign with the development key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "signature_fixture.h"
#include "signed_version.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// Parses the development key. A failure is reported and an empty key returned, so the cases still
// run and fail.
MinisignPublicKey dev_public_key() {
    auto key = parse_minisign_public_key(testing::key_setting(DEV_PUBLIC_KEY));
    EXPECT_TRUE(key) << key.error();
    return key.value_or(MinisignPublicKey{});
}

// The signature file the packaging tool writes for a small tree at `version`.
std::string tool_signature(testing::SignedFiles& files, const std::string& version) {
    // Every call on one SignedFiles shares this tree. Each call rewrites its single program as a
    // script that echoes the version, so every package's contents differ by version.
    const fs::path tree = files.root() / "tree";
    fs::create_directories(tree);
    fs::remove(tree / "glimra");
    // Setting owner_all makes the script executable by its owner.
    std::ofstream(tree / "glimra") << "#!/bin/sh\necho '" << version << "'\n";
    fs::permissions(tree / "glimra", fs::perms::owner_all);
    const fs::path out = files.root() / ("out-" + version);
    // The packaging tool signs with the development secret key. Each version gets its own output
    // folder, and the signature file is named glimra-<version>-linux-x86_64.tar.gz.minisig.
    const std::string command = std::string(PACKAGER) + " --tree '" + tree.string() + "' --version '" + version +
                                "' --secret-key '" + DEV_SECRET_KEY + "' --url https://launcher.glimra.test/p.tar.gz --out '" +
                                out.string() + "' --platform linux-x86_64 >/dev/null 2>&1 </dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_text(out / ("glimra-" + version + "-linux-x86_64.tar.gz.minisig"));
}

// The cases fix the rule that the manifest version must be exactly the signed version and also
// newer than the running one. For example, "0.8.0+1" is refused against a signed 0.8.0 even though
// build metadata plays no part in precedence. "0.8.0-rc.1" is refused while 0.8.0 runs because a
// pre-release ranks below its release.
TEST(SignedVersion, OnlyANewerVersionThatTheSignatureNamesIsOffered) {
    testing::SignedFiles files;
    struct Case {
        const char* name;
        std::string signed_as, manifest, running;
        const char* error;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"signed and offered alike, newer", "0.8.0", "0.8.0", "0.7.3", ""},
        {"a pre-release newer than the running one", "0.8.0-rc.1", "0.8.0-rc.1", "0.7.3", ""},
        {"an old package under a high manifest version", "0.0.2", "9.9.9", "0.7.3", "signed as version 0.0.2, not as 9.9.9"},
        {"the running package under the next version", "0.7.3", "0.7.4", "0.7.3", "signed as version 0.7.3, not as 0.7.4"},
        {"build metadata the signature does not name", "0.8.0", "0.8.0+1", "0.7.3", "not as 0.8.0+1"},
        {"the running version again", "0.7.3", "0.7.3", "0.7.3", "not newer than the running 0.7.3"},
        {"an older version, signed as such", "0.6.0", "0.6.0", "0.7.3", "not newer than the running 0.7.3"},
        {"the release before its pre-release", "0.8.0-rc.1", "0.8.0-rc.1", "0.8.0", "not newer"},
    };
    const MinisignPublicKey key = dev_public_key();
    for (const auto& c : cases) {
        // A fresh package is made for every case, so each signature is the packaging tool's own.
        auto checked = check_signed_version(tool_signature(files, c.signed_as), c.manifest, c.running, key);
        EXPECT_EQ(checked.has_value(), std::string(c.error).empty()) << c.name;
        if (!checked) {
            EXPECT_NE(checked.error().find(c.error), std::string::npos) << c.name << ": " << checked.error();
        }
    }
}

TEST(SignedVersion, ATrustedCommentWithoutOneVersionOrChangedByHandIsRefused) {
    testing::SignedFiles files;
    const MinisignPublicKey key = dev_public_key();
    struct Case {
        const char* name;
        std::string signature;
        const char* error;
    };
    // The packaging tool puts the version into the trusted comment as a "version:" field.
    const std::string tool_made = tool_signature(files, "0.8.0");
    std::string hand_changed = tool_made;
    // Swaps the 13 characters of "version:0.8.0" for a text of equal length. The global signature
    // over the trusted comment then no longer matches.
    hand_changed.replace(hand_changed.find("version:0.8.0"), 13, "version:9.9.9");
    // Without -t, minisign writes its own trusted comment, which has no version field. Fields are
    // "name:value" pairs separated by tabs, so "version 0.8.0" with a space counts as no field,
    // and "version:" with nothing after it counts as no version.
    const std::vector<Case> cases = {
        {"minisign's own comment", files.sign("package"), "names no version"},
        {"an empty version", files.sign("package", false, "version:\tfile:p"), "names no version"},
        {"a version word without the field", files.sign("package", false, "version 0.8.0"), "names no version"},
        {"two versions", files.sign("package", false, "version:0.8.0\tversion:9.9.9"), "more than one version"},
        {"a version written in after signing", hand_changed, "trusted comment does not match"},
    };
    for (const auto& c : cases) {
        // Manifest 0.8.0 and running 0.7.3 would pass on version grounds alone, so each refusal
        // here must come from the signature.
        auto checked = check_signed_version(c.signature, "0.8.0", "0.7.3", key);
        ASSERT_FALSE(checked) << c.name;
        EXPECT_NE(checked.error().find(c.error), std::string::npos) << c.name << ": " << checked.error();
    }
    // The version of a comment that minisign signed with a version field is read as it stands.
    auto read = signed_version(files.sign("package", true, "file:p\tversion:0.8.0"), key);
    // The version field comes after another field and is signed with the legacy algorithm, yet it
    // still reads as 0.8.0.
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "0.8.0");
}

}  // namespace
}  // namespace shell
