#pragma once
// Stand-ins for a system library's functions that load the library the first time one of
// them is called, so that a program linking them instead of the library does not load it at
// exec. Each stand-in has the declared function's name and type and forwards to the real one.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace shell::on_demand {

// The library with this file name, opened on first use; null when it cannot be loaded.
template <const char* Soname>
void* library() {
    static void* const handle = ::dlopen(Soname, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// The library's own function of that name, with the type of Declared (the stand-in itself).
// Callers of a stand-in cannot hear of a missing library, so it is fatal.
template <const char* Soname, auto Declared>
auto function(const char* name) {
    using Function = decltype(Declared);
    static const Function found = [name] {
        void* handle = library<Soname>();
        return handle ? reinterpret_cast<Function>(::dlsym(handle, name)) : nullptr;
    }();
    if (!found) {
        std::fprintf(stderr, "cannot load %s from %s\n", name, Soname);
        std::abort();
    }
    return found;
}

}  // namespace shell::on_demand
