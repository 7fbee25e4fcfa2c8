/*
 * Parses minisign signature files and checks them with libsodium. parse_minisign_signature takes
 * the algorithm, key id, signature, trusted comment and global signature from the first four
 * lines. parse_with_key also starts libsodium and rejects a signature made with another key.
 * verify_trusted_comment checks only the global signature, while verify_minisign checks the data's
 * signature and then the global one.
 */
#include "minisign_signature.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "shell/base64.h"

namespace shell {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Accepts LF and CRLF line ends. A final newline adds no empty line, but blank lines in the middle
// are kept, so each line's position stays fixed.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text, const char* what) {
    auto out = shell::decode_base64(text);
    if (!out) return std::unexpected(std::string("signature: the ") + what + " is not base64");
    return *out;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    const char* digits = "0123456789ABCDEF";
    // For example, the bytes 01 02 print as "0201".
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {  // minisign prints the id little-endian
        out += digits[*it >> 4];
        out += digits[*it & 15];
    }
    return out;
}

}  // namespace

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text) {
    auto lines = lines_of(file_text);
    if (lines.size() < 4) return std::unexpected(std::string("signature: the file is incomplete"));
    // The untrusted prefix is matched without its trailing space.
    if (!lines[0].starts_with(kUntrusted.substr(0, kUntrusted.size() - 1)))
        return std::unexpected(std::string("signature: no untrusted comment line"));
    if (!lines[2].starts_with(kTrusted)) return std::unexpected(std::string("signature: no trusted comment line"));

    auto body = decode(lines[1], "signature line");
    if (!body) return std::unexpected(body.error());
    // The 74 bytes are a two-byte algorithm tag, an eight-byte key id and a 64-byte signature,
    // copied from offsets 0, 2 and 10.
    if (body->size() != 74) return std::unexpected(std::string("signature: the signature line has the wrong length"));
    MinisignSignature parsed;
    if ((*body)[0] == 'E' && (*body)[1] == 'D') {
        parsed.prehashed = true;
    } else if ((*body)[0] == 'E' && (*body)[1] == 'd') {
        parsed.prehashed = false;
    } else {
        return std::unexpected(std::string("signature: unknown signature algorithm"));
    }
    std::memcpy(parsed.key_id.data(), body->data() + 2, 8);
    std::memcpy(parsed.signature.data(), body->data() + 10, 64);
    // The comment is kept byte for byte, extra spaces included, because the global check signs
    // exactly these bytes.
    parsed.trusted_comment = std::string(lines[2].substr(kTrusted.size()));

    auto global = decode(lines[3], "global signature");
    if (!global) return std::unexpected(global.error());
    if (global->size() != 64) return std::unexpected(std::string("signature: the global signature has the wrong length"));
    std::memcpy(parsed.global_signature.data(), global->data(), 64);
    return parsed;
}

namespace {

std::expected<MinisignSignature, std::string> parse_with_key(std::string_view signature_file, const MinisignPublicKey& key) {
    // Every public check passes through here, so libsodium is started before any other call to it.
    // A result of 1 (already started) counts as success.
    if (sodium_init() < 0) return std::unexpected(std::string("signature: libsodium did not start"));
    auto signature = parse_minisign_signature(signature_file);
    if (!signature) return std::unexpected(signature.error());
    // A wrong key id fails before any signature is checked, and both ids are shown in hex.
    if (signature->key_id != key.key_id)
        return std::unexpected("signature: made with key " + hex(signature->key_id) + ", not the update key " +
                               hex(key.key_id));
    return signature;
}

std::expected<void, std::string> check_global_signature(const MinisignSignature& signature, const MinisignPublicKey& key) {
    // The global message is the 64-byte signature followed directly by the comment, with no
    // separator.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                    key.public_key.data()) != 0)
        return std::unexpected(std::string("signature: the trusted comment does not match its signature"));
    return {};
}

}  // namespace

std::expected<MinisignSignature, std::string> verify_trusted_comment(std::string_view signature_file,
                                                                     const MinisignPublicKey& key) {
    auto signature = parse_with_key(signature_file, key);
    if (!signature) return signature;
    if (auto checked = check_global_signature(*signature, key); !checked) return std::unexpected(checked.error());
    return signature;
}

std::expected<void, std::string> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_file,
                                                 const MinisignPublicKey& key) {
    auto signature = parse_with_key(signature_file, key);
    if (!signature) return std::unexpected(signature.error());

    bool valid = false;
    if (signature->prehashed) {
        // For "ED" the message checked is the unkeyed 64-byte BLAKE2b hash of the data, not the
        // data itself.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        valid = crypto_sign_verify_detached(signature->signature.data(), hash.data(), hash.size(),
                                            key.public_key.data()) == 0;
    } else {
        valid = crypto_sign_verify_detached(signature->signature.data(), data.data(), data.size(),
                                            key.public_key.data()) == 0;
    }
    if (!valid) return std::unexpected(std::string("signature: the package does not match its signature"));
    // The data is checked first, so a mismatched package is reported as that rather than as a bad
    // comment.
    return check_global_signature(*signature, key);
}

}  // namespace shell
