/*
 * Gathers what a later start sends to the first instance: the working folder from getcwd and the
 * arguments from /proc/self/cmdline. Each comes back empty when it cannot be read.
 */
#include "single_instance_process.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace shell::single_instance_detail {

std::string current_working_folder() {
    std::string buffer(4096, '\0');
    while (true) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(buffer.find('\0'));
            return buffer;
        }
        // The buffer starts at 4096 bytes and doubles on ERANGE up to 1 MiB. Any other failure
        // gives an empty string.
        if (errno != ERANGE || buffer.size() >= (std::size_t{1} << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> current_command_line() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    if (!file) return {};
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    // Every argument, the last one included, ends with a NUL.
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\0', start);
        // A last argument without its NUL is still kept, so "a\0b" gives "a" and "b".
        if (end == std::string::npos) end = text.size();
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

}  // namespace shell::single_instance_detail
