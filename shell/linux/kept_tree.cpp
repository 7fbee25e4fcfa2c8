#include "shell/platform/kept_tree.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "shell/platform/beside_tree.h"
#include "shell/platform/regular_file.h"
#include "shell/platform/tree_install.h"
#include "trimmed_text.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace shell {
namespace {

namespace fs = std::filesystem;

// The record of an update in flight; its name is its state, and a rename moves it on, so that
// the new program's word and the installer's refusal cannot both win.
enum class Record { Pending, Restoring, Confirmed };
constexpr Record kRecords[] = {Record::Pending, Record::Restoring, Record::Confirmed};

constexpr std::size_t kMaxRecordBytes = 4096;

// A hand-over that nothing watched to its end (the machine went down) may be tried once more;
// after this many such tries the version is refused as one that failed.
constexpr int kMaxUnconfirmedTries = 2;

fs::path record_path(const fs::path& tree, Record record) {
    switch (record) {
        case Record::Pending: return beside_tree(tree, "-pending");
        case Record::Restoring: return beside_tree(tree, "-restoring");
        case Record::Confirmed: return beside_tree(tree, "-confirmed");
    }
    return {};
}

fs::path refused_path(const fs::path& tree) { return beside_tree(tree, "-refused-version"); }
fs::path unconfirmed_path(const fs::path& tree) { return beside_tree(tree, "-unconfirmed-version"); }

std::string error_text(const std::string& what) { return what + ": " + std::strerror(errno); }

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// A record's or a note's file, when a small regular file of this user is at its name.
std::optional<OpenedFile> open_small_file(const fs::path& path) {
    auto file = open_regular_file(path, FinalLink::Refuse);
    if (!file || file->kind() != OpenedFile::Kind::Regular || file->size() > kMaxRecordBytes) return std::nullopt;
    struct stat info {};
    if (::fstat(file->fd(), &info) != 0 || info.st_uid != ::geteuid()) return std::nullopt;
    return std::move(*file);
}

// The file's lines, each trimmed; none past the last line break but a first one.
std::vector<std::string> read_lines(const OpenedFile& file) {
    auto bytes = read_opened_file(file, kMaxRecordBytes);
    if (!bytes || !*bytes) return {};
    std::vector<std::string> lines;
    std::string_view text = **bytes;
    while (!text.empty()) {
        auto end = text.find('\n');
        if (end == std::string_view::npos && !lines.empty()) break;
        lines.push_back(trimmed_text(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

int tries_in(const std::vector<std::string>& lines, std::size_t at) {
    if (lines.size() <= at) return 1;
    int tries = 0;
    auto [end, error] = std::from_chars(lines[at].data(), lines[at].data() + lines[at].size(), tries);
    return error == std::errc() && end == lines[at].data() + lines[at].size() && tries > 0 ? tries : 1;
}

// What a record says: the version left, the version installed, and which try of it this is.
struct RecordText {
    std::string from, to;
    int tries = 1;
};

RecordText read_record(const OpenedFile& file) {
    auto lines = read_lines(file);
    if (lines.size() < 2) return {};
    return {lines[0], lines[1], tries_in(lines, 2)};
}

// A version whose hand-overs went unwatched to their end, and how many times.
struct UnconfirmedTries {
    std::string version;
    int tries;
};

std::optional<UnconfirmedTries> unconfirmed_tries(const fs::path& tree) {
    auto file = open_small_file(unconfirmed_path(tree));
    if (!file) return std::nullopt;
    auto lines = read_lines(*file);
    if (lines.empty() || lines[0].empty()) return std::nullopt;
    return UnconfirmedTries{lines[0], tries_in(lines, 1)};
}

// A file written whole and locked under a temporary name, then renamed into place.
std::expected<void, std::string> write_new_file(const fs::path& path, const std::string& text) {
    std::string temporary = path.string() + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(error_text("cannot write " + path.string()));
    bool written = ::flock(fd, LOCK_EX) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                   ::fsync(fd) == 0 && ::rename(temporary.c_str(), path.c_str()) == 0;
    auto failed = std::unexpected(error_text("cannot write " + path.string()));
    if (!written) ::unlink(temporary.c_str());
    ::close(fd);
    if (!written) return failed;
    return {};
}

std::expected<void, std::string> write_note(const fs::path& path, const std::string& text) {
    pass_over(path, BesideRole::Note);
    return write_new_file(path, text);
}

// The temporary takes the record's name only where none is: by a hard link, or where the file
// system has none, by a rename that replaces nothing.
int claim_name(const std::string& temporary, const fs::path& path) {
    if (::link(temporary.c_str(), path.c_str()) == 0) return 0;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP && errno != EMLINK) return errno;
    if (::syscall(SYS_renameat2, AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
    return errno == EINVAL ? ENOTSUP : errno;
}

// A record made whole and locked under a temporary name, then given its own name only when
// nothing is there: of two installers, one makes it and the other finds it. The answer is its
// locked descriptor, or -1 when something already was at the name.
std::expected<int, std::string> create_record(const fs::path& path, const std::string& text) {
    for (int attempt = 0;; ++attempt) {
        std::string temporary = path.string() + ".XXXXXX";
        int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) return std::unexpected(error_text("cannot write " + path.string()));
        bool made = ::flock(fd, LOCK_EX) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                    ::fsync(fd) == 0;
        int error = made ? claim_name(temporary, path) : errno;
        ::unlink(temporary.c_str());
        if (made && error == 0) return fd;
        ::close(fd);
        if (error == EEXIST) return -1;
        // A start's sweep took the temporary in the moment before it was locked.
        if (error == ENOENT && attempt < 3) continue;
        if (error == ENOTSUP)
            return std::unexpected("cannot write " + path.string() +
                                   ": the file system makes neither hard links nor renames that replace nothing");
        errno = error;
        return std::unexpected(error_text("cannot write " + path.string()));
    }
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

// The old tree waits at the kept name: a folder of this user's own (never through a link)
// that holds the mark.
bool old_tree_kept(const fs::path& tree) {
    const fs::path kept = kept_tree_folder(tree);
    return entry_there(kept) && beside_oddity(kept, BesideRole::KeptTree).empty() && is_installed_tree(kept);
}

// The old tree back in place of the new one. Only a whole installed tree goes back: a kept
// folder the swap never filled is dropped, and anything else at the kept name is left to the
// pass over odd entries.
std::expected<bool, std::string> put_back(const fs::path& tree) {
    const fs::path kept = kept_tree_folder(tree);
    if (!entry_there(kept) || !beside_oddity(kept, BesideRole::KeptTree).empty()) return false;
    if (!is_installed_tree(kept)) {
        remove_quietly(kept);
        return false;
    }
    std::error_code error;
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
    std::string pattern = beside_tree(tree, "-failed-XXXXXX").string();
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
    return write_note(refused_path(tree), version + "\n");
}

// A confirmed tree forgets what earlier tries left.
void forget_tries(const fs::path& tree) {
    remove_quietly(kept_tree_folder(tree));
    ::unlink(refused_path(tree).c_str());
    ::unlink(unconfirmed_path(tree).c_str());
}

// The old tree goes back in place of an unconfirmed new one. What a later start must remember
// (a refusal, a try) is written first, so that no end of this process in between loses it: a
// version whose program was seen to fail is refused, one whose hand-over nothing watched to
// its end may be tried again, up to the limit. A note that cannot be written (a full disk)
// never keeps the old tree from going back: `remembered` says so, and the caller leaves the
// record for a later start to write it.
std::expected<bool, std::string> hand_back(const fs::path& tree, const RecordText& record, bool seen_to_fail,
                                           bool& remembered) {
    const bool tried = old_tree_kept(tree) && is_installed_tree(tree);
    bool refused = false;
    std::expected<void, std::string> kept;
    if (!record.to.empty()) {
        if (seen_to_fail || (tried && record.tries >= kMaxUnconfirmedTries)) {
            kept = keep_refused(tree, record.to);
            refused = true;
        } else if (tried) {
            kept = write_note(unconfirmed_path(tree), record.to + "\n" + std::to_string(record.tries) + "\n");
        }
    }
    remembered = kept.has_value();
    if (!remembered) std::fprintf(stderr, "update: %s\n", kept.error().c_str());
    auto back = put_back(tree);
    if (back && refused && remembered) ::unlink(unconfirmed_path(tree).c_str());
    return back;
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
        auto file = open_small_file(record_path(tree, record));
        if (!file) continue;
        bool held = ::flock(file->fd(), LOCK_EX | LOCK_NB) != 0;
        return FoundRecord{record, std::move(*file), held};
    }
    return std::nullopt;
}

std::string not_settled(const fs::path& tree) { return "an earlier update of " + tree.string() + " is not settled"; }

}  // namespace

fs::path kept_tree_folder(const fs::path& tree) { return beside_tree(tree, "-kept"); }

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
    for (const auto& name : names_beside_tree()) {
        const fs::path path = beside_tree(tree, name.suffix);
        if (!name.random && !beside_oddity(path, name.role).empty())
            return std::unexpected("cannot update " + tree.string() + ": " + path.string() + " is in the way");
    }
    if (entry_there(record_path(tree, Record::Restoring)) || entry_there(record_path(tree, Record::Confirmed)))
        return std::unexpected(not_settled(tree));
    // Which try of this version this is: only unwatched hand-overs of it count.
    int tries = 1;
    if (auto earlier = unconfirmed_tries(tree); earlier && earlier->version == to) tries = earlier->tries + 1;
    auto lock = create_record(record_path(tree, Record::Pending), from + "\n" + to + "\n" + std::to_string(tries) + "\n");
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
    remove_leftovers(tree, leftovers(tree));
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
    forget_tries(tree_);
    ::unlink(record_path(tree_, Record::Confirmed).c_str());
}

std::expected<void, std::string> KeptTreeWatch::restore() {
    if (!same_file(lock_, record_path(tree_, Record::Restoring)))
        return std::unexpected("the update of " + tree_.string() + " was not refused by this install");
    bool remembered = false;
    auto back = hand_back(tree_, RecordText{{}, to_, 1}, true, remembered);
    if (!back) return std::unexpected(back.error());
    // Unremembered, the record stays: the next start writes the refusal.
    if (remembered) ::unlink(record_path(tree_, Record::Restoring).c_str());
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
        remove_leftovers(tree, left);
        return TreeStart{};
    }
    TreeStart start;
    const RecordText record = read_record(found->file);
    if (found->held) {
        // The installer is alive: a pending record waits for this start's word.
        if (found->record == Record::Pending) {
            start.awaiting_confirmation = true;
            start.left_version = record.from;
        }
        return start;
    }
    if (found->record == Record::Confirmed) {
        forget_tries(tree);
    } else {
        // A restoring record is an installer's refusal: it saw the new program fail.
        bool remembered = false;
        auto back = hand_back(tree, record, found->record == Record::Restoring, remembered);
        if (!back) return std::unexpected(back.error());
        start.restored = *back;
        // The record stays for a later start to write what this one could not.
        if (!remembered) return start;
    }
    // Under the dead installer's record, which no new one can make while it is there.
    remove_leftovers(tree, leftovers(tree));
    ::unlink(record_path(tree, found->record).c_str());
    return start;
}

bool confirm_kept_tree(const fs::path& tree) {
    return ::rename(record_path(tree, Record::Pending).c_str(), record_path(tree, Record::Confirmed).c_str()) == 0;
}

std::optional<std::string> refused_version(const fs::path& tree) {
    const fs::path path = refused_path(tree);
    auto file = open_small_file(path);
    if (!file) {
        pass_over(path, BesideRole::Note);
        return std::nullopt;
    }
    auto lines = read_lines(*file);
    if (lines.empty() || lines[0].empty()) return std::nullopt;
    return lines[0];
}

}  // namespace shell
