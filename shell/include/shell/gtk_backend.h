#pragma once
// The real window backend: GTK 3 windows with WebKitGTK web views. No GTK type leaks out.
#include <memory>

#include "shell/backend.h"

namespace shell {

// Builds the backend. Its web-process extension (the bridge that reports the calling
// frame) is looked up in "webext/" next to the executable, then in the build tree.
std::unique_ptr<Backend> make_gtk_backend();

}  // namespace shell
