#include "shell/platform/loaded_library.h"

#include <windows.h>

#include "wide_text.h"

namespace shell {

std::expected<LoadedLibrary, std::string> LoadedLibrary::open(const std::string& name, Binding) {
    // The loader binds imports at load on Windows; lazy binding has no counterpart. A bare
    // file name comes from the system folder only: the program's folder or the current one
    // may hold a file of that name that anyone could have put there.
    const bool bare = name.find_first_of("\\/:") == std::string::npos;
    HMODULE module = ::LoadLibraryExW(windows::to_wide(name).c_str(), nullptr,
                                      bare ? LOAD_LIBRARY_SEARCH_SYSTEM32 : LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return std::unexpected("cannot load " + name + ": " + windows::last_error_text());
    return LoadedLibrary(module, name);
}

std::expected<void*, std::string> LoadedLibrary::address(const char* symbol) const {
    FARPROC found = ::GetProcAddress(static_cast<HMODULE>(handle_), symbol);
    if (!found) return std::unexpected(name_ + " has no " + symbol);
    return reinterpret_cast<void*>(found);
}

std::expected<void*, std::string> LoadedLibrary::address(Ordinal ordinal) const {
    FARPROC found = ::GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(ordinal.value));
    if (!found) return std::unexpected(name_ + " has no export with ordinal " + std::to_string(ordinal.value));
    return reinterpret_cast<void*>(found);
}

}  // namespace shell
