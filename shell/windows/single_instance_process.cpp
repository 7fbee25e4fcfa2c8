/*
 * Reads this process's current folder and its command line and hands both back as UTF-8.
 */
#include "single_instance_process.h"

#include <windows.h>
#include <shellapi.h>

#include "wide_text.h"

namespace shell::windows {

std::string current_working_folder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // A length of zero is a failure and gives the empty text.
        const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return {};
        // Too small: the length asked for counts the terminating NUL.
        if (length < buffer.size()) return to_utf8(std::wstring_view(buffer.data(), length));
        // One resize is normally enough. If the folder grows between the two calls, the loop
        // simply asks again.
        buffer.resize(length);
    }
}

std::vector<std::string> current_command_line() {
    int count = 0;
    LPWSTR* split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (split == nullptr) return {};
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(to_utf8(split[i]));
    ::LocalFree(split);
    return arguments;
}

}  // namespace shell::windows
