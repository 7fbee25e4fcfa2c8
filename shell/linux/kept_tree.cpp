#include "shell/platform/kept_tree.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "shell/platform/regular_file.h"
#include "shell/platform/tree_install.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// The record of an update in flight; its name is its state, and a rename moves it on, so that
// the new program's word and the installer's refusal cannot both win.
enum class Record { Pending, Restoring, Confirmed };
constexpr Record kRecords[] = {Record::Pending, Record::Restoring, Record::Confirmed};

// Records and the refused version hold a line or two: anything larger was not written here.
constexpr std::size_t kMaxRecordBytes = 4096;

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

std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// Why an entry at one of the updater's names is not one it wrote; empty when it may be.
std::string oddity(const struct stat& info) {
    if (S_ISREG(info.st_mode))
        return info.st_size > static_cast<off_t>(kMaxRecordBytes)
                   ? "a file of " + std::to_string(info.st_size) + " bytes" : "";
    if (S_ISDIR(info.st_mode)) return "a folder";
    if (S_ISLNK(info.st_mode)) return "a link";
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    return "a device";
}

// An entry that the updater never writes at this name goes where it can, with one line on
// standard error: a folder there would otherwise block every later install. What is there is
// looked at again here, so that a record made in its place meanwhile stays.
void pass_over(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    const std::string what = oddity(info);
    if (what.empty()) return;
    std::error_code error;
    if (S_ISDIR(info.st_mode)) {
        fs::remove_all(path, error);
    } else if (::unlink(path.c_str()) != 0) {
        error = std::error_code(errno, std::system_category());
    }
    if (error) {
        std::fprintf(stderr, "update: passed over %s (%s), which cannot be removed: %s\n", path.c_str(), what.c_str(),
                     error.message().c_str());
    } else {
        std::fprintf(stderr, "update: passed over %s (%s) and removed it\n", path.c_str(), what.c_str());
    }
}

void pass_over_odd_entries(const fs::path& tree) {
    for (Record record : kRecords) pass_over(record_path(tree, record));
    pass_over(refused_path(tree));
}

// A record's file, when a regular file of a record's size is at its name.
std::optional<OpenedFile> open_record_file(const fs::path& path) {
    auto file = open_regular_file(path, FinalLink::Refuse);
    if (!file || file->kind() != OpenedFile::Kind::Regular || file->size() > kMaxRecordBytes) return std::nullopt;
    return std::move(*file);
}

// The two lines of a record: the version left, the version installed.
std::pair<std::string, std::string> read_record(const OpenedFile& file) {
    auto bytes = read_opened_file(file, kMaxRecordBytes);
    if (!bytes || !*bytes) return {};
    const std::string& text = **bytes;
    auto end = text.find('\n');
    if (end == std::string::npos) return {};
    auto second = text.find('\n', end + 1);
    return {trimmed(std::string_view(text).substr(0, end)),
            second == std::string::npos ? std::string() : trimmed(std::string_view(text).substr(end + 1, second - end - 1))};
}

// The folders an install or a put-back makes beside the tree under random names, which a
// crash leaves behind.
std::vector<fs::path> leftovers(const fs::path& tree) {
    std::vector<fs::path> found;
    const std::string stem = "." + tree.filename().string();
    std::error_code error;
    for (fs::directory_iterator entry(tree.parent_path(), error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        for (const std::string& prefix : {stem + "-staging-", stem + "-failed-"})
            if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
                found.push_back(entry->path());
    }
    return found;
}

void remove_leftovers(const std::vector<fs::path>& found) {
    for (const auto& path : found) {
        std::error_code error;
        fs::remove_all(path, error);
        if (error) std::fprintf(stderr, "update: cannot remove %s: %s\n", path.c_str(), error.message().c_str());
    }
}

// A file written whole under a temporary name, then renamed into place.
std::expected<void, std::string> write_new_file(const fs::path& path, const std::string& text) {
    std::string temporary = path.string() + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(error_text("cannot write " + path.string()));
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0 &&
                   ::rename(temporary.c_str(), path.c_str()) == 0;
    auto failed = std::unexpected(error_text("cannot write " + path.string()));
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        return failed;
    }
    return {};
}

// A record made whole and locked under a temporary name, then linked to its own name only
// when nothing is there: of two installers, one makes it and the other finds it. The answer
// is its locked descriptor, or -1 when something already was at the name.
std::expected<int, std::string> create_record(const fs::path& path, const std::string& text) {
    std::string temporary = path.string() + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(error_text("cannot write " + path.string()));
    bool made = ::flock(fd, LOCK_EX) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                ::fsync(fd) == 0 && ::link(temporary.c_str(), path.c_str()) == 0;
    const int error = errno;
    ::unlink(temporary.c_str());
    if (made) return fd;
    ::close(fd);
    if (error == EEXIST) return -1;
    errno = error;
    return std::unexpected(error_text("cannot write " + path.string()));
}

bool same_file(int fd, const fs::path& path) {
    struct stat held {}, named {};
    return fd >= 0 && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

bool entry_there(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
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
    pass_over(refused_path(tree));
    return write_new_file(refused_path(tree), version + "\n");
}

// The record, if there is one, opened, and whether its installer still holds it. States only
// move on from pending, so looking at pending first misses none that moves meanwhile.
struct FoundRecord {
    Record record;
    OpenedFile file;
    bool held;
};

std::optional<FoundRecord> find_record(const fs::path& tree) {
    for (Record record : kRecords) {
        auto file = open_record_file(record_path(tree, record));
        if (!file) continue;
        bool held = ::flock(file->fd(), LOCK_EX | LOCK_NB) != 0;
        return FoundRecord{record, std::move(*file), held};
    }
    return std::nullopt;
}

std::string not_settled(const fs::path& tree) { return "an earlier update of " + tree.string() + " is not settled"; }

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
    pass_over_odd_entries(tree);
    for (Record record : kRecords) {
        const fs::path path = record_path(tree, record);
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && !oddity(info).empty())
            return std::unexpected("cannot update " + tree.string() + ": " + path.string() + " is in the way");
    }
    if (entry_there(record_path(tree, Record::Restoring)) || entry_there(record_path(tree, Record::Confirmed)))
        return std::unexpected(not_settled(tree));
    auto lock = create_record(record_path(tree, Record::Pending), from + "\n" + to + "\n");
    if (!lock) return std::unexpected(lock.error());
    if (*lock < 0) return std::unexpected(not_settled(tree));
    KeptTreeWatch watch(tree, to, *lock);
    // A record that moved on from pending just before this one was made is an update in flight.
    if (entry_there(record_path(tree, Record::Restoring)) || entry_there(record_path(tree, Record::Confirmed))) {
        if (same_file(*lock, record_path(tree, Record::Pending))) ::unlink(record_path(tree, Record::Pending).c_str());
        return std::unexpected(not_settled(tree));
    }
    // Under this install's record nothing else is at work here: what lies beside the tree is
    // what earlier ones left.
    remove_leftovers(leftovers(tree));
    remove_quietly(kept_tree_folder(tree));
    return watch;
}

bool KeptTreeWatch::confirmed() const { return same_file(lock_, record_path(tree_, Record::Confirmed)); }

bool KeptTreeWatch::refuse() {
    if (!same_file(lock_, record_path(tree_, Record::Pending))) return false;
    return ::rename(record_path(tree_, Record::Pending).c_str(), record_path(tree_, Record::Restoring).c_str()) == 0;
}

void KeptTreeWatch::finish() {
    if (!confirmed()) return;
    remove_quietly(kept_tree_folder(tree_));
    ::unlink(refused_path(tree_).c_str());
    ::unlink(record_path(tree_, Record::Confirmed).c_str());
}

std::expected<void, std::string> KeptTreeWatch::restore() {
    if (!same_file(lock_, record_path(tree_, Record::Restoring)))
        return std::unexpected("the update of " + tree_.string() + " was not refused by this install");
    auto back = put_back(tree_);
    if (!back) return std::unexpected(back.error());
    if (*back)
        if (auto kept = keep_refused(tree_, to_); !kept) return kept;
    ::unlink(record_path(tree_, Record::Restoring).c_str());
    return {};
}

void KeptTreeWatch::abandon() {
    // Only this install's own record, and what it moved under it, are undone.
    for (Record record : {Record::Pending, Record::Restoring}) {
        if (!same_file(lock_, record_path(tree_, record))) continue;
        if (auto back = put_back(tree_); !back) return;  // the record stays, so a later start puts it back
        ::unlink(record_path(tree_, record).c_str());
        return;
    }
}

std::expected<TreeStart, std::string> settle_kept_tree(const fs::path& tree) {
    pass_over_odd_entries(tree);
    // Listed before the record is looked for: an installer makes its record before its
    // folders and removes them before its record, so one still at work is found below.
    const auto left = leftovers(tree);
    auto found = find_record(tree);
    if (!found) {
        remove_leftovers(left);
        return TreeStart{};
    }
    TreeStart start;
    auto [from, to] = read_record(found->file);
    if (found->held) {
        // The installer is alive: a pending record waits for this start's word.
        if (found->record == Record::Pending) {
            start.awaiting_confirmation = true;
            start.left_version = from;
        }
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
    if (!settled) return std::unexpected(settled.error());
    // Under the dead installer's record, which no new one can make while it is there.
    remove_leftovers(leftovers(tree));
    ::unlink(record_path(tree, found->record).c_str());
    return start;
}

bool confirm_kept_tree(const fs::path& tree) {
    return ::rename(record_path(tree, Record::Pending).c_str(), record_path(tree, Record::Confirmed).c_str()) == 0;
}

std::optional<std::string> refused_version(const fs::path& tree) {
    const fs::path path = refused_path(tree);
    auto file = open_record_file(path);
    if (!file) {
        pass_over(path);
        return std::nullopt;
    }
    auto bytes = read_opened_file(*file, kMaxRecordBytes);
    if (!bytes || !*bytes) return std::nullopt;
    std::string version = trimmed(std::string_view(**bytes).substr(0, (*bytes)->find('\n')));
    if (version.empty()) return std::nullopt;
    return version;
}

}  // namespace shell
