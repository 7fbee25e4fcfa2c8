/*
 * Parses the updater's minisign public key setting: base64 of a text whose first line starts with
 * "untrusted comment:" and whose next line is base64 of the key. The decoded key must be 42 bytes:
 * a two-byte "Ed" tag, an 8-byte key id and a 32-byte Ed25519 public key.
 */
#include "shell/minisign_key.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "shell/base64.h"

namespace shell {
namespace {

std::expected<std::vector<std::uint8_t>, std::string> from_base64(std::string_view text) {
    auto out = decode_base64(text, "\n\r");
    if (!out) return std::unexpected(std::string("not base64"));
    return *out;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view setting) {
    auto file = from_base64(setting);
    if (!file) return std::unexpected("update key: " + file.error());
    std::string text(file->begin(), file->end());
    auto first_break = text.find('\n');
    // rfind with position 0 is a prefix test on the first line.
    if (first_break == std::string::npos || text.rfind("untrusted comment:", 0) != 0)
        return std::unexpected(std::string("update key: no comment line"));
    // Everything after the first line break is the key line, with one trailing newline removed.
    std::string key_line = text.substr(first_break + 1);
    if (!key_line.empty() && key_line.back() == '\n') key_line.pop_back();
    auto key = from_base64(key_line);
    if (!key) return std::unexpected("update key line: " + key.error());
    if (key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd')
        return std::unexpected(std::string("update key: not an Ed25519 minisign key"));
    MinisignPublicKey parsed;
    std::memcpy(parsed.key_id.data(), key->data() + 2, 8);
    std::memcpy(parsed.public_key.data(), key->data() + 10, 32);
    return parsed;
}

}  // namespace shell
