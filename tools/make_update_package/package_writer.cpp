/*
 * Builds the update package in memory and signs it. pack_tree lists the tree, sorts the paths and
 * streams them as a pax-restricted tar through libarchive's gzip filter, with append collecting
 * the output bytes in a vector. sign_package makes a minisign-format prehashed signature over
 * those bytes and its trusted comment, using the key read by read_secret_key.
 */
#include "package_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

namespace glimra::tools {
namespace {

namespace fs = std::filesystem;

// libarchive write callback: out is the vector handed to archive_write_open. Reporting the full
// size tells libarchive every byte was taken.
la_ssize_t append(archive*, void* out, const void* data, size_t size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(out);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
    return static_cast<la_ssize_t>(size);
}

// sodium_base64_encoded_len counts a terminating NUL, which pop_back removes so the string holds
// only the base64 text.
std::string base64(const std::uint8_t* data, std::size_t size) {
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// libarchive may leave its error text unset.
std::string write_error(archive* writer) {
    const char* text = archive_error_string(writer);
    return "cannot write the package: " + std::string(text && *text ? text : "unknown error");
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> pack_tree(const fs::path& tree) {
    std::error_code error;
    std::vector<fs::path> items;
    // The iterator stops at the first error rather than throwing. By default it does not descend
    // through links to folders, so links are listed as items.
    for (fs::recursive_directory_iterator it(tree, error), end; !error && it != end; it.increment(error))
        items.push_back(it->path());
    if (error) return std::unexpected("cannot read " + tree.string() + ": " + error.message());
    // Path comparison goes element by element, so a folder sorts before its contents ("a" before
    // "a/b") and entry order does not depend on how the file system lists the folder.
    std::sort(items.begin(), items.end());

    std::vector<std::uint8_t> out;
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    archive_write_set_format_pax_restricted(writer.get());
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_bytes_in_last_block(writer.get(), 1);  // no zero padding after the gzip stream
    if (archive_write_open(writer.get(), &out, nullptr, append, nullptr) != ARCHIVE_OK)
        return std::unexpected(write_error(writer.get()));
    for (const auto& item : items) {
        struct stat info {};
        // lstat describes a link itself, not its target, so links are stored as links.
        if (::lstat(item.c_str(), &info) != 0) return std::unexpected("cannot read " + item.string());
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), item.lexically_relative(tree).c_str());  // never through a link
        // Only owner rwx and group/other r-x survive; for example, 0664 becomes 0644 and setuid
        // bits are dropped.
        archive_entry_set_perm(entry.get(), info.st_mode & 0755);
        archive_entry_set_mtime(entry.get(), info.st_mtime, 0);
        std::string content;
        if (S_ISDIR(info.st_mode)) {
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
        } else if (S_ISLNK(info.st_mode)) {
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            // The link target is stored exactly as read, whether relative or absolute.
            archive_entry_set_symlink(entry.get(), fs::read_symlink(item).c_str());
        } else if (S_ISREG(info.st_mode)) {
            std::ifstream in(item, std::ios::binary);
            // Each regular file is read whole into memory before its header is written, because
            // the header needs the size.
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
        } else {
            return std::unexpected(item.string() + " is neither a file, a folder nor a link");
        }
        // Folders, links and empty files are written as a header alone with no data call.
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK ||
            (!content.empty() && archive_write_data(writer.get(), content.data(), content.size()) < 0))
            return std::unexpected(write_error(writer.get()));
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return std::unexpected(write_error(writer.get()));
    return out;
}

std::string sign_package(const std::vector<std::uint8_t>& package, const SecretKey& key,
                         const std::string& trusted_comment) {
    // crypto_generichash_BYTES_MAX is 64, so the package is reduced to a 64-byte BLAKE2b hash
    // before signing (the prehashed form).
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), package.data(), package.size(), nullptr, 0);
    // 74 bytes: the two-letter algorithm marker "ED", the 8-byte key id, then the 64-byte
    // signature written in place at offset 10.
    std::array<std::uint8_t, 74> line{'E', 'D'};
    std::copy(key.key_id.begin(), key.key_id.end(), line.begin() + 2);
    crypto_sign_detached(line.data() + 10, nullptr, hash.data(), hash.size(), key.secret_key.data());

    // The global signature covers the package signature followed by the trusted comment, which
    // ties the comment to this signature.
    std::vector<std::uint8_t> global_message(line.begin() + 10, line.end());
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    std::array<std::uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), key.secret_key.data());

    // Four lines: untrusted comment, base64 signature line, trusted comment, base64 global
    // signature.
    return "untrusted comment: GLIMRA update package\n" + base64(line.data(), line.size()) + "\ntrusted comment: " +
           trusted_comment + "\n" + base64(global.data(), global.size()) + "\n";
}

}  // namespace glimra::tools
