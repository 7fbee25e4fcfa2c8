#include "json/host_json.h"

#include "json/utf8_sequence.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace glimra {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, unsigned code) {
    out += "\\u";
    out += kHex[(code >> 12) & 0xF];
    out += kHex[(code >> 8) & 0xF];
    out += kHex[(code >> 4) & 0xF];
    out += kHex[code & 0xF];
}

void write_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned code = 0;
        const std::size_t length = utf8_sequence_length(text, i, code);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid sequence
            ++i;
            continue;
        }
        switch (code) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            // "<" would let "</script>" or "<!--" end or bend a script element; the two
            // separators end a line in older JavaScript string literals.
            case '<':
            case 0x2028:
            case 0x2029: append_unicode_escape(out, code); break;
            default:
                if (code < 0x20) {
                    append_unicode_escape(out, code);
                } else {
                    out.append(text.substr(i, length));
                }
        }
        i += length;
    }
    out += '"';
}

template <class Integer>
void write_integer(std::string& out, Integer value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The shortest digits that read back as value, placed so that the text always has a
// decimal point: plain positional form from 1e-6 up (whole numbers of any size end
// in ".0"), and d.ddde-N below that.
void write_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

    if (!text.empty() && text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    const std::string_view exponent_text = text.substr(e + 1);
    const char* first = exponent_text.data();
    if (*first == '+') ++first;
    std::from_chars(first, exponent_text.data() + exponent_text.size(), exponent);

    const int count = static_cast<int>(digits.size());
    if (exponent >= 0) {
        if (count <= exponent + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
            out += '.';
            out.append(digits, static_cast<std::size_t>(exponent + 1));
        }
    } else if (exponent >= -6) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        out += digits[0];
        out += '.';
        out += count > 1 ? digits.substr(1) : std::string("0");
        out += 'e';
        write_integer(out, exponent);
    }
}

bool is_container(const shell::Json& value) { return value.is_array() || value.is_object(); }

void write_scalar(std::string& out, const shell::Json& value) {
    using Type = shell::Json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
        case Type::array:
        case Type::object: out += "null"; break;
        case Type::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case Type::number_integer: write_integer(out, value.get<std::int64_t>()); break;
        case Type::number_unsigned: write_integer(out, value.get<std::uint64_t>()); break;
        case Type::number_float: write_double(out, value.get<double>()); break;
        case Type::string: write_string(out, value.get_ref<const std::string&>()); break;
        case Type::binary: {
            out += '[';
            bool first = true;
            for (std::uint8_t byte : value.get_binary()) {
                if (!first) out += ',';
                first = false;
                write_integer(out, static_cast<unsigned>(byte));
            }
            out += ']';
            break;
        }
    }
}

// An array or object being written, and its next item.
struct OpenContainer {
    const shell::Json* container;
    shell::Json::const_iterator next;
};

// Arrays and objects are walked on a stack of their own, so that no depth of nesting can
// exhaust the call stack. The object type is a std::map over std::string, whose order is
// the byte order of the keys (char_traits<char> compares as unsigned char).
void write_value(std::string& out, const shell::Json& value) {
    if (!is_container(value)) {
        write_scalar(out, value);
        return;
    }
    std::vector<OpenContainer> open;
    auto enter = [&](const shell::Json& container) {
        out += container.is_array() ? '[' : '{';
        open.push_back({&container, container.cbegin()});
    };
    enter(value);
    while (!open.empty()) {
        auto& top = open.back();
        if (top.next == top.container->cend()) {
            out += top.container->is_array() ? ']' : '}';
            open.pop_back();
            continue;
        }
        if (top.next != top.container->cbegin()) out += ',';
        if (top.container->is_object()) {
            write_string(out, top.next.key());
            out += ':';
        }
        const shell::Json& item = *top.next;
        ++top.next;
        if (is_container(item)) {
            enter(item);  // may move `top`: not used after this
        } else {
            write_scalar(out, item);
        }
    }
}

// False when arrays and objects nest deeper than the limit anywhere in the text. Only
// brackets outside strings count; the parser checks the rest of the grammar.
bool nesting_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::string write_json(const shell::Json& value) {
    std::string out;
    write_value(out, value);
    return out;
}

std::optional<shell::Json> read_json(std::string_view text) {
    if (!nesting_within(text, kMaxJsonNesting)) return std::nullopt;
    shell::Json value = shell::Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace glimra
