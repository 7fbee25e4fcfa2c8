#pragma once
// A shared library loaded the first time one of its functions is called, for libraries that
// only later work needs: a start that never calls one never loads it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace shell {

// The library's handle, or null when it cannot be loaded; loaded once.
template <const char* const* Name>
void* on_demand_library() {
    static void* const handle = ::dlopen(*Name, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// The library's own function with the declared one's name and type. A missing library or
// function is fatal: callers check the library with on_demand_library first where a
// failure has an answer.
template <const char* const* Name, auto Declared>
auto on_demand_function(const char* function) {
    using Function = decltype(Declared);
    static const Function found = [function] {
        void* library = on_demand_library<Name>();
        return library ? reinterpret_cast<Function>(::dlsym(library, function)) : nullptr;
    }();
    if (!found) {
        std::fprintf(stderr, "cannot load %s from %s\n", function, *Name);
        std::abort();
    }
    return found;
}

}  // namespace shell
