/*
 * Seals bytes with the Windows data protection API under the current user and opens them again.
 * protect_for_user returns the sealed blob as bytes in a string. open_for_user returns the plain
 * bytes, or nothing on any failure, and wipes the system's buffer before freeing it.
 */
#include "shell/platform/user_data_protection.h"

#include <windows.h>
#include <wincrypt.h>

#include <limits>

#include "wide_text.h"

namespace shell {
namespace {

// DATA_BLOB takes a mutable pointer; neither call writes through it.
DATA_BLOB blob_over(std::string_view bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// DATA_BLOB lengths are DWORD, so a longer view would be cut short by the cast.
bool fits_a_blob(std::string_view bytes) { return bytes.size() <= std::numeric_limits<DWORD>::max(); }

}  // namespace

std::expected<std::string, std::string> protect_for_user(std::string_view plain) {
    if (!fits_a_blob(plain)) return std::unexpected(windows::system_error_text(ERROR_INVALID_PARAMETER));
    DATA_BLOB in = blob_over(plain);
    DATA_BLOB out{};
    // No entropy, description or prompt is used. UI_FORBIDDEN makes a call that would need a
    // prompt fail instead.
    if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::unexpected(windows::last_error_text());
    }
    // The output buffer belongs to the system and is freed with LocalFree once it is copied.
    std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
    ::LocalFree(out.pbData);
    return sealed;
}

std::optional<std::string> open_for_user(std::string_view protected_bytes) {
    // Empty input is refused before the system is asked.
    if (protected_bytes.empty() || !fits_a_blob(protected_bytes)) return std::nullopt;
    DATA_BLOB in = blob_over(protected_bytes);
    DATA_BLOB out{};
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // The system's copy of the secret goes before its memory is handed back.
    ::SecureZeroMemory(out.pbData, out.cbData);
    ::LocalFree(out.pbData);
    return plain;
}

}  // namespace shell
