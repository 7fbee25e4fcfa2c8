#pragma once
#include "shell/app.h"

namespace glimra {

// The one command handler: matches the name exactly, reads the arguments, runs the body
// (sync ones before returning, async ones on a task of their own) and answers once.
// False (not handled) only for a name that is not a host command.
bool command_dispatch(const shell::App& app, shell::Invoke& call);

}  // namespace glimra
