#include "shell/backend_module.h"

#include <cstddef>

#include "shell/platform/loaded_library.h"

namespace shell {

std::expected<std::unique_ptr<Backend>, std::string> load_backend_module(const std::string& path) {
    // Lazy binding, as at exec: binding every function of the web engine and its libraries
    // up front would double the time the module takes to load.
    auto module = LoadedLibrary::open(path, LoadedLibrary::Binding::Lazy);
    if (!module) return std::unexpected(module.error());
    using Entry = Backend*(char*, std::size_t);
    Entry* entry = nullptr;
    if (!module->bind(entry, kBackendEntry)) return std::unexpected(path + " has no " + kBackendEntry);
    char error[1024] = "";
    Backend* backend = entry(error, sizeof(error));
    if (!backend) return std::unexpected(error[0] ? std::string(error) : path + " made no backend");
    return std::unique_ptr<Backend>(backend);
}

}  // namespace shell
