#include <fcntl.h>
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

// A package may hold anything under the mark's name: the new tree's mark comes from the old one.
std::expected<void, std::string> drop_mark(const fs::path& staging) {
    std::error_code error;
    fs::remove_all(staging / kInstalledTreeMark, error);
    if (error) return std::unexpected("cannot clear the mark of " + staging.string() + ": " + error.message());
    return {};
}

std::expected<void, std::string> copy_mark(const fs::path& from_tree, const fs::path& to_tree) {
    std::error_code error;
    fs::copy_file(from_tree / kInstalledTreeMark, to_tree / kInstalledTreeMark, error);
    if (error) return std::unexpected("cannot mark " + to_tree.string() + " as installed: " + error.message());
    return {};
}

// Why two trees did not trade places, and whether everything stands where it stood before.
struct TradeFailure {
    bool restored;
    std::string text;
};

// `a` and `b` trade places: in one step where the file system can, else by three renames through
// the free name `spare`, by which `b` reaches `a` before `a` reaches `b`. Between the first two
// of those renames `a` is missing. On a failure, what was moved goes back where it can.
std::expected<void, TradeFailure> trade_places(const fs::path& a, const fs::path& b, const fs::path& spare,
                                               const TreeMoves& moves) {
    auto exchanged = moves.exchange(a, b);
    if (exchanged) return {};
    if (!exchanged.error().unsupported) return std::unexpected(TradeFailure{true, exchanged.error().text});
    if (auto moved = moves.rename(a, spare); !moved) return std::unexpected(TradeFailure{true, moved.error()});
    if (auto moved = moves.rename(b, a); !moved) {
        if (auto back = rename_path(spare, a); !back)
            return std::unexpected(TradeFailure{false, moved.error() + "; moving it back failed too: " + back.error()});
        return std::unexpected(TradeFailure{true, moved.error()});
    }
    if (auto moved = moves.rename(spare, b); !moved) {
        auto back = rename_path(a, b);
        if (back) back = rename_path(spare, a);
        if (!back)
            return std::unexpected(TradeFailure{false, moved.error() + "; moving them back failed too: " + back.error()});
        return std::unexpected(TradeFailure{true, moved.error()});
    }
    return {};
}

// The old tree goes to `kept` and stays there. The new tree takes that name first, without its
// mark, and the two then trade places: a folder at `kept` that holds the mark is the old tree,
// whenever this process ends, and the new tree at `tree` gets the mark only after that. What
// stands at the staging name after a failure is the new tree.
std::expected<void, std::string> swap_keeping_old(const fs::path& tree, const fs::path& staging, const fs::path& kept,
                                                  const TreeMoves& moves) {
    if (auto dropped = drop_mark(staging); !dropped) return dropped;
    if (auto made = made_folder(kept); !made) return std::unexpected(made.error());
    if (auto moved = moves.rename(staging, kept); !moved) {
        remove_quietly(kept);
        return moved;
    }
    if (auto traded = trade_places(kept, tree, staging, moves); !traded) {
        if (traded.error().restored) remove_quietly(kept);  // else it may hold the old tree
        return std::unexpected(traded.error().text);
    }
    if (auto marked = copy_mark(kept, tree); !marked) {
        // The old tree back in its place, and the unmarked new one gone; else the kept tree
        // stays for the caller to put back.
        auto back = trade_places(tree, kept, staging, moves);
        if (!back) return std::unexpected(marked.error() + "; " + back.error().text);
        remove_quietly(kept);
        return marked;
    }
    return {};
}

// The old tree is not kept: the two trade places and the old one goes.
std::expected<void, std::string> swap_dropping_old(const fs::path& tree, const fs::path& staging,
                                                   const TreeMoves& moves) {
    if (auto dropped = drop_mark(staging); !dropped) return dropped;
    if (auto marked = copy_mark(tree, staging); !marked) return marked;
    auto exchanged = moves.exchange(staging, tree);
    if (exchanged) {
        remove_quietly(staging);
        return {};
    }
    if (!exchanged.error().unsupported) return std::unexpected(exchanged.error().text);
    auto aside = fresh_folder(tree.parent_path(), tree.filename().string() + "-old");
    if (!aside) return std::unexpected(aside.error());
    if (auto moved = moves.rename(tree, *aside); !moved) {
        remove_quietly(*aside);
        return moved;
    }
    if (auto moved = moves.rename(staging, tree); !moved) {
        if (auto back = rename_path(*aside, tree); !back)
            return std::unexpected(moved.error() + "; putting the old tree back failed too: " + back.error());
        return moved;
    }
    remove_quietly(*aside);
    return {};
}

}  // namespace

bool is_installed_tree(const fs::path& tree) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(tree / kInstalledTreeMark, error));
}

// Whether the tree's folder can be moved at all, found out without moving it: a rename onto a
// folder that holds something fails on every file system, and only one that cannot move the
// tree (an overlay whose lower layer holds it) fails it for another reason than that.
std::expected<void, std::string> can_move_tree(const fs::path& tree) {
    auto probe = fresh_folder(tree.parent_path(), tree.filename().string() + "-staging");
    if (!probe) return std::unexpected(probe.error());
    const int content = ::open((*probe / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (content < 0) {
        auto failed = std::unexpected("cannot make a folder in " + tree.parent_path().string() + ": " + std::strerror(errno));
        remove_quietly(*probe);
        return failed;
    }
    ::close(content);
    const int moved = ::rename(tree.c_str(), probe->c_str()) == 0 ? 0 : errno;
    // Only when the probe was emptied meanwhile does the tree go there: it comes straight back.
    if (moved == 0 && ::rename(probe->c_str(), tree.c_str()) != 0)
        return std::unexpected("cannot move " + probe->string() + " back to " + tree.string() + ": " + std::strerror(errno));
    remove_quietly(*probe);
    if (moved == 0 || moved == ENOTEMPTY || moved == EEXIST) return {};
    return std::unexpected("cannot replace " + tree.string() + " in place: " + std::strerror(moved));
}

std::expected<void, std::string> can_replace_tree(const fs::path& tree) {
    for (const fs::path& folder : {tree.parent_path(), tree}) {
        if (::access(folder.c_str(), W_OK) != 0)
            return std::unexpected("cannot write " + folder.string() + ": " + std::strerror(errno));
        // Root may write a user's tree, and would leave it root's: only one's own is replaced.
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || info.st_uid != ::geteuid())
            return std::unexpected(folder.string() + " belongs to another user");
    }
    return can_move_tree(tree);
}

std::expected<void, std::string> install_package_tree(std::span<const std::uint8_t> archive, const fs::path& tree,
                                                      const std::string& program, TreeMoves moves,
                                                      ProgramCheckFn check_program, const fs::path& keep_old_at) {
    if (!moves.rename) moves.rename = rename_path;
    if (!moves.exchange) moves.exchange = exchange_paths;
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
    // The staging folder was made private; the tree keeps the mode it had.
    struct stat old_tree {};
    if (::stat(tree.c_str(), &old_tree) != 0 || ::chmod(staging->c_str(), old_tree.st_mode & 07777) != 0) {
        auto failed = std::unexpected("cannot give " + staging->string() + " the mode of " + tree.string() + ": " +
                                      std::strerror(errno));
        remove_quietly(*staging);
        return failed;
    }
    auto swapped = keep_old_at.empty() ? swap_dropping_old(tree, *staging, moves)
                                       : swap_keeping_old(tree, *staging, keep_old_at, moves);
    if (!swapped) remove_quietly(*staging);
    return swapped;
}

}  // namespace shell
