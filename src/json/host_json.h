#pragma once
// The host's JSON text: compact, object keys in ascending byte order, floating-point
// numbers always with a decimal point. The output is also safe as a literal inside an
// HTML script element and in any JavaScript source ("<", U+2028 and U+2029 are escaped).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.h"

namespace glimra {

// Writes value as compact JSON. Integers stay integers; every double is written with a
// decimal point in a form that reads back as the same double (a whole 12 as "12.0",
// 1e21 as "1000000000000000000000.0", 1e-7 as "1.0e-7"). A NaN or infinity, which JSON
// cannot hold, is written as null. Bytes of a string that are not UTF-8 become U+FFFD.
// Any depth of nesting is written without recursion.
std::string write_json(const shell::Json& value);

// Far deeper than any file or message of the host nests. A JSON value in memory is copied
// (and compared) by recursion, so nothing deeper is ever read into one.
inline constexpr std::size_t kMaxJsonNesting = 512;

// Parses one JSON text; none when it is not JSON (or not UTF-8), or when its arrays and
// objects nest deeper than kMaxJsonNesting.
std::optional<shell::Json> read_json(std::string_view text);

}  // namespace glimra
