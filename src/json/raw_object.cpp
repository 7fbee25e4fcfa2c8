#include "json/raw_object.h"

#include <vector>

#include "json/host_json.h"
#include "json/utf8_sequence.h"

namespace glimra {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Checks the JSON grammar over one text and copies each token, without the white space
// between tokens, to out. Nesting is tracked on a stack of its own, so no depth of
// arrays and objects can exhaust the call stack.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    void skip_space() {
        while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    }
    bool at_end() const { return pos_ == text_.size(); }
    bool take(char c, std::string& out) {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        out += c;
        ++pos_;
        return true;
    }
    bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

    bool string(std::string& out) {
        const std::size_t start = pos_;
        if (!peek('"')) return false;
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                out.append(text_.substr(start, pos_ - start));
                return true;
            }
            if (c == '\\') {
                if (++pos_ >= text_.size()) return false;
                const char e = text_[pos_];
                if (e == 'u') {
                    if (pos_ + 4 >= text_.size()) return false;
                    for (std::size_t k = 1; k <= 4; ++k) {
                        if (!is_hex(text_[pos_ + k])) return false;
                    }
                    pos_ += 5;
                } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                           e == 'r' || e == 't') {
                    ++pos_;
                } else {
                    return false;
                }
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;
            unsigned code = 0;
            const std::size_t length = utf8_sequence_length(text_, pos_, code);
            if (length == 0) return false;
            pos_ += length;
        }
        return false;
    }

    bool number(std::string& out) {
        const std::size_t start = pos_;
        if (peek('-')) ++pos_;
        if (peek('0')) {
            ++pos_;
        } else if (!digits()) {
            return false;
        }
        if (peek('.')) {
            ++pos_;
            if (!digits()) return false;
        }
        if (peek('e') || peek('E')) {
            ++pos_;
            if (peek('+') || peek('-')) ++pos_;
            if (!digits()) return false;
        }
        out.append(text_.substr(start, pos_ - start));
        return true;
    }

    bool literal(std::string& out) {
        for (std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(pos_, word.size()) == word) {
                pos_ += word.size();
                out.append(word);
                return true;
            }
        }
        return false;
    }

    // One whole value, nested arrays and objects included.
    bool value(std::string& out) {
        std::vector<char> open;  // '[' or '{' of each container we are inside
        for (;;) {
            skip_space();
            if (take('[', out)) {
                skip_space();
                if (!take(']', out)) {
                    open.push_back('[');
                    continue;  // the first item
                }
            } else if (take('{', out)) {
                skip_space();
                if (!take('}', out)) {
                    open.push_back('{');
                    if (!member_name(out)) return false;
                    continue;  // the first member's value
                }
            } else if (peek('"')) {
                if (!string(out)) return false;
            } else if (peek('-') || (pos_ < text_.size() && is_digit(text_[pos_]))) {
                if (!number(out)) return false;
            } else if (!literal(out)) {
                return false;
            }
            // A value has ended: close what it ends, then expect the next item or member.
            for (;;) {
                if (open.empty()) return true;
                skip_space();
                if (take(open.back() == '[' ? ']' : '}', out)) {
                    open.pop_back();
                    continue;
                }
                if (!take(',', out)) return false;
                if (open.back() == '{' && !member_name(out)) return false;
                break;
            }
        }
    }

    // A member's name and its colon, with the white space around them.
    bool member_name(std::string& out) {
        skip_space();
        if (!string(out)) return false;
        skip_space();
        return take(':', out);
    }

private:
    bool digits() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        return pos_ > start;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// The name a member goes by: its text decoded, or, when that fails, the text between its quotes.
std::string member_name_of(const std::string& key_text) {
    // Without an escape the text between the quotes is the name (the scanner checked its UTF-8).
    if (key_text.find('\\') == std::string::npos) return key_text.substr(1, key_text.size() - 2);
    if (auto decoded = read_json(key_text); decoded && decoded->is_string()) {
        return decoded->get<std::string>();
    }
    return key_text.substr(1, key_text.size() - 2);
}

// The members of the object in text for which keep(name) holds.
template <class Keep>
std::optional<RawObject> read_members(std::string_view text, Keep keep) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Scanner scan(text);
    std::string ignored;
    scan.skip_space();
    if (!scan.take('{', ignored)) return std::nullopt;
    RawObject object;
    scan.skip_space();
    if (!scan.take('}', ignored)) {
        RawMember member;
        for (;;) {
            // Cleared, not made anew: a member that is not kept costs no allocation.
            member.key_text.clear();
            member.value_text.clear();
            scan.skip_space();
            if (!scan.string(member.key_text)) return std::nullopt;
            scan.skip_space();
            if (!scan.take(':', ignored)) return std::nullopt;
            if (!scan.value(member.value_text)) return std::nullopt;
            if (std::string name = member_name_of(member.key_text); keep(name)) {
                object.insert_or_assign(std::move(name), std::move(member));
            }
            scan.skip_space();
            if (scan.take('}', ignored)) break;
            if (!scan.take(',', ignored)) return std::nullopt;
        }
    }
    scan.skip_space();
    if (!scan.at_end()) return std::nullopt;
    return object;
}

}  // namespace

std::optional<RawObject> read_raw_object(std::string_view text) {
    return read_members(text, [](const std::string&) { return true; });
}

std::optional<RawObject> read_raw_members(std::string_view text, std::span<const std::string_view> names) {
    return read_members(text, [names](const std::string& name) {
        for (const std::string_view wanted : names) {
            if (name == wanted) return true;
        }
        return false;
    });
}

std::string write_raw_object(const RawObject& object) {
    // Made at its full size once: a large object would otherwise be held twice as it grows.
    std::size_t size = 2 + (object.empty() ? 0 : object.size() - 1);
    for (const auto& [name, member] : object) size += member.key_text.size() + 1 + member.value_text.size();
    std::string out;
    out.reserve(size);
    out += '{';
    bool first = true;
    for (const auto& [name, member] : object) {
        if (!first) out += ',';
        first = false;
        out += member.key_text;
        out += ':';
        out += member.value_text;
    }
    out += '}';
    return out;
}

}  // namespace glimra
