/*
 * Opens a shared library with dlopen, its symbols kept local to it and bound lazily or at once,
 * and finds symbols in the handle it holds; each failure comes back as text naming the library.
 */
#include "shell/platform/loaded_library.h"

#include <dlfcn.h>

namespace shell {

std::expected<LoadedLibrary, std::string> LoadedLibrary::open(const std::string& name, Binding binding) {
    void* handle = ::dlopen(name.c_str(), (binding == Binding::Lazy ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        // dlerror may give null, and then the text says unknown error.
        return std::unexpected("cannot load " + name + ": " + (error ? error : "unknown error"));
    }
    return LoadedLibrary(handle, name);
}

std::expected<void*, std::string> LoadedLibrary::address(const char* symbol) const {
    void* found = ::dlsym(handle_, symbol);
    if (!found) return std::unexpected(name_ + " has no " + symbol);
    return found;
}

}  // namespace shell
