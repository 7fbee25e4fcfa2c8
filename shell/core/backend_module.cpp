#include "shell/backend_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace shell {

std::expected<std::unique_ptr<Backend>, std::string> load_backend_module(const std::string& path) {
    // Lazy binding, as at exec: binding every function of the web engine and its libraries
    // up front would double the time the module takes to load.
    void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        const char* error = ::dlerror();
        return std::unexpected(std::string("cannot load ") + path + ": " + (error ? error : "unknown error"));
    }
    using Entry = Backend* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(module, kBackendEntry));
    if (!entry) return std::unexpected(path + " has no " + kBackendEntry);
    Backend* backend = entry();
    if (!backend) return std::unexpected(path + " made no backend");
    return std::unique_ptr<Backend>(backend);
}

std::string program_folder() {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0) return ".";
    std::string path(buffer, static_cast<size_t>(length));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace shell
