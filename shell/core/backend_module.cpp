#include "shell/backend_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstddef>

namespace shell {

std::expected<std::unique_ptr<Backend>, std::string> load_backend_module(const std::string& path) {
    // Lazy binding, as at exec: binding every function of the web engine and its libraries
    // up front would double the time the module takes to load.
    void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        const char* error = ::dlerror();
        return std::unexpected(std::string("cannot load ") + path + ": " + (error ? error : "unknown error"));
    }
    using Entry = Backend* (*)(char*, std::size_t);
    auto entry = reinterpret_cast<Entry>(::dlsym(module, kBackendEntry));
    if (!entry) return std::unexpected(path + " has no " + kBackendEntry);
    char error[1024] = "";
    Backend* backend = entry(error, sizeof(error));
    if (!backend) return std::unexpected(error[0] ? std::string(error) : path + " made no backend");
    return std::unique_ptr<Backend>(backend);
}

const std::string& program_file() {
    // Read once: after an update has moved the tree, /proc/self/exe names the old place.
    static const std::string path = [] {
        char buffer[PATH_MAX];
        ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        return length <= 0 ? std::string() : std::string(buffer, static_cast<size_t>(length));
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
