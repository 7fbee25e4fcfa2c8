#pragma once
// A data file that cannot be read is kept beside itself before a save replaces it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace glimra {

// Writes bytes, the content of the unreadable file at path, to "<name>.unreadable" beside
// it, or to "<name>.unreadable-2" and on when an earlier copy of other bytes has that name.
// Nothing is written when a copy of the same bytes is there already. Answers the
// platform's error text when no copy could be kept.
std::expected<void, std::string> keep_unreadable_copy(const std::filesystem::path& path, std::string_view bytes);

// Moves the file at path, one too large to read, to the first of those names that is free,
// by renaming it: however large or endless it is, none of it passes through memory. A
// link there is moved itself, and what it leads to stays as it is. Answers the platform's
// error text when it could not be moved.
std::expected<void, std::string> move_unreadable_aside(const std::filesystem::path& path);

}  // namespace glimra
