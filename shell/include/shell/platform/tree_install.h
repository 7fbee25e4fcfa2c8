#pragma once
// Installing an update package on Linux: a compressed tar of the installed tree.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace shell {

// The file `cmake --install` puts into the tree it makes. Only such a tree is ever replaced
// by an update: a program run from anywhere else (the build tree) leaves its folder alone.
inline constexpr const char* kInstalledTreeMark = "installed-tree";

// The folder holds the mark as a file of its own (not through a link).
bool is_installed_tree(const std::filesystem::path& tree);

// This user may replace the tree: the tree and the folder it stands in can be written.
std::expected<void, std::string> can_replace_tree(const std::filesystem::path& tree);

// Unpacks the archive into `folder`, which must exist and be empty. Refuses the whole
// archive at its first entry that could write outside the folder: an absolute name, a ".."
// part, a path through a link, a link that leads outside (also by way of other links of the
// tree), a device, pipe or socket.
std::expected<void, std::string> unpack_tree(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

using RenameFn = std::function<std::expected<void, std::string>(const std::filesystem::path& from,
                                                                 const std::filesystem::path& to)>;

// Checks a new tree's program file where it was unpacked, before anything is swapped.
using ProgramCheckFn = std::function<std::expected<void, std::string>(const std::filesystem::path& program)>;

// Unpacks into a staging folder beside `tree`, then swaps it in by rename: the old tree is
// moved aside, the new one moved in, and the old one put back when that fails. The old tree
// is removed only once the new one is in place. `tree` must be an installed tree; the new
// tree gets its mark whatever the package holds. The new tree must hold the executable file
// `program` (a name inside the tree) and, when `check_program` is given, pass it.
// `rename` is the rename step (a seam for tests). With `keep_old_at` (a path that does not
// exist yet, beside the tree), the old tree is moved there and kept instead of removed.
std::expected<void, std::string> install_package_tree(std::span<const std::uint8_t> archive,
                                                      const std::filesystem::path& tree, const std::string& program,
                                                      RenameFn rename = {}, ProgramCheckFn check_program = {},
                                                      const std::filesystem::path& keep_old_at = {});

}  // namespace shell
