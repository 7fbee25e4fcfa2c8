// The signal payload. Nothing here is tied to one platform.
#include <string_view>

#include "shell/platform/single_instance.h"
#include "shell/platform/signal_payload.h"

namespace shell {
namespace {

// The text put in for each byte sequence that cannot be decoded.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Cuts at the first NUL, because NUL separates the fields of the current payload. With no NUL,
// find gives npos and the whole text is kept.
std::string_view before_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

// Always yields at least one piece and keeps empty ones. An empty text gives one empty piece, and
// "a\0\0b" gives "a", "", "b".
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (true) {
        auto at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

// front() needs no check because split never returns an empty vector. The first piece is the
// working folder and the rest are arguments.
InstanceSignal signal_from_pieces(const std::vector<std::string_view>& pieces) {
    InstanceSignal signal{to_valid_utf8(pieces.front()), {}};
    for (std::size_t i = 1; i < pieces.size(); ++i) signal.arguments.push_back(to_valid_utf8(pieces[i]));
    return signal;
}

void append(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Continuation count and the allowed range of the first continuation byte, which
        // rules out overlong forms, surrogates and values above U+10FFFF.
        std::size_t need = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
        } else if (lead == 0xE0) {
            need = 2, low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            need = 2;
        } else if (lead == 0xED) {
            need = 2, high = 0x9F;
        } else if (lead == 0xF0) {
            need = 3, low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            need = 3;
        } else if (lead == 0xF4) {
            need = 3, high = 0x8F;
        } else {
            // Bytes 0x80–0xC1 and 0xF5–0xFF never start a sequence, so each is replaced on its
            // own.
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1, got = 0;
        while (got < need && j < n) {
            const auto next = static_cast<unsigned char>(bytes[j]);
            // Only the first continuation byte has the narrowed range; later ones take the full
            // 0x80–0xBF. For example, E0 9F 80 stops here because 9F is below A0.
            if (next < (got == 0 ? low : 0x80) || next > (got == 0 ? high : 0xBF)) break;
            ++j, ++got;
        }
        if (got == need) {
            out.append(bytes.substr(i, j - i));
        } else {
            // A broken sequence becomes one replacement, and i moves past the bytes accepted so
            // far. The byte that stopped it is then read again as a new lead. For example, E2 82
            // 41 gives one replacement followed by 'A'.
            out += kReplacement;
        }
        i = j;
    }
    return out;
}

std::vector<std::uint8_t> encode_instance_signal(std::string_view working_folder,
                                                 const std::vector<std::string>& arguments) {
    std::vector<std::uint8_t> out;
    append(out, to_valid_utf8(before_nul(working_folder)));
    for (const auto& argument : arguments) {
        out.push_back(0);
        append(out, to_valid_utf8(before_nul(argument)));
    }
    return out;
}

std::optional<InstanceSignal> decode_instance_signal(std::uint32_t tag,
                                                     std::span<const std::uint8_t> payload) {
    std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    // Under the old tag the fields are separated by '|' and end at the first NUL. An empty payload
    // still decodes, to an empty folder with no arguments.
    if (tag == kSignalTag) return signal_from_pieces(split(text, '\0'));
    if (tag == kOldSignalTag) return signal_from_pieces(split(before_nul(text), '|'));
    return std::nullopt;
}

namespace single_instance_detail {

std::vector<std::uint8_t> encode_signal_within(std::string_view working_folder,
                                               const std::vector<std::string>& arguments,
                                               std::size_t limit) {
    std::vector<std::uint8_t> out;
    append(out, to_valid_utf8(before_nul(working_folder)));
    if (out.size() > limit) out.clear();  // cannot happen for a real folder; send none
    for (const auto& argument : arguments) {
        auto text = to_valid_utf8(before_nul(argument));
        // The sum counts the NUL separator. The first argument that does not fit ends the list, so
        // the receiver gets a prefix of it. For example, with limit 10, a 4-byte folder and a
        // 5-byte argument give 4+1+5=10, which fits.
        if (out.size() + 1 + text.size() > limit) break;
        out.push_back(0);
        append(out, text);
    }
    return out;
}

}  // namespace single_instance_detail
}  // namespace shell
