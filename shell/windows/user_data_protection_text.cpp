/*
 * Turns a token into storable text and back. protect_token seals it with protect_for_user, writes
 * base64 on one line and puts kUserProtectedPrefix in front. open_token strips the prefix, decodes
 * the text and unseals it. Stored text without the prefix is returned as it stands, so tokens kept
 * unprotected still open.
 */
#include <windows.h>
#include <wincrypt.h>

#include <limits>

#include "shell/platform/user_data_protection.h"

namespace shell {
namespace {

constexpr DWORD kBase64OneLine = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;

std::optional<std::string> base64_of(std::string_view bytes) {
    // Base64 writes four characters for every three bytes, so capping the input at half the DWORD
    // range keeps the output length within a DWORD. Empty input gives nothing.
    if (bytes.empty() || bytes.size() > std::numeric_limits<DWORD>::max() / 2) return std::nullopt;
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    const auto length = static_cast<DWORD>(bytes.size());
    DWORD size = 0;  // with the terminating zero
    // The first call passes no buffer and only learns the size.
    if (!::CryptBinaryToStringA(data, length, kBase64OneLine, nullptr, &size) || size == 0) return std::nullopt;
    // For example, 3 bytes encode to 4 characters, so size is 5 here.
    std::string text(size, '\0');
    if (!::CryptBinaryToStringA(data, length, kBase64OneLine, text.data(), &size)) return std::nullopt;
    text.resize(size);  // now without the zero
    return text;
}

std::optional<std::string> bytes_of(std::string_view text) {
    // A length of zero would mean "up to the first zero byte".
    if (text.empty() || text.size() > std::numeric_limits<DWORD>::max()) return std::nullopt;
    const auto length = static_cast<DWORD>(text.size());
    DWORD size = 0;
    // The same two-call pattern: the first call gives the buffer size, and the second writes the
    // bytes and sets the exact count.
    if (!::CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    if (!::CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(bytes.data()),
                                &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    bytes.resize(size);
    // The decoder passes over line breaks and other noise; only the exact form written counts.
    if (base64_of(bytes) != text) return std::nullopt;
    return bytes;
}

}  // namespace

bool is_protected_token(std::string_view stored) { return stored.starts_with(kUserProtectedPrefix); }

std::expected<std::string, std::string> protect_token(std::string_view token) {
    auto sealed = protect_for_user(token);
    if (!sealed) return std::unexpected(sealed.error());
    auto text = base64_of(*sealed);
    if (!text) return std::unexpected(std::string("The protected token cannot be written as text"));
    return std::string(kUserProtectedPrefix) + *text;
}

std::optional<std::string> open_token(std::string_view stored) {
    // Only a prefixed value that fails to decode or unseal gives nothing. Unprefixed text always
    // comes back unchanged.
    if (!is_protected_token(stored)) return std::string(stored);
    stored.remove_prefix(kUserProtectedPrefix.size());
    const auto sealed = bytes_of(stored);
    if (!sealed) return std::nullopt;
    return open_for_user(*sealed);
}

}  // namespace shell
