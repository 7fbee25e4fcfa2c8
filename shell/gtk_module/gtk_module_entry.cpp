/*
 * Exports the C entry point that builds the GTK backend, pointing it at the extension folder
 * beside this shared library and copying any failure text into the caller's buffer.
 */
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "shell/backend_module.h"
#include "shell/gtk_backend.h"

namespace {

// The module's own folder: the extension sits beside it, installed or in the build tree.
std::string module_folder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&module_folder), &info) == 0 || !info.dli_fname) return ".";
    std::string path(info.dli_fname);
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) shell::Backend* shell_create_backend(char* error,
                                                                                        std::size_t error_size) {
    auto made = shell::make_gtk_backend(module_folder() + "/" + shell::kExtensionFolder);
    if (made) return made->release();
    if (error && error_size > 0) {
        // Long text is cut to error_size - 1 bytes, and strncpy then writes no NUL, so one is set
        // here.
        std::strncpy(error, made.error().c_str(), error_size - 1);
        error[error_size - 1] = '\0';
    }
    return nullptr;
}
