/*
 * Tests the parsing and verification of minisign signatures and public keys against what the
 * minisign program itself writes and accepts. Helpers build the public-key setting and damage
 * chosen characters or whole lines of a signature file. Each damaged pair of signature and package
 * goes both to verify_minisign and to minisign's own verification, and the two verdicts must
 * agree. The key tests feed malformed settings and check which error text comes back.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>

#include "minisign_signature.h"
#include "signature_fixture.h"

namespace shell::testing {

// Encodes the whole public-key file, comment line included, as padded standard base64.
// sodium_base64_encoded_len counts room for a terminating NUL, which pop_back then removes from
// the string.
std::string key_setting(const std::string& public_key_file) {
    const std::string file = read_text(public_key_file);
    std::string out(sodium_base64_encoded_len(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

}  // namespace shell::testing

namespace shell {
namespace {

using testing::bytes_of;
using testing::SignedFiles;

// Parses the development key. A failure is reported and an empty key is returned, so later checks
// fail instead of stopping the test.
MinisignPublicKey dev_key() {
    auto key = parse_minisign_public_key(testing::key_setting(DEV_PUBLIC_KEY));
    EXPECT_TRUE(key) << key.error();
    return key.value_or(MinisignPublicKey{});
}

// Flips one bit of the character at `at` of line `line`, keeping it base64 where it was.
std::string flip_in_line(const std::string& file, int line, std::size_t at) {
    // Lines count from zero: 0 is the untrusted comment, 1 the signature line, 2 the trusted
    // comment and 3 the global signature. The loop steps past that many newlines.
    std::size_t start = 0;
    for (int i = 0; i < line; ++i) start = file.find('\n', start) + 1;
    std::string out = file;
    char& c = out[start + at];
    // An 'A' becomes 'B' and any other character becomes 'A', so the character always differs from
    // before and the line keeps its length.
    c = c == 'A' ? 'B' : 'A';
    return out;
}

// Replaces the whole text of one zero-based line and keeps its newline. The line must be followed
// by a newline, because a find that returns npos would make substr throw.
std::string replace_line(const std::string& file, int line, const std::string& text) {
    std::size_t start = 0;
    for (int i = 0; i < line; ++i) start = file.find('\n', start) + 1;
    std::size_t end = file.find('\n', start);
    return file.substr(0, start) + text + file.substr(end);
}

// A header line, 4096 bytes of 0x7f and a tail. Offset 100, which one case flips, falls inside the
// repeated run.
const std::string kPackage = std::string("GLIMRA update package\n") + std::string(4096, '\x7f') + "end";

TEST(MinisignVerify, AcceptsBothAlgorithmsAsMinisignSignsThem) {
    SignedFiles files;
    for (bool legacy : {false, true}) {
        // The same trusted comment is used for both algorithms. parsed->prehashed must be the
        // opposite of legacy, and the same bytes must verify either way.
        const std::string signature = files.sign(kPackage, legacy, "version 0.7.4");
        auto parsed = parse_minisign_signature(signature);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->prehashed, !legacy);
        EXPECT_EQ(parsed->trusted_comment, "version 0.7.4");
        auto verified = verify_minisign(bytes_of(kPackage), signature, dev_key());
        EXPECT_TRUE(verified) << (legacy ? "legacy: " : "prehashed: ") << verified.error();
    }
}

// One way to spoil a signature, a package or both, together with the text the resulting error must
// contain.
struct Spoiled {
    const char* name;
    std::function<std::string(const std::string& signature)> signature;
    std::function<std::string(const std::string& package)> package;
    const char* error;  // empty: still verifies
};

TEST(MinisignVerify, RefusesEveryChangeButTheUntrustedComment) {
    SignedFiles files;
    // Built once before the cases, in a scratch folder of its own that is removed when the lambda
    // returns. Only the signature text leaves the lambda.
    const std::string other_key_signature = [] {
        // A key of another maker with the development key's id written in.
        SignedFiles other;
        const auto key = other.root() / "other.key";
        const auto pub = other.root() / "other.pub";
        // -G makes a new key pair, and -W makes it without a password, so the command needs no
        // input.
        std::string make = std::string(MINISIGN_PROGRAM) + " -G -W -s '" + key.string() + "' -p '" + pub.string() +
                           "' >/dev/null";
        EXPECT_EQ(std::system(make.c_str()), 0);
        const auto file = other.root() / "p";
        testing::write_bytes(file, kPackage);
        std::string sign = std::string(MINISIGN_PROGRAM) + " -S -q -s '" + key.string() + "' -m '" + file.string() + "'";
        EXPECT_EQ(std::system(sign.c_str()), 0);
        return testing::read_text(file.string() + ".minisig");
    }();
    // Returns its input unchanged, for cases that spoil only the other half of the pair.
    auto same = [](const std::string& s) { return s; };
    // On the signature line, base64 character 0 lies in the two-byte algorithm name, character 4
    // lies in the key id and character 40 lies in the signature proper. That is why those flips
    // give "algorithm", "not the update key" and "does not match" respectively.
    const std::vector<Spoiled> cases = {
        {"a flipped byte in the package", same, [](std::string p) { p[100] ^= 1; return p; },
         "does not match its signature"},
        {"a byte more in the package", same, [](std::string p) { return p + "x"; }, "does not match its signature"},
        {"a flipped byte in the signature", [](const std::string& s) { return flip_in_line(s, 1, 40); }, same,
         "does not match its signature"},
        {"a changed trusted comment", [](const std::string& s) { return replace_line(s, 2, "trusted comment: version 9.9.9"); },
         same, "trusted comment does not match"},
        {"a flipped byte in the global signature", [](const std::string& s) { return flip_in_line(s, 3, 20); }, same,
         "trusted comment does not match"},
        {"another key id", [](const std::string& s) { return flip_in_line(s, 1, 4); }, same, "not the update key"},
        {"another key", [&](const std::string&) { return other_key_signature; }, same, "not the update key"},
        {"a truncated file", [](const std::string& s) { return s.substr(0, s.find("trusted comment")); }, same,
         "incomplete"},
        {"a truncated signature line", [](const std::string& s) { return replace_line(s, 1, "RUQ="); }, same,
         "wrong length"},
        {"an unknown algorithm", [](const std::string& s) { return flip_in_line(s, 1, 0); }, same, "algorithm"},
        {"no signature at all", [](const std::string&) { return std::string(); }, same, "incomplete"},
        {"an empty signature line", [](const std::string& s) { return replace_line(s, 1, ""); }, same, "wrong length"},
        {"an empty global signature", [](const std::string& s) { return replace_line(s, 3, ""); }, same,
         "global signature has the wrong length"},
        {"a changed untrusted comment", [](const std::string& s) { return replace_line(s, 0, "untrusted comment: hello"); },
         same, ""},
    };
    // Signed once after the cases are built. Every case spoils its own copy of this text.
    const std::string signature = files.sign(kPackage, false, "version 0.7.4");
    for (const auto& c : cases) {
        const std::string spoiled_signature = c.signature(signature);
        const std::string spoiled_package = c.package(kPackage);
        auto verified = verify_minisign(bytes_of(spoiled_package), spoiled_signature, dev_key());
        // An empty expected error means the spoiled pair must still verify. Only the
        // untrusted-comment case does, because that line is not covered by any signature.
        const bool expected_ok = std::string(c.error).empty();
        EXPECT_EQ(verified.has_value(), expected_ok) << c.name;
        if (!verified) {
            // Errors are matched as substrings, so each case names only a distinctive part of the
            // message.
            EXPECT_NE(verified.error().find(c.error), std::string::npos) << c.name << ": " << verified.error();
        }
        // minisign agrees with every verdict.
        EXPECT_EQ(files.minisign_accepts(spoiled_package, spoiled_signature), expected_ok) << c.name;
    }
}

// Encodes an arbitrary text the same way key_setting encodes a file, using libsodium's macro form
// of the length. It builds settings and key lines with chosen contents.
std::string base64_of(const std::string& text) {
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating zero
    return out;
}

TEST(MinisignKey, RefusesWhatIsNoKey) {
    struct Case {
        std::string name, setting, error;
    };
    // The short key line holds "Ed" and 39 bytes, which is 41 bytes and one below the 2 + 8 + 32
    // of an Ed25519 minisign key. The blank case has only "\r" on the key line, which must not
    // count as key data.
    const std::vector<Case> cases = {
        {"an empty setting", "", "no comment line"},
        {"an empty key line", base64_of("untrusted comment: minisign public key\n"), "not an Ed25519 minisign key"},
        {"a key line of blanks", base64_of("untrusted comment: minisign public key\n\r\n"), "not an Ed25519 minisign key"},
        {"not base64", "@@@@", "not base64"},
        {"a key line one byte short", base64_of("untrusted comment: k\n" + base64_of("Ed" + std::string(39, 'k'))),
         "not an Ed25519 minisign key"},
    };
    for (const auto& c : cases) {
        auto key = parse_minisign_public_key(c.setting);
        // ASSERT stops the test at the first setting that is wrongly accepted, so error() is never
        // read from a value.
        ASSERT_FALSE(key) << c.name;
        EXPECT_NE(key.error().find(c.error), std::string::npos) << c.name << ": " << key.error();
    }
    // The real development key must still be accepted, which shows the refusals above are not the
    // work of a parser that refuses everything.
    EXPECT_TRUE(parse_minisign_public_key(testing::key_setting(DEV_PUBLIC_KEY))) << "the development key reads";
}

}  // namespace
}  // namespace shell
