#pragma once
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "shell/context.h"

namespace glimra {

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// Makes the context on a thread of its own with an 8 MiB stack and waits for it.
std::expected<shell::AppContext, std::string> make_context_on_thread(std::function<shell::AppContext()> make);

}  // namespace glimra
