#include <unistd.h>

#include "glimra/generated_context.h"
#include "main/context_thread.h"
#include "main/fatal.h"
#include "main/host_setup.h"
#include "shell/backend_module.h"
#include "shell/builder.h"
#include "shell/platform/home_owner.h"
#include "shell/updater.h"

int main() {
    shell::program_file();  // fixed now, before an update can move the tree
    // The context makes nothing; it names the folders checked next.
    auto context = glimra::make_context_on_thread(glimra::generated_context);
    if (!context) glimra::fail_start("context: " + context.error());
    // Root works as the one user whose folders it writes, before anything is made there.
    if (auto owner = shell::become_owner_of_written_folders(context->identifier); !owner)
        glimra::fail_start("GLIMRA could not start: " + owner.error());
    auto tree = shell::settle_installed_tree();
    if (!tree) glimra::fail_start("update: " + tree.error());
    shell::Builder builder([] { return shell::load_backend_module(shell::program_folder() + "/libglimra-gtk-backend.so"); });
    glimra::register_host(builder, {.task = {}, .tree = *tree, .confirm = {}});

    auto built = builder.build(std::move(*context));
    if (!built) glimra::fail_start("GLIMRA could not start: " + built.error());
    if (!built->app) ::_exit(0);  // a running instance was signalled

    int code = shell::run(*built->app);
    // Detached threads may still run: leave without static destructors.
    ::_exit(code);
}
