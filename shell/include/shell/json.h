#pragma once
// The shell's JSON value type. Objects use std::map, so keys come out in byte order.
#include <nlohmann/json.hpp>

namespace shell {
using Json = nlohmann::json;
}
