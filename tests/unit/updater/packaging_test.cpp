/*
 * These tests run the packaging tool as a shell command against a small tree. The tree holds a
 * program script, an extension file and a relative symlink. The tool must write a signed tar.gz
 * named by version and platform, its minisig file and a latest.json. It must refuse a wrong key
 * password, a plain http address, and any version that differs from what the tree's program
 * reports. Each package is then checked independently by minisign, by the manifest reader and by
 * install_package_tree.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/platform/tree_install.h"
#include "signature_fixture.h"
#include "update_manifest.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// A program whose tree check reports the version 0.8.0.
const std::string kProgram = "#!/bin/sh\n# program\n[ \"$SHELL_TREE_CHECK\" = 1 ] && echo 0.8.0\n";

// An installed tree in miniature, packed by the tool and checked by minisign and the updater.
class Packaging : public ::testing::Test {
protected:
    void SetUp() override {
        tree_ = files_.root() / "tree";
        fs::create_directories(tree_ / "webext");
        set_program(kProgram);
        std::ofstream(tree_ / "webext/libshell_webext.so") << "extension";
        // The link is relative, so the install test can check that it arrives as the same link and
        // not as a copy.
        fs::create_symlink("webext/libshell_webext.so", tree_ / "extension-link");
    }
    // The old file is removed first, so each program starts fresh. The owner_all permission makes
    // it executable, because the tool runs it to learn the version.
    void set_program(const std::string& text) {
        fs::remove(tree_ / "glimra");
        std::ofstream(tree_ / "glimra") << text;
        fs::permissions(tree_ / "glimra", fs::perms::owner_all);
    }
    // The result is the raw std::system status, so only 0 means success. An empty version leaves
    // the --version flag out.
    int pack(const std::string& key, const std::string& out, const std::string& url, const std::string& input = "",
             const std::string& version = "0.8.0") {
        std::string command = std::string(PACKAGER) + " --tree '" + tree_.string() + "'" +
                              (version.empty() ? "" : " --version '" + version + "'") + " --secret-key '" + key +
                              "' --url '" + url + "' --out '" + out + "' --platform linux-x86_64 >/dev/null 2>&1";
        // Input is piped in through printf to answer a password prompt, where the escaped \n
        // becomes a newline. Without input, stdin is /dev/null, so any prompt reads end of file
        // instead of waiting.
        command = input.empty() ? command + " </dev/null" : "printf '" + input + "' | " + command;
        return std::system(command.c_str());
    }

    testing::SignedFiles files_;
    fs::path tree_;
};

TEST_F(Packaging, MakesAPackageMinisignAcceptsAndTheUpdaterInstalls) {
    const fs::path out = files_.root() / "out";
    ASSERT_EQ(pack(DEV_SECRET_KEY, out.string(), "https://launcher.glimra.test/p/glimra-0.8.0.tar.gz"), 0);
    const fs::path package = out / "glimra-0.8.0-linux-x86_64.tar.gz";
    // Running minisign itself shows the signature is valid for minisign, not just for the
    // updater's own reader.
    std::string oracle = std::string(MINISIGN_PROGRAM) + " -V -q -p '" + DEV_PUBLIC_KEY + "' -m '" + package.string() + "'";
    EXPECT_EQ(std::system(oracle.c_str()), 0) << "minisign refuses the tool's signature";

    auto offer = read_update_manifest(read_text(out / "latest.json"), "0.7.3", "linux-x86_64");
    ASSERT_TRUE(offer && *offer) << (offer ? "no offer" : offer.error());
    EXPECT_EQ((*offer)->version, "0.8.0");
    EXPECT_EQ((*offer)->url, "https://launcher.glimra.test/p/glimra-0.8.0.tar.gz");
    // The manifest's signature field must be the full contents of the minisig file, as written
    // beside the package.
    EXPECT_EQ((*offer)->signature, read_text(package.string() + ".minisig"));

    const fs::path installed = files_.root() / "prefix/lib/glimra";
    fs::create_directories(installed);
    std::ofstream(installed / kInstalledTreeMark) << "installed";
    const std::string bytes = read_text(package);
    auto done = install_package_tree(testing::bytes_of(bytes), installed, "glimra");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_text(installed / "glimra"), kProgram);
    // Reading through the link reaches the extension file, and read_symlink shows the target was
    // kept relative.
    EXPECT_EQ(read_text(installed / "extension-link"), "extension");
    EXPECT_EQ(fs::read_symlink(installed / "extension-link"), "webext/libshell_webext.so");
}

TEST_F(Packaging, OpensAPasswordKeyAndRefusesAWrongPasswordOrAPlainAddress) {
    const fs::path key = files_.root() / "locked.key";
    const fs::path pub = files_.root() / "locked.pub";
    // The password is given twice, for minisign's prompt and its confirmation.
    std::string make = "printf 'sesame\\nsesame\\n' | " + std::string(MINISIGN_PROGRAM) + " -G -s '" + key.string() +
                       "' -p '" + pub.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string url = "https://launcher.glimra.test/p.tar.gz";
    // A wrong password must fail without leaving an output folder behind.
    EXPECT_NE(pack(key.string(), (files_.root() / "wrong").string(), url, "open up\\n"), 0);
    EXPECT_FALSE(fs::exists(files_.root() / "wrong"));
    EXPECT_NE(pack(DEV_SECRET_KEY, (files_.root() / "plain").string(), "http://launcher.glimra.test/p.tar.gz"), 0);

    // The right password through the same prompt packs, and minisign verifies the result with the
    // matching public key.
    ASSERT_EQ(pack(key.string(), (files_.root() / "locked").string(), url, "sesame\\n"), 0);
    const fs::path package = files_.root() / "locked/glimra-0.8.0-linux-x86_64.tar.gz";
    std::string oracle = std::string(MINISIGN_PROGRAM) + " -V -q -p '" + pub.string() + "' -m '" + package.string() + "'";
    EXPECT_EQ(std::system(oracle.c_str()), 0);
}

// The package carries the version its program reports, so that no install can loop on it.
TEST_F(Packaging, TakesTheVersionFromTheTreesProgramAndRefusesAnotherOne) {
    struct Case {
        const char* name;
        std::string program;
        std::string version;  // the --version given; empty: none
        bool packs;
    };
    // Only an omitted version or the exact one the program prints will pack. Build metadata counts
    // as a different version, and a failing, unrunnable or non-semantic program is refused.
    const std::vector<Case> cases = {
        {"no --version", kProgram, "", true},
        {"the tree's own version", kProgram, "0.8.0", true},
        {"another version", kProgram, "0.8.1", false},
        {"the same version with other build metadata", kProgram, "0.8.0+b2", false},
        {"a program that fails its check", "#!/bin/sh\necho 0.8.0\nexit 1\n", "", false},
        {"a program that is no program", "program 0.8.0", "0.8.0", false},
        {"a program that names no semantic version", "#!/bin/sh\necho 'eight'\n", "", false},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_program(c.program);
        // Each case gets its own output folder, so a package left by an earlier case cannot
        // satisfy the exists check.
        const fs::path out = files_.root() / ("out-" + std::to_string(run++));
        const int status = pack(DEV_SECRET_KEY, out.string(), "https://launcher.glimra.test/p.tar.gz", "", c.version);
        EXPECT_EQ(status == 0, c.packs);
        // The file name always says 0.8.0, because the tool may only pack the version that the
        // program reports.
        EXPECT_EQ(fs::exists(out / "glimra-0.8.0-linux-x86_64.tar.gz"), c.packs);
        if (!c.packs) {
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        const std::string signature = read_text(out / "glimra-0.8.0-linux-x86_64.tar.gz.minisig");
        // The trusted comment inside the minisig records the version and the file name, separated
        // by tabs, so the signature covers both.
        EXPECT_NE(signature.find("trusted comment: version:0.8.0\tfile:glimra-0.8.0-linux-x86_64.tar.gz\thashed"),
                  std::string::npos);
        EXPECT_NE(read_text(out / "latest.json").find("\"version\": \"0.8.0\""), std::string::npos);
    }
}

}  // namespace
}  // namespace shell
