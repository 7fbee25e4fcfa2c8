#pragma once
#include <expected>
#include <string>

namespace shell::gtk {

// Hands an http, https, mailto or tel address to the desktop's default handler for its
// scheme. The address goes on as one argument; no shell ever sees it.
std::expected<void, std::string> open_with_default_handler(const std::string& url);

}  // namespace shell::gtk
