#pragma once
// What the features text of a window.open call asks for, read as the engine reads it. The
// engine tells the UI process the features only after the new window had to be answered.
#include <optional>
#include <string_view>

#include "shell/window_spec.h"

namespace shell::gtk {

struct RequestedFeatures {
    std::optional<LogicalSize> size;  // only when both a width and a height are given
    std::optional<PhysicalPosition> position;
};

RequestedFeatures read_window_features(std::string_view features);

}  // namespace shell::gtk
