#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "shell/platform/tree_install.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// An unpacked tree larger than this is taken for a decompression bomb.
constexpr std::int64_t kMaxUnpackedBytes = std::int64_t(2) << 30;
// As many links as the system follows on one path before it gives up.
constexpr int kMaxLinkHops = 40;

using Result = std::expected<void, std::string>;

// libarchive leaves its error text unset for some failures (a gzip stream cut in its trailer).
std::string error_text(archive* reader) {
    const char* text = archive_error_string(reader);
    return text && *text ? std::string(text) : std::string("it is cut short or damaged");
}

Result refuse(const std::string& name, const std::string& why) {
    return std::unexpected("package entry " + name + ": " + why);
}

// The parts of a path text, without empty ones and ".".
std::vector<std::string> path_parts(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// "." or "./", as `tar -C tree -czf p .` names the tree's own folder.
bool names_the_tree_itself(const std::string& name) {
    return !name.empty() && name.front() != '/' && path_parts(name).empty();
}

// The entry's name as relative parts, none of them empty, "." or "..".
std::expected<std::vector<std::string>, std::string> safe_parts(const std::string& name) {
    if (name.empty()) return std::unexpected(std::string("package entry with an empty name"));
    if (name.front() == '/') return std::unexpected("package entry " + name + ": an absolute name");
    auto parts = path_parts(name);
    if (std::find(parts.begin(), parts.end(), "..") != parts.end())
        return std::unexpected("package entry " + name + ": a \"..\" part");
    if (parts.empty()) return std::unexpected("package entry " + name + ": names no file");
    return parts;
}

// Every folder on the way must be a real folder inside the tree, never a link; missing ones
// are made when `create` is set.
Result check_parents(const fs::path& root, const std::vector<std::string>& parts, const std::string& name, bool create) {
    fs::path at = root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        at /= parts[i];
        struct stat info {};
        if (::lstat(at.c_str(), &info) == 0) {
            if (S_ISLNK(info.st_mode)) return refuse(name, "its path goes through a link");
            if (!S_ISDIR(info.st_mode)) return refuse(name, "its path goes through a file");
        } else if (!create) {
            return refuse(name, "its path names a folder that is not in the tree");
        } else if (::mkdir(at.c_str(), 0755) != 0) {
            return refuse(name, std::string("cannot make its folder: ") + std::strerror(errno));
        }
    }
    return {};
}

// A link target must stay inside the tree, read from the link's own folder.
bool target_stays_inside(const std::vector<std::string>& link, const std::string& target) {
    if (target.empty() || target.front() == '/') return false;
    std::size_t depth = link.size() - 1;  // folders above the link
    for (const auto& part : path_parts(target)) {
        if (part != "..") {
            ++depth;
        } else if (depth-- == 0) {
            return false;
        }
    }
    return true;
}

// Follows the link at `link` (parts below the root) through the links of the finished tree,
// as the system will when the program runs: a link that alone stays inside may still lead
// out through another one (`sub/up -> ..`, then `out -> sub/up/..`), in whatever order they
// were unpacked. False when the way leaves the tree, meets an absolute target or goes round.
bool resolves_inside(const fs::path& root, const std::vector<std::string>& link) {
    std::vector<std::string> at(link.begin(), link.end() - 1);  // the folder the text is read from
    std::deque<std::string> pending;
    auto follow = [&](const fs::path& file) {
        std::error_code error;
        const std::string text = fs::read_symlink(file, error).string();
        if (error || text.empty() || text.front() == '/') return false;
        auto parts = path_parts(text);
        pending.insert(pending.begin(), parts.begin(), parts.end());
        return true;
    };
    fs::path file = root;
    for (const auto& part : link) file /= part;
    if (!follow(file)) return false;
    for (int hops = 1; !pending.empty();) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();  // `at` holds no link, so this is the folder's real parent
            continue;
        }
        at.push_back(std::move(part));
        fs::path here = root;
        for (const auto& step : at) here /= step;
        struct stat info {};
        if (::lstat(here.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            if (++hops > kMaxLinkHops) return false;
            at.pop_back();
            if (!follow(here)) return false;
        }
    }
    return true;
}

// Every link of the unpacked tree, followed to its end.
Result check_link_chains(const fs::path& root) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_symlink(error)) continue;
        const fs::path relative = it->path().lexically_relative(root);
        std::vector<std::string> parts;
        for (const auto& part : relative) parts.push_back(part.string());
        if (!resolves_inside(root, parts))
            return refuse(relative.string(), "a link that leads outside the tree through other links, or round in a loop");
    }
    if (error) return std::unexpected("cannot read the unpacked tree: " + error.message());
    return {};
}

// Writes the entry's data blocks where they belong. A sparse entry's holes come as gaps between
// blocks, so only the declared size bounds the file: a block beyond it is refused.
Result write_file(archive* reader, const fs::path& path, mode_t mode, const std::string& name, std::int64_t declared) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return refuse(name, std::string("cannot create it: ") + std::strerror(errno));
    Result result;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) {
            result = refuse(name, "unreadable data: " + error_text(reader));
            break;
        }
        if (offset < 0 || offset > declared || static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(declared - offset)) {
            result = refuse(name, "data past its declared size");
            break;
        }
        if (::lseek(fd, offset, SEEK_SET) < 0) {
            result = refuse(name, std::string("cannot write it: ") + std::strerror(errno));
            break;
        }
        const char* data = static_cast<const char*>(block);
        while (size > 0) {
            ssize_t written = ::write(fd, data, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                result = refuse(name, std::string("cannot write it: ") + std::strerror(errno));
                break;
            }
            data += written;
            size -= static_cast<size_t>(written);
        }
        if (!result) break;
    }
    // A hole at the end has no block to mark it.
    if (result && ::ftruncate(fd, declared) != 0) result = refuse(name, std::string("cannot write it: ") + std::strerror(errno));
    if (::close(fd) != 0 && result) result = refuse(name, std::string("cannot write it: ") + std::strerror(errno));
    return result;
}

Result unpack_entry(archive* reader, archive_entry* entry, const fs::path& root, std::int64_t& total) {
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    if (names_the_tree_itself(name) && archive_entry_filetype(entry) == AE_IFDIR && !archive_entry_hardlink(entry))
        return {};  // the staging folder stands for it
    auto parts = safe_parts(name);
    if (!parts) return std::unexpected(parts.error());
    if (auto made = check_parents(root, *parts, name, true); !made) return made;
    fs::path path = root;
    for (const auto& part : *parts) path /= part;
    const mode_t mode = archive_entry_perm(entry) & 0755;  // no set-id or world-writable bits

    if (const char* hardlink = archive_entry_hardlink(entry)) {
        auto target_parts = safe_parts(hardlink);
        if (!target_parts) return refuse(name, std::string("a hard link to ") + hardlink + " outside the tree");
        fs::path target = root;
        for (const auto& part : *target_parts) target /= part;
        struct stat info {};
        // Only to a file unpacked before, reached without a link on the way.
        if (!check_parents(root, *target_parts, name, false) || ::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return refuse(name, std::string("a hard link to ") + hardlink + ", which is no file of the tree");
        if (::link(target.c_str(), path.c_str()) != 0)
            return refuse(name, std::string("cannot link it: ") + std::strerror(errno));
        return {};
    }
    switch (archive_entry_filetype(entry)) {
        case AE_IFDIR: {
            struct stat info {};
            if (::lstat(path.c_str(), &info) == 0)
                return S_ISDIR(info.st_mode) ? Result{} : refuse(name, "a folder over a file or link");
            if (::mkdir(path.c_str(), mode | 0700) != 0)
                return refuse(name, std::string("cannot make it: ") + std::strerror(errno));
            return {};
        }
        case AE_IFREG: {
            // Counted before any data: a sparse entry's file is as large as it declares, however
            // few blocks it brings.
            const std::int64_t declared = archive_entry_size(entry);
            if (declared < 0 || declared > kMaxUnpackedBytes - total) return refuse(name, "the unpacked tree is too large");
            total += declared;
            return write_file(reader, path, mode | 0600, name, declared);
        }
        case AE_IFLNK: {
            const char* target = archive_entry_symlink(entry);
            if (!target || !target_stays_inside(*parts, target))
                return refuse(name, std::string("a link that leads outside the tree: ") + (target ? target : ""));
            if (::symlink(target, path.c_str()) != 0)
                return refuse(name, std::string("cannot make the link: ") + std::strerror(errno));
            return {};
        }
        default:
            return refuse(name, "a device, pipe or socket");
    }
}

}  // namespace

std::expected<void, std::string> unpack_tree(std::span<const std::uint8_t> bytes, const fs::path& folder) {
    // Packages are gzip-compressed tars and nothing else. Other readers bring formats no
    // package uses, and some of them run outside programs on the bytes.
    const std::string not_gzip_tar = "the package is not a gzip-compressed tar";
    if (bytes.size() < 2 || bytes[0] != 0x1f || bytes[1] != 0x8b) return std::unexpected(not_gzip_tar);
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
    if (!reader) return std::unexpected(std::string("cannot read the package"));
    if (archive_read_support_filter_gzip(reader.get()) != ARCHIVE_OK)  // not zlib's own reader
        return std::unexpected(std::string("cannot read gzip-compressed packages"));
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return std::unexpected("the package cannot be read: " + error_text(reader.get()));
    // One gzip layer over the bytes as they came, not a gzip inside it.
    if (archive_filter_count(reader.get()) != 2 || archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
        return std::unexpected(not_gzip_tar);
    std::int64_t total = 0;
    std::size_t entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK)
            return std::unexpected("the package is damaged: " + error_text(reader.get()));
        if (auto unpacked = unpack_entry(reader.get(), entry, folder, total); !unpacked) return unpacked;
        ++entries;
    }
    if (entries == 0) return std::unexpected(std::string("the package is empty"));
    return check_link_chains(folder);
}

}  // namespace shell
