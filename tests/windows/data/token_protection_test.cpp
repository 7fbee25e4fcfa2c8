/*
 * Checks how session tokens are stored with the system's per-user data protection: protect_token
 * seals the bytes and writes them as kUserProtectedPrefix followed by one line of base64, and
 * open_token reverses it. Texts without the prefix pass through as plain tokens. A prefixed text
 * that is not exactly the written form gives no token, and so does a damaged or shortened blob or
 * one sealed with other entropy. protected_text_of rebuilds the stored text from raw bytes, so the
 * tests can hand open_token blobs of their own making.
 */
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <string>

#include "shell/platform/user_data_protection.h"

namespace {

using shell::open_token;
using shell::protect_token;

constexpr std::string_view kToken = "session-token-0123456789abcdef";

// CryptBinaryToStringA is called first without a buffer to learn the size, which counts the
// terminating null, then again to fill it; the second call reports the length without the null, so
// resize drops it.
std::string protected_text_of(std::string_view bytes) {
    DWORD size = 0;
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    ::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &size);
    std::string text(size, '\0');
    ::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, text.data(), &size);
    text.resize(size);
    return std::string(shell::kUserProtectedPrefix) + text;
}

TEST(TokenProtection, RoundTripsEveryKindOfToken) {
    // Cases: an empty token, multi-byte UTF-8, an embedded NUL kept by the explicit length of 10,
    // and one over 64 KiB.
    const std::string cases[] = {
        std::string(kToken),
        "",
        "Jöran—トークン—😀",
        std::string("nul\0inside", 10),
        std::string(64 * 1024, 'x') + "end",
    };
    for (const auto& token : cases) {
        SCOPED_TRACE(token.substr(0, 40));
        const auto stored = protect_token(token);
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_TRUE(stored->starts_with("dpapi1:"));
        // Position 7 is just past the "dpapi1:" prefix.
        EXPECT_EQ(stored->find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", 7),
                  std::string::npos)
            << "one line of base64 after the prefix";
        // Only tokens longer than 8 bytes are checked for their first 8 bytes appearing in the
        // stored text.
        if (token.size() > 8) {
            EXPECT_EQ(stored->find(token.substr(0, 8)), std::string::npos);
        }
        EXPECT_EQ(open_token(*stored), token);
    }
}

TEST(TokenProtection, TheStoredBytesAreTheSystemsProtectedBlob) {
    const auto stored = protect_token(kToken);
    ASSERT_TRUE(stored);
    // The raw blob written through protected_text_of must open, so the stored text is this blob in
    // base64.
    const auto sealed = shell::protect_for_user(kToken);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(shell::open_for_user(*sealed), kToken);
    EXPECT_EQ(open_token(protected_text_of(*sealed)), kToken) << "a blob written as this text opens";

    DATA_BLOB in{static_cast<DWORD>(sealed->size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed->data()))};
    DATA_BLOB out{};
    // Opening with no entropy shows protect_for_user seals without any entropy of its own.
    ASSERT_TRUE(::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.pbData), out.cbData), kToken);
    ::LocalFree(out.pbData);
}

// Wine's blob carries its version and provider first and the salt, the cipher text and its
// hash last; it checks those, but passes over the header fields between them and over bytes
// added at the end.
TEST(TokenProtection, ADamagedBlobIsRefused) {
    const auto sealed = shell::protect_for_user(kToken);
    ASSERT_TRUE(sealed);
    // Longer than the 24-byte head and the 48-byte tail flipped below, so the two ranges do not
    // overlap.
    ASSERT_GT(sealed->size(), 24u + 48u);
    auto refused_with_byte_flipped = [&](std::size_t offset) {
        std::string damaged = *sealed;
        damaged[offset] ^= 0x01;
        return !shell::open_for_user(damaged) && !open_token(protected_text_of(damaged));
    };
    for (std::size_t offset = 0; offset < 24; ++offset)
        EXPECT_TRUE(refused_with_byte_flipped(offset)) << "offset " << offset;
    for (std::size_t offset = sealed->size() - 48; offset < sealed->size(); ++offset)
        EXPECT_TRUE(refused_with_byte_flipped(offset)) << "offset " << offset;

    // Every cut falls within the checked 48-byte tail.
    for (std::size_t cut : {1u, 4u, 20u, 47u}) {
        const auto shorter = sealed->substr(0, sealed->size() - cut);
        EXPECT_FALSE(open_token(protected_text_of(shorter))) << "cut by " << cut;
    }
}

TEST(TokenProtection, ABlobSealedWithOtherEntropyIsRefused) {
    std::string token(kToken);
    DATA_BLOB in{static_cast<DWORD>(token.size()), reinterpret_cast<BYTE*>(token.data())};
    char salt[] = "other-entropy";
    // sizeof counts the trailing null, so the entropy is the 13 characters plus one zero byte.
    DATA_BLOB entropy{sizeof salt, reinterpret_cast<BYTE*>(salt)};
    DATA_BLOB sealed{};
    ASSERT_TRUE(::CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed));
    const std::string bytes(reinterpret_cast<char*>(sealed.pbData), sealed.cbData);
    ::LocalFree(sealed.pbData);

    EXPECT_EQ(open_token(protected_text_of(bytes)), std::nullopt);

    DATA_BLOB out{};
    DATA_BLOB again{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
    // Opening with the same entropy succeeds, so open_token's refusal comes from the entropy
    // alone.
    ASSERT_TRUE(::CryptUnprotectData(&again, nullptr, &entropy, nullptr, nullptr, 0, &out)) << "the blob itself is sound";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.pbData), out.cbData), kToken);
    ::LocalFree(out.pbData);
}

TEST(TokenProtection, ATextWithoutThePrefixIsAPlainToken) {
    // The prefix must match exactly at the start: without its colon, in capitals, after a space or
    // under another scheme, the text is a plain token returned as is.
    for (std::string_view plain : {"plain-token", "", "dpapi1", "DPAPI1:AAAA", " dpapi1:AAAA", "sbox1:AAAA"}) {
        EXPECT_FALSE(shell::is_protected_token(plain)) << plain;
        EXPECT_EQ(open_token(plain), plain);
    }
}

TEST(TokenProtection, APrefixedTextThatIsNotTheWrittenFormGivesNone) {
    const auto stored = *protect_token(kToken);
    const std::string body = stored.substr(7);
    // Each case departs from the written form: an empty or non-base64 body, base64 that is no
    // blob, line breaks, a character too few, extra padding, a leading NUL.
    const std::string cases[] = {
        "dpapi1:",
        "dpapi1:!!!!",
        "dpapi1:not base64 at all",
        "dpapi1:QUJD",                                          // base64, but no blob
        "dpapi1:" + body.substr(0, 40) + "\r\n" + body.substr(40),  // the decoder would pass over the break
        "dpapi1:" + body + "\n",
        "dpapi1:" + body.substr(0, body.size() - 1),
        "dpapi1:" + body + "====",
        "dpapi1:" + std::string("\0", 1) + body,
    };
    for (const auto& text : cases) EXPECT_EQ(open_token(text), std::nullopt) << text;
    // The untouched text still opens, so each refusal above comes from its change alone.
    EXPECT_EQ(open_token(stored), kToken);
}

}  // namespace
