/*
 * Picks a response content type for an asset, first from the extension of the path's last segment,
 * matched case-insensitively against a fixed table, and otherwise by sniffing the bytes. Sniffing
 * recognises a few binary signatures, then accepts UTF-8 text as plain text, and falls back to a
 * generic binary type.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "shell/assets.h"

namespace shell {
namespace {

// Text types carry a UTF-8 charset; binary types carry none.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kByExtension{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".avif", "image/avif"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".mp4", "video/mp4"},
    {".webm", "video/webm"},
    {".wasm", "application/wasm"},
}};

// Only ASCII letters are lowered; other bytes pass through unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

// False when the bytes are too short to hold the signature at that offset, so memcmp never reads
// past the end.
bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// Rejects any NUL byte, a lead byte below 0xC2 that would start a two-byte sequence, any lead byte
// above 0xF4, a stray continuation byte, and a sequence cut off by the end; for example C3 A9
// passes, while a lone C3 as the last byte fails. Empty input counts as text.
bool is_utf8_text(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t c = bytes[i];
        std::size_t extra = 0;
        if (c == 0) return false;
        if (c < 0x80) extra = 0;
        else if ((c & 0xe0) == 0xc0 && c >= 0xc2) extra = 1;
        else if ((c & 0xf0) == 0xe0) extra = 2;
        else if ((c & 0xf8) == 0xf0 && c <= 0xf4) extra = 3;
        else return false;
        if (i + extra >= bytes.size() && extra > 0) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// Only binary formats with an unmistakable signature are recognised; markup is never
// sniffed, so a file without an extension cannot become a page.
std::string_view sniff(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts_with(bytes, 0, "\xff\xd8\xff")) return "image/jpeg";
    if (starts_with(bytes, 0, "GIF87a") || starts_with(bytes, 0, "GIF89a")) return "image/gif";
    if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return "image/webp";
    // Signatures holding NUL bytes need an explicit length, because a string_view built from a
    // literal alone would stop at the first NUL.
    if (starts_with(bytes, 0, std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
    if (starts_with(bytes, 0, "wOF2")) return "font/woff2";
    if (starts_with(bytes, 0, "wOFF")) return "font/woff";
    if (starts_with(bytes, 0, "OTTO")) return "font/otf";
    if (starts_with(bytes, 0, std::string_view("\x00\x01\x00\x00", 4))) return "font/ttf";
    // The escape is split from the letters so that the hex escape cannot swallow the 'a' that
    // follows it.
    if (starts_with(bytes, 0, std::string_view("\x00" "asm", 4))) return "application/wasm";
    if (starts_with(bytes, 0, "%PDF-")) return "application/pdf";
    if (is_utf8_text(bytes)) return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

}  // namespace

// The dot test ignores a leading dot, so a name such as ".config" counts as having no extension
// and is sniffed. For example, "/img/Logo.PNG" gives ".png" and image/png, while "/dir.v2/readme"
// has no dot in its last segment and is sniffed.
std::string asset_content_type(std::string_view path, std::span<const std::uint8_t> bytes) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) {
        const std::string extension = lower(name.substr(dot));
        for (const auto& [known, type] : kByExtension)
            if (known == extension) return std::string(type);
    }
    return std::string(sniff(bytes));
}

}  // namespace shell
