#include "soup_library.h"

#include <dlfcn.h>

#include <optional>
#include <type_traits>

namespace shell {
namespace {

constexpr char kSoup[] = "libsoup-3.0.so.0";

std::optional<SoupLibrary> load() {
    // Never closed: the web engine keeps it mapped anyway, and GLib types cannot be unloaded.
    void* handle = ::dlopen(kSoup, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::nullopt;
    SoupLibrary soup{};
    bool complete = true;
    // Looked up through the handle, so the GIO and GObject functions come from libsoup's own
    // dependencies.
    auto find = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(handle, name));
        complete = complete && slot;
    };
#define GLIMRA_SOUP_FIND(name) find(soup.name, #name);
    GLIMRA_SOUP_FUNCTIONS(GLIMRA_SOUP_FIND)
#undef GLIMRA_SOUP_FIND
    if (!complete) return std::nullopt;
    return soup;
}

}  // namespace

const SoupLibrary* soup_library() {
    static const std::optional<SoupLibrary> loaded = load();
    return loaded ? &*loaded : nullptr;
}

}  // namespace shell
