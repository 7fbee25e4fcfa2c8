/*
 * Keeps the token key in a file of its own outside the data folder. key_file_path picks the place
 * and refuses one inside the data folder. load reads no more than a key's size and treats a
 * missing or wrongly sized file as no key. keep writes a fresh key under a random temporary name
 * and links it into place, and it answers the key already there when another process got there
 * first. key_for_new_token loads first and keeps a random key only when none is found. Key bytes
 * are wiped when a TokenKey dies and after a read.
 */
#include "data/key_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>

#include "data/data_folder.h"
#include "data/owner_scope.h"
#include "data/replace_file.h"

namespace glimra {
namespace {

static_assert(kTokenKeySize == crypto_secretbox_KEYBYTES);

std::string error_text(int error) { return std::system_category().message(error); }

// A key file holds exactly the key's bytes; anything else counts as no key.
std::optional<TokenKey> key_from_bytes(std::string_view bytes) {
    if (bytes.size() != kTokenKeySize) return std::nullopt;
    TokenKey key;
    std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
    return key;
}

std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code error;
    auto full = std::filesystem::weakly_canonical(path, error);
    // weakly_canonical resolves links in the part of the path that exists; when it fails, only "."
    // and ".." are folded lexically.
    return error ? path.lexically_normal() : full;
}

bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    const auto a = resolved(inner);
    const auto b = resolved(outer);
    const auto [outer_left, inner_left] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    (void)inner_left;
    // Inside when every component of outer matches the start of inner, or all but a trailing empty
    // one: "/d/x/" ends in an empty component, so it still contains "/d/x/k".
    return outer_left == b.end() || (std::next(outer_left) == b.end() && outer_left->empty());
}

std::expected<void, std::string> write_new_file(const std::filesystem::path& path,
                                                const TokenKey& key) {
    // O_EXCL fails on any name that already exists, a link included, so the key only ever goes
    // into a file this call made.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(error_text(errno));
    const auto* data = key.bytes.data();
    std::size_t left = key.bytes.size();
    int error = 0;
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // The bytes reach disk before the name is linked; the first error wins, and a file that failed
    // is unlinked.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(path.c_str());
        return std::unexpected(error_text(error));
    }
    return {};
}

void flush_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

TokenKey::~TokenKey() { sodium_memzero(bytes.data(), bytes.size()); }

TokenKey TokenKey::random() {
    TokenKey key;
    crypto_secretbox_keygen(key.bytes.data());
    return key;
}

std::vector<TokenKey> KeyStore::keys_to_open() {
    std::vector<TokenKey> keys;
    // A failed or empty load gives an empty list, not an error.
    if (auto key = load(); key && *key) keys.push_back(**key);
    return keys;
}

std::expected<TokenKey, std::string> key_for_new_token(KeyStore& store) {
    auto kept = store.load();
    if (kept && *kept) return **kept;
    if (sodium_init() < 0) return std::unexpected(std::string("No random source"));
    return store.keep(TokenKey::random());
}

std::expected<std::filesystem::path, std::string> key_file_path(std::string_view identifier) {
    const auto folder_of_data = data_folder(identifier);
    if (!folder_of_data) return std::unexpected(std::string("No data folder"));
    std::optional<std::filesystem::path> base = absolute_env_path("XDG_DATA_HOME");
    if (!base) {
        const auto home = absolute_env_path("HOME");
        if (!home) return std::unexpected(std::string("No folder for the token key"));
        base = *home / ".local" / "share";
    }
    auto path = *base / std::filesystem::path(identifier) / "token.key";
    // For example, if the data root were $HOME/.local/share with XDG_DATA_HOME unset, the key path
    // would fall inside the data folder and be refused.
    if (is_within(path, *folder_of_data)) {
        return std::unexpected(std::string("The token key would be kept in the data folder"));
    }
    return path;
}

FileKeyStore::FileKeyStore(std::string identifier) : identifier_(std::move(identifier)) {}

std::expected<std::optional<TokenKey>, std::string> FileKeyStore::load() {
    auto path = key_file_path(identifier_);
    if (!path) return std::unexpected(path.error());
    struct stat info{};
    if (::stat(path->c_str(), &info) != 0) {
        // A missing file, or a missing folder on the way to it, means no key has been kept yet.
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<TokenKey>{};
        return std::unexpected(error_text(errno));
    }
    // No further than a key's size: a larger file holds no key, however large it is.
    auto readout = read_data_file(*path, kTokenKeySize);
    if (!readout || (!readout->bytes && !readout->too_large)) {
        return std::unexpected(std::string("The token key cannot be read"));
    }
    // A file longer than 32 bytes is read no further and counts as no key, just as a shorter one
    // does in key_from_bytes.
    if (readout->too_large) return std::optional<TokenKey>{};
    auto key = key_from_bytes(*readout->bytes);
    sodium_memzero(readout->bytes->data(), readout->bytes->size());
    return key;
}

std::expected<TokenKey, std::string> FileKeyStore::keep(const TokenKey& fresh) {
    auto path = key_file_path(identifier_);
    if (!path) return std::unexpected(path.error());
    const auto folder = path->parent_path();
    const auto owner = OwnerScope::take(folder);
    if (!owner) return std::unexpected(owner.error());
    if (auto created = create_private_folder(folder); !created) {
        return std::unexpected(created.error());
    }
    if (sodium_init() < 0) return std::unexpected(std::string("No random source"));

    char suffix[17];
    // Each of the 16 characters is drawn without bias, so another process is unlikely to pick the
    // same name.
    for (int i = 0; i < 16; ++i) suffix[i] = "0123456789abcdef"[randombytes_uniform(16)];
    suffix[16] = '\0';
    const auto temporary = folder / (std::string(".token.key.") + suffix + ".tmp");
    if (auto written = write_new_file(temporary, fresh); !written) {
        return std::unexpected(written.error());
    }

    // link() puts the key in place only when none is there yet, also against another
    // process making one at the same moment.
    if (::link(temporary.c_str(), path->c_str()) == 0) {
        ::unlink(temporary.c_str());
        flush_folder(folder);
        return fresh;
    }
    const int link_error = errno;
    // A key is already in place; it wins unless it fails to load or is damaged, and then the
    // rename below replaces it.
    if (link_error == EEXIST) {
        auto existing = load();
        if (existing && *existing) {
            ::unlink(temporary.c_str());
            return **existing;
        }
    }
    // A damaged key file opens nothing, so a fresh key may replace it; so may a
    // file system without hard links.
    if (::rename(temporary.c_str(), path->c_str()) != 0) {
        // errno is saved before the unlink can change it.
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(error_text(error));
    }
    // Flushing the folder puts the new name on disk; a failure there is not reported.
    flush_folder(folder);
    return fresh;
}

}  // namespace glimra
