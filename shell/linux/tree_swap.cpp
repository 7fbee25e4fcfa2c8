#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "shell/platform/tree_install.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

std::expected<void, std::string> rename_path(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected("cannot move " + from.string() + " to " + to.string() + ": " + std::strerror(errno));
    return {};
}

// A fresh empty folder beside the tree; a folder renamed onto it replaces it.
std::expected<fs::path, std::string> fresh_folder(const fs::path& parent, const std::string& stem) {
    std::string pattern = (parent / ("." + stem + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::unexpected("cannot make a folder in " + parent.string() + ": " + std::strerror(errno));
    return fs::path(pattern);
}

std::expected<fs::path, std::string> made_folder(const fs::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return std::unexpected("cannot make " + path.string() + ": " + std::strerror(errno));
    return path;
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// The new tree is an installed tree too, whatever the package put under the mark's name.
std::expected<void, std::string> carry_mark(const fs::path& tree, const fs::path& staging) {
    const fs::path mark = staging / kInstalledTreeMark;
    std::error_code error;
    fs::remove_all(mark, error);
    if (!error) fs::copy_file(tree / kInstalledTreeMark, mark, error);
    if (error) return std::unexpected("cannot mark " + staging.string() + " as installed: " + error.message());
    return {};
}

}  // namespace

bool is_installed_tree(const fs::path& tree) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(tree / kInstalledTreeMark, error));
}

std::expected<void, std::string> can_replace_tree(const fs::path& tree) {
    for (const fs::path& folder : {tree.parent_path(), tree})
        if (::access(folder.c_str(), W_OK) != 0)
            return std::unexpected("cannot write " + folder.string() + ": " + std::strerror(errno));
    return {};
}

std::expected<void, std::string> install_package_tree(std::span<const std::uint8_t> archive, const fs::path& tree,
                                                      const std::string& program, RenameFn rename,
                                                      ProgramCheckFn check_program, const fs::path& keep_old_at) {
    if (!rename) rename = rename_path;
    const fs::path parent = tree.parent_path();
    const std::string stem = tree.filename().string();
    std::error_code error;
    if (!fs::is_directory(tree, error) || !is_installed_tree(tree))
        return std::unexpected(tree.string() + " is not an installed tree");
    if (auto writable = can_replace_tree(tree); !writable) return writable;

    auto staging = fresh_folder(parent, stem + "-staging");
    if (!staging) return std::unexpected(staging.error());
    if (auto unpacked = unpack_tree(archive, *staging); !unpacked) {
        remove_quietly(*staging);
        return unpacked;
    }
    const fs::path new_program = *staging / program;
    if (!fs::is_regular_file(fs::symlink_status(new_program, error)) || ::access(new_program.c_str(), X_OK) != 0) {
        remove_quietly(*staging);
        return std::unexpected("the package holds no program file " + program);
    }
    // Before the swap: a program that cannot start must not take the working one's place.
    if (check_program) {
        if (auto checked = check_program(new_program); !checked) {
            remove_quietly(*staging);
            return checked;
        }
    }
    if (auto marked = carry_mark(tree, *staging); !marked) {
        remove_quietly(*staging);
        return marked;
    }
    // The staging folder was made private; the tree keeps the mode it had.
    struct stat old_tree {};
    if (::stat(tree.c_str(), &old_tree) != 0 || ::chmod(staging->c_str(), old_tree.st_mode & 07777) != 0) {
        auto failed = std::unexpected("cannot give " + staging->string() + " the mode of " + tree.string() + ": " +
                                      std::strerror(errno));
        remove_quietly(*staging);
        return failed;
    }
    auto aside = keep_old_at.empty() ? fresh_folder(parent, stem + "-old") : made_folder(keep_old_at);
    if (!aside) {
        remove_quietly(*staging);
        return std::unexpected(aside.error());
    }
    if (auto moved = rename(tree, *aside); !moved) {
        remove_quietly(*staging);
        remove_quietly(*aside);
        return moved;
    }
    if (auto moved = rename(*staging, tree); !moved) {
        if (auto back = rename_path(*aside, tree); !back)
            return std::unexpected(moved.error() + "; putting the old tree back failed too: " + back.error());
        remove_quietly(*staging);
        return moved;
    }
    if (keep_old_at.empty()) remove_quietly(*aside);
    return {};
}

}  // namespace shell
