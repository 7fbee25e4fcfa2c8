#pragma once
// The page scripts of the host bridge, compiled in from bridge/*.js by the build.
#include <string_view>

namespace shell::gtk {

// A function expression taking { shellGlobal: bool }.
extern const std::string_view kBridgeIpcScript;
// The URL opener's click handling; runs after the bridge.
extern const std::string_view kBridgeUrlOpenerScript;

}  // namespace shell::gtk
