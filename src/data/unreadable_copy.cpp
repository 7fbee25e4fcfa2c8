/*
 * Finds a free name beside a data file, "<name>.unreadable", then "-2" up to "-100", and either
 * writes a copy of given bytes there or renames the file itself. Both stop at the first name that
 * works and answer an error text once all hundred are taken.
 */
#include "data/unreadable_copy.h"

#include "data/replace_file.h"

namespace glimra {

namespace {

constexpr int kMaxCopies = 100;

std::string copy_name(const std::filesystem::path& path, int number) {
    // Number 1 keeps the plain suffix, so the first copy of settings.json is
    // "settings.json.unreadable" and the third "settings.json.unreadable-3".
    return path.filename().string() + (number == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(number));
}

std::string no_name_left(const std::filesystem::path& path) {
    return "no name is left beside " + path.filename().string() + " to keep it under";
}

}  // namespace

std::expected<void, std::string> keep_unreadable_copy(const std::filesystem::path& path, std::string_view bytes) {
    for (int number = 1; number <= kMaxCopies; ++number) {
        const std::filesystem::path copy = path.parent_path() / copy_name(path, number);
        // An earlier copy is read no further than these bytes: it may be one moved aside
        // for its size.
        if (const auto earlier = read_whole_file(copy, bytes.size()); earlier && *earlier == bytes) return {};
        const auto created = create_new_file(copy, bytes, 0600);
        if (!created) return std::unexpected(created.error());
        // A false answer with no error means the name was already taken, so the loop tries the
        // next number.
        if (*created) return {};
    }
    return std::unexpected(no_name_left(path));
}

std::expected<void, std::string> move_unreadable_aside(const std::filesystem::path& path) {
    for (int number = 1; number <= kMaxCopies; ++number) {
        const auto moved = move_beside(path, copy_name(path, number));
        if (!moved) return std::unexpected(moved.error());
        if (*moved) return {};
    }
    return std::unexpected(no_name_left(path));
}

}  // namespace glimra
