#pragma once
// Minisign signatures: the four-line signature file and its check against a public key.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "shell/minisign_key.h"

namespace shell {

struct MinisignSignature {
    bool prehashed = false;  // "ED": the BLAKE2b-512 hash of the data is signed; "Ed": the data itself
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted_comment
};

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text);

// Checks the key id and the trusted comment's global signature, which needs no data: the
// comment is then as the key's owner wrote it.
std::expected<MinisignSignature, std::string> verify_trusted_comment(std::string_view signature_file,
                                                                     const MinisignPublicKey& key);

// Checks the key id, the data's signature and the trusted comment's global signature.
std::expected<void, std::string> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_file,
                                                 const MinisignPublicKey& key);

}  // namespace shell
