/*
 * Expands setting references in a context-file text from left to right. Literal text between
 * references is copied unchanged. Each reference becomes the setting's text or, with the origin:
 * prefix, the origin that address_origin derives from it. The first unclosed ${, missing setting
 * or non-address value stops expansion with an error that quotes the whole input.
 */
#include "templates.h"

namespace glimra::tools {

std::expected<std::string, std::string> expand_settings(std::string_view text, const SettingsFile& settings) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = text.find("${", at);
        if (open == std::string_view::npos) {
            out += text.substr(at);
            return out;
        }
        out += text.substr(at, open - at);
        // The reference runs to the first } after the ${, so references do not nest: in "${a${b}}"
        // the key looked up is "a${b", and the last } is copied as text.
        const std::size_t close = text.find('}', open);
        if (close == std::string_view::npos)
            return std::unexpected("\"" + std::string(text) + "\": a ${ without its }");
        std::string_view reference = text.substr(open + 2, close - open - 2);
        const bool want_origin = reference.starts_with("origin:");
        // 7 is the length of "origin:", so "${origin:site.url}" looks up "site.url".
        if (want_origin) reference.remove_prefix(7);
        auto value = settings.value(reference);
        if (!value)
            return std::unexpected("\"" + std::string(text) + "\": the settings file has no text " +
                                   std::string(reference));
        if (want_origin) {
            auto origin = address_origin(*value);
            if (!origin)
                return std::unexpected("\"" + std::string(text) + "\": " + std::string(reference) +
                                       " is not an http(s) address");
            out += *origin;
        } else {
            out += *value;
        }
        // Scanning resumes after the }, so the text a setting's value expands to is never searched
        // for further references.
        at = close + 1;
    }
}

}  // namespace glimra::tools
