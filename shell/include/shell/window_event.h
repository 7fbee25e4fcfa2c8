#pragma once
#include <string>

namespace shell {

struct WindowEvent {
    enum class Kind { Destroyed, Focused, CloseRequested, Moved, Resized };
    Kind kind = Kind::Destroyed;
    bool focused = false;  // for Focused: gained (true) or lost (false)
};

}  // namespace shell
