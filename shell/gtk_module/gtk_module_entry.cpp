#include "shell/backend_module.h"
#include "shell/gtk_backend.h"

extern "C" __attribute__((visibility("default"))) shell::Backend* shell_create_backend() {
    return shell::make_gtk_backend().release();
}
