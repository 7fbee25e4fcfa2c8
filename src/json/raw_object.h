#pragma once
// A JSON object read as its members' own texts. A value kept this way is written back
// exactly as it was, also one that a JSON value in memory cannot hold (a number beyond the
// double range, a lone surrogate escape, an integer of more digits than 64 bits).
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace glimra {

struct RawMember {
    std::string key_text;    // the member's name as written, quotes and escapes included
    std::string value_text;  // its value as written, white space outside strings removed
};

// Members by name (escapes decoded; a name that does not decode, such as one holding a
// lone surrogate, goes by its text between the quotes). The map's order is the byte order
// of the names. When a name appears twice, the later member wins.
using RawObject = std::map<std::string, RawMember>;

// The members of one JSON text that is an object; none when the text is not UTF-8, not
// JSON, or JSON of another kind. A UTF-8 byte order mark at the start is skipped.
std::optional<RawObject> read_raw_object(std::string_view text);

// The same, keeping only the members with one of these names; the whole text is checked all
// the same. Cheaper when a reader needs a few members of a large object.
std::optional<RawObject> read_raw_members(std::string_view text, std::span<const std::string_view> names);

// Compact JSON of the members in the map's order.
std::string write_raw_object(const RawObject& object);

}  // namespace glimra
