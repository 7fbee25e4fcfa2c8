/*
 * Finds the running program's path by reading the /proc/self/exe link once, and splits it at its
 * last slash into a folder and a name.
 */
#include "shell/platform/program_file.h"

#include <unistd.h>

#include <climits>
#include <cstddef>

namespace shell {

const std::string& program_file() {
    // Read once: after an update has moved the tree, /proc/self/exe names the old place.
    static const std::string path = [] {
        char buffer[PATH_MAX];
        ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        // A failed or empty read gives an empty path, so the folder is "." and the name is empty.
        return length <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
    }();
    return path;
}

std::string program_folder() {
    const std::string& path = program_file();
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string program_name() {
    const std::string& path = program_file();
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace shell
