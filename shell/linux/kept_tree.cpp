#include "shell/platform/kept_tree.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "shell/platform/tree_install.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// The record of an update in flight; its name is its state, and a rename moves it on, so that
// the new program's word and the installer's refusal cannot both win.
enum class Record { Pending, Restoring, Confirmed };

fs::path beside(const fs::path& tree, const std::string& suffix) {
    return tree.parent_path() / ("." + tree.filename().string() + suffix);
}

fs::path record_path(const fs::path& tree, Record record) {
    switch (record) {
        case Record::Pending: return beside(tree, "-pending");
        case Record::Restoring: return beside(tree, "-restoring");
        case Record::Confirmed: return beside(tree, "-confirmed");
    }
    return {};
}

fs::path refused_path(const fs::path& tree) { return beside(tree, "-refused-version"); }

std::string error_text(const std::string& what) { return what + ": " + std::strerror(errno); }

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// The two lines of a record: the version left, the version installed.
std::pair<std::string, std::string> read_record(int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t got; text.size() < 4096 && (got = ::pread(fd, buffer, sizeof(buffer), static_cast<off_t>(text.size()))) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    auto end = text.find('\n');
    if (end == std::string::npos) return {};
    auto second = text.find('\n', end + 1);
    return {text.substr(0, end), second == std::string::npos ? std::string() : text.substr(end + 1, second - end - 1)};
}

// A file written whole under a temporary name, then renamed into place.
std::expected<int, std::string> write_new_file(const fs::path& path, const std::string& text, bool keep_open_locked) {
    std::string temporary = path.string() + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(error_text("cannot write " + path.string()));
    bool written = (!keep_open_locked || ::flock(fd, LOCK_EX) == 0) &&
                   ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0 &&
                   ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!written) {
        auto failed = std::unexpected(error_text("cannot write " + path.string()));
        ::close(fd);
        ::unlink(temporary.c_str());
        return failed;
    }
    if (keep_open_locked) return fd;
    ::close(fd);
    return -1;
}

// The old tree back in place of the new one. Only a whole installed tree goes back: a kept
// folder the swap never filled is dropped.
std::expected<bool, std::string> put_back(const fs::path& tree) {
    const fs::path kept = kept_tree_folder(tree);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(kept, error))) return false;
    if (!is_installed_tree(kept)) {
        remove_quietly(kept);
        return false;
    }
    if (!fs::exists(fs::symlink_status(tree, error))) {
        // A swap by renames was cut short between them: the kept tree is all there is.
        if (::rename(kept.c_str(), tree.c_str()) != 0)
            return std::unexpected(error_text("cannot put the old tree back at " + tree.string()));
        return true;
    }
    // The new tree gives up its mark first, so that a marked folder at the kept name is the old
    // tree whenever this ends.
    if (fs::remove(tree / kInstalledTreeMark, error); error)
        return std::unexpected("cannot unmark the new tree " + tree.string() + ": " + error.message());
    auto exchanged = exchange_paths(kept, tree);
    if (exchanged) {
        remove_quietly(kept);
        return true;
    }
    if (!exchanged.error().unsupported) return std::unexpected(exchanged.error().text);
    // The file system cannot exchange: the new tree aside, then the old one in.
    std::string pattern = beside(tree, "-failed-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return std::unexpected(error_text("cannot put the old tree back"));
    const fs::path failed = pattern;
    if (::rename(tree.c_str(), failed.c_str()) != 0) {
        auto refused = std::unexpected(error_text("cannot move the new tree " + tree.string() + " aside"));
        remove_quietly(failed);
        return refused;
    }
    if (::rename(kept.c_str(), tree.c_str()) != 0) {
        auto refused = std::unexpected(error_text("cannot put the old tree back at " + tree.string()));
        (void)::rename(failed.c_str(), tree.c_str());
        return refused;
    }
    remove_quietly(failed);
    return true;
}

std::expected<void, std::string> keep_refused(const fs::path& tree, const std::string& version) {
    auto written = write_new_file(refused_path(tree), version + "\n", false);
    if (!written) return std::unexpected(written.error());
    return {};
}

// The record, if there is one, opened, and whether its installer still holds it.
struct FoundRecord {
    Record record;
    int fd;
    bool held;
};

std::optional<FoundRecord> find_record(const fs::path& tree) {
    for (Record record : {Record::Pending, Record::Restoring, Record::Confirmed}) {
        int fd = ::open(record_path(tree, record).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        return FoundRecord{record, fd, held};
    }
    return std::nullopt;
}

}  // namespace

fs::path kept_tree_folder(const fs::path& tree) { return beside(tree, "-kept"); }

KeptTreeWatch::KeptTreeWatch(fs::path tree, std::string to, int lock)
    : tree_(std::move(tree)), to_(std::move(to)), lock_(lock) {}

KeptTreeWatch::KeptTreeWatch(KeptTreeWatch&& other) noexcept
    : tree_(std::move(other.tree_)), to_(std::move(other.to_)), lock_(std::exchange(other.lock_, -1)) {}

KeptTreeWatch& KeptTreeWatch::operator=(KeptTreeWatch&& other) noexcept {
    if (this != &other) {
        if (lock_ >= 0) ::close(lock_);
        tree_ = std::move(other.tree_);
        to_ = std::move(other.to_);
        lock_ = std::exchange(other.lock_, -1);
    }
    return *this;
}

KeptTreeWatch::~KeptTreeWatch() {
    if (lock_ >= 0) ::close(lock_);
}

std::expected<KeptTreeWatch, std::string> KeptTreeWatch::begin(const fs::path& tree, const std::string& from,
                                                               const std::string& to) {
    if (auto found = find_record(tree)) {
        ::close(found->fd);
        return std::unexpected("an earlier update of " + tree.string() + " is not settled");
    }
    // Without a record, a kept folder is what a settled update failed to remove.
    remove_quietly(kept_tree_folder(tree));
    auto lock = write_new_file(record_path(tree, Record::Pending), from + "\n" + to + "\n", true);
    if (!lock) return std::unexpected(lock.error());
    return KeptTreeWatch(tree, to, *lock);
}

bool KeptTreeWatch::confirmed() const {
    std::error_code error;
    return fs::exists(record_path(tree_, Record::Confirmed), error);
}

bool KeptTreeWatch::refuse() {
    return ::rename(record_path(tree_, Record::Pending).c_str(), record_path(tree_, Record::Restoring).c_str()) == 0;
}

void KeptTreeWatch::finish() {
    remove_quietly(kept_tree_folder(tree_));
    ::unlink(refused_path(tree_).c_str());
    ::unlink(record_path(tree_, Record::Confirmed).c_str());
}

std::expected<void, std::string> KeptTreeWatch::restore() {
    auto back = put_back(tree_);
    if (!back) return std::unexpected(back.error());
    if (*back)
        if (auto kept = keep_refused(tree_, to_); !kept) return kept;
    ::unlink(record_path(tree_, Record::Restoring).c_str());
    return {};
}

void KeptTreeWatch::abandon() {
    if (auto back = put_back(tree_); !back) return;  // the record stays, so a later start puts it back
    ::unlink(record_path(tree_, Record::Pending).c_str());
    ::unlink(record_path(tree_, Record::Restoring).c_str());
}

std::expected<TreeStart, std::string> settle_kept_tree(const fs::path& tree) {
    auto found = find_record(tree);
    if (!found) return TreeStart{};
    TreeStart start;
    auto [from, to] = read_record(found->fd);
    if (found->held) {
        // The installer is alive: a pending record waits for this start's word.
        if (found->record == Record::Pending) {
            start.awaiting_confirmation = true;
            start.left_version = from;
        }
        ::close(found->fd);
        return start;
    }
    std::expected<void, std::string> settled;
    if (found->record == Record::Confirmed) {
        remove_quietly(kept_tree_folder(tree));
        ::unlink(refused_path(tree).c_str());
    } else {
        auto back = put_back(tree);
        if (!back) {
            settled = std::unexpected(back.error());
        } else {
            start.restored = *back;
            if (*back && !to.empty()) settled = keep_refused(tree, to);
        }
    }
    if (settled) ::unlink(record_path(tree, found->record).c_str());
    ::close(found->fd);
    if (!settled) return std::unexpected(settled.error());
    return start;
}

bool confirm_kept_tree(const fs::path& tree) {
    return ::rename(record_path(tree, Record::Pending).c_str(), record_path(tree, Record::Confirmed).c_str()) == 0;
}

std::optional<std::string> refused_version(const fs::path& tree) {
    std::ifstream in(refused_path(tree));
    std::string version;
    if (!in || !std::getline(in, version) || version.empty()) return std::nullopt;
    return version;
}

}  // namespace shell
