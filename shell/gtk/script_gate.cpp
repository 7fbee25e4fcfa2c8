#include "script_gate.h"

#include "bridge_protocol.h"

namespace shell::gtk {

namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Skips blanks, line ends and comments from at; answers where the next token starts.
std::size_t skip_trivia(std::string_view s, std::size_t at, bool* crossed_line) {
    while (at < s.size()) {
        if (is_space(s[at])) {
            ++at;
        } else if (is_line_end(s[at])) {
            if (crossed_line) *crossed_line = true;
            ++at;
        } else if (s.substr(at, 2) == "//") {
            while (at < s.size() && !is_line_end(s[at])) ++at;
        } else if (s.substr(at, 2) == "/*") {
            const auto end = s.find("*/", at + 2);
            if (end == std::string_view::npos) return s.size();
            for (auto i = at; i < end; ++i)
                if (is_line_end(s[i]) && crossed_line) *crossed_line = true;
            at = end + 2;
        } else {
            break;
        }
    }
    return at;
}

// The end of a string literal starting at a quote, or npos when it does not close.
std::size_t string_end(std::string_view s, std::size_t quote_at) {
    const char quote = s[quote_at];
    for (auto i = quote_at + 1; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
        } else if (s[i] == quote) {
            return i + 1;
        } else if (is_line_end(s[i])) {
            return std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

// Where the directive prologue ends: after the last string-literal statement at the top.
std::size_t prologue_end(std::string_view s) {
    std::size_t end = 0;
    std::size_t at = skip_trivia(s, 0, nullptr);
    while (at < s.size() && (s[at] == '\'' || s[at] == '"')) {
        const auto after_string = string_end(s, at);
        if (after_string == std::string_view::npos) break;
        bool crossed_line = false;
        const auto next = skip_trivia(s, after_string, &crossed_line);
        if (next < s.size() && s[next] == ';') {
            end = next + 1;
        } else if (next >= s.size() || crossed_line || s[next] == '}') {
            end = after_string;
        } else {
            break;  // a string that begins an expression: no directive
        }
        at = skip_trivia(s, end, nullptr);
    }
    return end;
}

}  // namespace

std::string gate_for_popups(std::string_view source) {
    const std::size_t split = prologue_end(source);
    std::string gated;
    gated.reserve(source.size() + 96);
    gated.append(source.substr(0, split));
    gated.append(split ? "\n" : "");
    gated.append("if (window.").append(gtk_bridge::kPopupMarkerName).append(" === true) throw 0;\n");
    gated.append(source.substr(split));
    return gated;
}

}  // namespace shell::gtk
