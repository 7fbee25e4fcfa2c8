/*
 * Converts text between the host's UTF-8 and the UTF-16 that Windows calls take, and turns Windows
 * error codes into UTF-8 messages. Each conversion calls the Windows API twice: first with no
 * buffer, to learn the length, then again to fill a string of exactly that size. The error text
 * comes from the system message table and is passed through to_utf8.
 */
#include "wide_text.h"

#include <windows.h>

#include "shell/platform/single_instance.h"

namespace shell::windows {

std::wstring to_wide(std::string_view utf8) {
    // Made valid first: MultiByteToWideChar drops or rejects ill-formed bytes by version.
    const std::string valid = to_valid_utf8(utf8);
    // Also covers input that is empty after repair; a zero-length call would report failure
    // instead of zero.
    if (valid.empty()) return {};
    // The explicit byte count means no terminator is counted, so the wstring holds just the text.
    // A failed call gives 0, which yields an empty result.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, valid.data(), static_cast<int>(valid.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, valid.data(), static_cast<int>(valid.size()), wide.data(), length);
    return wide;
}

std::string to_utf8(std::wstring_view utf16) {
    // WideCharToMultiByte writes U+FFFD for a lone surrogate.
    if (utf16.empty()) return {};
    // The first call passes no buffer and only measures; 0 on failure leads to an empty string.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), utf8.data(), length, nullptr,
                          nullptr);
    return utf8;
}

std::string system_error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    // ALLOCATE_BUFFER has the system allocate the text and store its pointer in buffer, hence the
    // pointer-to-pointer cast and the LocalFree below. Language 0 lets the system pick its default
    // language order.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length ? to_utf8(std::wstring_view(buffer, length)) : std::string();
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    // When no message exists, or it was all whitespace, code 5 becomes "system error 5".
    return text.empty() ? "system error " + std::to_string(code) : text;
}

// The thread's last-error value can be overwritten by later API calls, so call this straight after
// the failing call.
std::string last_error_text() { return system_error_text(::GetLastError()); }

}  // namespace shell::windows
