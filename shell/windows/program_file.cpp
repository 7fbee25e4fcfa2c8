/*
 * Gives the running program's full path, read once and cached, and splits it into folder and name
 * at the last slash or backslash.
 */
#include "shell/platform/program_file.h"

#include <windows.h>

#include "wide_text.h"

namespace shell {

const std::string& program_file() {
    // Read once, like the other platform's: an update may move the tree later.
    static const std::string path = [] {
        std::wstring buffer(MAX_PATH, L'\0');
        for (;;) {
            // A length equal to the buffer size means the path may have been cut, so the buffer
            // doubles (260, 520, ...) and the read repeats. Zero is a failure, and the cached path
            // is then empty.
            const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
            if (length == 0) return std::string();
            if (length < buffer.size()) return windows::to_utf8(std::wstring_view(buffer.data(), length));
            buffer.resize(buffer.size() * 2);
        }
    }();
    return path;
}

std::string program_folder() {
    const std::string& path = program_file();
    auto separator = path.find_last_of("\\/");
    // With no separator, as for the empty path, the folder is "." and the name is the whole path.
    return separator == std::string::npos ? "." : path.substr(0, separator);
}

std::string program_name() {
    const std::string& path = program_file();
    auto separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace shell
