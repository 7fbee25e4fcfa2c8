#pragma once
// A system library opened at run time, for facilities the program can do without: it costs
// nothing at start-up, and a library that is missing is an error value, not a failed start.
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>

namespace shell {

class LoadedLibrary {
public:
    enum class Binding {
        Now,   // every function is bound at load: a missing one fails the load
        Lazy,  // functions are bound at first call, as at exec (large modules load faster)
    };

    // Opens the library; it stays loaded for the life of the process. On Windows a bare file
    // name is looked up in the system folder only, and a path is taken as it is.
    static std::expected<LoadedLibrary, std::string> open(const std::string& name,
                                                          Binding binding = Binding::Now);

    // The address of the library's export of that name.
    std::expected<void*, std::string> address(const char* symbol) const;

#ifdef _WIN32
    // A Windows library may export a function by ordinal alone, with no name.
    struct Ordinal {
        std::uint16_t value;
    };
    std::expected<void*, std::string> address(Ordinal ordinal) const;
#endif

    // Points function at the library's function of that name (or, on Windows, ordinal).
    template <class F, class Key>
    std::expected<void, std::string> bind(F*& function, Key key) const {
        auto found = address(key);
        if (!found) return std::unexpected(found.error());
        function = reinterpret_cast<F*>(*found);
        return {};
    }

    // The first error of a list of binds, or success when every function was found.
    static std::expected<void, std::string> all(
        std::initializer_list<std::expected<void, std::string>> binds) {
        for (const auto& bound : binds)
            if (!bound) return bound;
        return {};
    }

    const std::string& name() const { return name_; }
    void* handle() const { return handle_; }

private:
    LoadedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}

    void* handle_;
    std::string name_;
};

}  // namespace shell
