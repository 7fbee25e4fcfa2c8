#pragma once
// A system library opened at run time, for facilities the program can do without: it costs
// nothing at start-up, and a library that is missing is an error value, not a failed start.
#include <dlfcn.h>

#include <expected>
#include <initializer_list>
#include <string>

namespace shell {

class LoadedLibrary {
public:
    // Opens the library by its file name; it stays loaded for the life of the process.
    static std::expected<LoadedLibrary, std::string> open(const std::string& name) {
        void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = ::dlerror();
            return std::unexpected("cannot load " + name + ": " + (error ? error : "unknown error"));
        }
        return LoadedLibrary(handle, name);
    }

    // Points function at the library's function of that name.
    template <class F>
    std::expected<void, std::string> bind(F*& function, const char* symbol) const {
        void* found = ::dlsym(handle_, symbol);
        if (!found) return std::unexpected(name_ + " has no " + symbol);
        function = reinterpret_cast<F*>(found);
        return {};
    }

    // The first error of a list of binds, or success when every function was found.
    static std::expected<void, std::string> all(
        std::initializer_list<std::expected<void, std::string>> binds) {
        for (const auto& bound : binds)
            if (!bound) return bound;
        return {};
    }

private:
    LoadedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}

    void* handle_;
    std::string name_;
};

}  // namespace shell
