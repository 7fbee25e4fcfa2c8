/*
 * Shared helpers for the asset tests: the two embedded fixture tables, the fixture folder paths,
 * whole-file reading, byte-to-string conversion, and the SHA-256 source expression that page
 * policies carry.
 */
#pragma once
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/assets.h"

// The fixture folder embedded twice by the build: with the default settings (addresses kept)
// and with the loopback settings (addresses pointed at 127.0.0.1).
namespace fixture_release {
const shell::AssetTable& embedded_assets();
}
namespace fixture_loopback {
const shell::AssetTable& embedded_assets();
}

namespace assets_test {

// FIXTURE_DIR must be defined as a macro when these tests are compiled.
inline const std::filesystem::path kFixtureDir = FIXTURE_DIR;
inline const std::filesystem::path kUiDir = kFixtureDir / "ui";

// Reads in binary mode so the bytes compare exactly with the decoded assets.
inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Formats the digest as a policy hash source: 'sha256-' followed by standard padded base64, inside
// single quotes.
inline std::string sha256_source(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The encoded length includes the terminating NUL that sodium_bin2base64 writes.
    char b64[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + b64 + "'";
}

}  // namespace assets_test
