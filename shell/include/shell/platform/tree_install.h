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

// This user may replace the tree: the tree and the folder it stands in can be written and
// are this user's own (root replaces no user's tree, which it would leave root's), and the
// file system can move the tree's folder (an overlay's lower layer cannot).
std::expected<void, std::string> can_replace_tree(const std::filesystem::path& tree);

// Unpacks the archive into `folder`, which must exist and be empty. Refuses the whole
// archive at its first entry that could write outside the folder: an absolute name, a ".."
// part, a path through a link, a link that leads outside (also by way of other links of the
// tree), a device, pipe or socket.
std::expected<void, std::string> unpack_tree(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

using RenameFn = std::function<std::expected<void, std::string>(const std::filesystem::path& from,
                                                                 const std::filesystem::path& to)>;

// Why two paths were not exchanged. `unsupported`: the file system cannot exchange them in one
// step, and nothing was changed.
struct ExchangeRefusal {
    bool unsupported = false;
    std::string text;
};

using ExchangeFn = std::function<std::expected<void, ExchangeRefusal>(const std::filesystem::path& one,
                                                                      const std::filesystem::path& other)>;

// Exchanges two entries of one file system in one step (renameat2 with RENAME_EXCHANGE): at no
// moment is either name missing.
std::expected<void, ExchangeRefusal> exchange_paths(const std::filesystem::path& one,
                                                    const std::filesystem::path& other);

// The steps that move whole trees, a seam for tests; an empty member is the real step.
struct TreeMoves {
    RenameFn rename;
    ExchangeFn exchange;
};

// Checks a new tree's program file where it was unpacked, before anything is swapped.
using ProgramCheckFn = std::function<std::expected<void, std::string>(const std::filesystem::path& program)>;

// Unpacks into a staging folder beside `tree`, then swaps it in: the new tree and the old one
// exchange their places in one step, so that `tree` always holds a whole tree. Only where the
// file system cannot exchange are they moved by two renames (the old tree aside, the new one
// in, the old one put back when that fails). The old tree is removed only once the new one is
// in place. `tree` must be an installed tree; the new tree gets its mark whatever the package
// holds. The new tree must hold the executable file `program` (a name inside the tree) and,
// when `check_program` is given, pass it. With `keep_old_at` (a path that does not exist yet,
// beside the tree), the old tree ends up there and is kept instead of removed; the new tree
// gets its mark only once the old one stands there, so that a folder at `keep_old_at` that
// holds the mark is always the old tree.
std::expected<void, std::string> install_package_tree(std::span<const std::uint8_t> archive,
                                                      const std::filesystem::path& tree, const std::string& program,
                                                      TreeMoves moves = {}, ProgramCheckFn check_program = {},
                                                      const std::filesystem::path& keep_old_at = {});

}  // namespace shell
