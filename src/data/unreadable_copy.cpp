#include "data/unreadable_copy.h"

#include "data/replace_file.h"

namespace glimra {

std::expected<void, std::string> keep_unreadable_copy(const std::filesystem::path& path, std::string_view bytes) {
    constexpr int kMaxCopies = 100;
    for (int number = 1; number <= kMaxCopies; ++number) {
        std::filesystem::path copy = path;
        copy += number == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(number);
        if (const auto earlier = read_whole_file(copy); earlier && *earlier == bytes) return {};
        const auto created = create_new_file(copy, bytes, 0600);
        if (!created) return std::unexpected(created.error());
        if (*created) return {};
    }
    return std::unexpected("no name is left beside " + path.filename().string() + " to keep it under");
}

}  // namespace glimra
