#pragma once
// Installing an update package on Linux: a compressed tar of the installed tree.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace shell {

// Unpacks the archive into `folder`, which must exist and be empty. Refuses the whole
// archive at its first entry that could write outside the folder: an absolute name, a ".."
// part, a path through a link, a link that leads outside (also by way of other links of the
// tree), a device, pipe or socket.
std::expected<void, std::string> unpack_tree(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

using RenameFn = std::function<std::expected<void, std::string>(const std::filesystem::path& from,
                                                                 const std::filesystem::path& to)>;

// Unpacks into a staging folder beside `tree`, then swaps it in by rename: the old tree is
// moved aside, the new one moved in, and the old one put back when that fails. The old tree
// is removed only once the new one is in place. The new tree must hold the executable file
// `program` (a name inside the tree). `rename` is the rename step (a seam for tests).
std::expected<void, std::string> install_package_tree(std::span<const std::uint8_t> archive,
                                                      const std::filesystem::path& tree, const std::string& program,
                                                      RenameFn rename = {});

}  // namespace shell
