/*
 * Derives placeholder values from the settings file and fills page-script texts with them.
 * catalog_text_fills gives each text setting its value as a JSON literal, and gives http or https
 * addresses two more entries for the host. fill_catalog_text first uses placeholders_in to check
 * that every placeholder in the text has an entry. It then converts the entries to Fill and does a
 * single fill_placeholders pass.
 */
#include "catalog_text_fills.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "page_scripts/fill_placeholders.h"
#include "json/host_json.h"
#include "shell/url.h"

namespace glimra::tools {
namespace {

std::string upper(std::string text) {
    // The cast through unsigned char keeps toupper defined for bytes above 127.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool is_name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

std::string regex_escaped(std::string_view text) {
    static constexpr std::string_view kSpecial = "\\^$.*+?()[]{}|/-";
    std::string out;
    for (char c : text) {
        if (kSpecial.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::vector<std::string> placeholders_in(std::string_view text) {
    std::vector<std::string> found;
    // The search restarts one past each '{', so in "{{A}}" the inner "{A}" is still found; a name
    // must start with A-Z, so "{a}" and "{1}" are skipped.
    for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        std::size_t end = open + 1;
        if (end >= text.size() || text[end] < 'A' || text[end] > 'Z') continue;
        while (end < text.size() && is_name_char(text[end])) ++end;
        if (end < text.size() && text[end] == '}') found.emplace_back(text.substr(open, end + 1 - open));
    }
    return found;
}

std::expected<std::vector<TextFill>, std::string> catalog_text_fills(const SettingsFile& settings) {
    std::vector<TextFill> fills;
    for (const auto& setting : settings.settings) {
        if (setting.is_array) continue;
        const std::string name = upper(setting.name());
        const std::string& value = setting.values.front();
        fills.push_back({"{" + name + "}", write_json(value)});
        // Only values that start with an http or https scheme get host entries; any failure aborts
        // the whole list.
        if (!value.starts_with("http://") && !value.starts_with("https://")) continue;
        auto parsed = shell::parse_url(value);
        if (!parsed || parsed->host.empty())
            return std::unexpected(setting.dotted() + ": " + value + " is not an address with a host");
        auto origin = shell::url_origin(parsed->serialization);
        if (!origin) return std::unexpected(setting.dotted() + ": " + value + " has no origin");
        // The pattern keeps whatever follows the origin's "://", which may include a port, while
        // _HOSTNAME uses the parsed host alone.
        const std::string host = origin->substr(origin->find("://") + 3);
        fills.push_back({"{" + name + "_HOSTNAME}", write_json(parsed->host)});
        fills.push_back({"{" + name + "_HOST_PATTERN}", write_json(regex_escaped(host))});
    }
    return fills;
}

std::expected<std::string, std::string> fill_catalog_text(std::string_view text, const std::vector<TextFill>& fills) {
    for (const auto& placeholder : placeholders_in(text))
        if (std::ranges::none_of(fills, [&](const TextFill& fill) { return fill.placeholder == placeholder; }))
            return std::unexpected("no setting fills " + placeholder);
    std::vector<Fill> one_pass;
    for (const auto& fill : fills) one_pass.push_back({fill.placeholder, fill.value});
    return fill_placeholders(text, std::span<const Fill>(one_pass));
}

}  // namespace glimra::tools
