#pragma once
// The real window backend: GTK 3 windows with WebKitGTK web views. No GTK type leaks out.
#include <expected>
#include <memory>
#include <string>

#include "shell/backend.h"

namespace shell {

// The folder of the web-process extension (the bridge that reports the calling frame),
// relative to the backend module that carries it.
inline constexpr const char* kExtensionFolder = "webext";

// Builds the backend with its web-process extension in extension_directory. Fails when the
// extension is not there or does not load: a bridge without it would answer nothing.
std::expected<std::unique_ptr<Backend>, std::string> make_gtk_backend(const std::string& extension_directory);

}  // namespace shell
