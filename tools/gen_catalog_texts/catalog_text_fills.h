#pragma once
// The build-time values of the catalog's page-script texts: every host they test comes
// from the settings file, as a JSON literal.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "settings_file.h"

namespace glimra::tools {

struct TextFill {
    std::string placeholder;  // "{HOSTS_ORLIMB_HOSTNAME}"
    std::string value;        // a JSON literal, or a shared piece of build source
};

// For every text setting, by its key path in upper case with '_':
//   {NAME}               the text
//   {NAME_HOSTNAME}      the host name of an http(s) address
//   {NAME_HOST_PATTERN}  its host (with a port that is not the scheme's default), escaped
//                        for a regular expression
std::expected<std::vector<TextFill>, std::string> catalog_text_fills(const SettingsFile& settings);

// The text with every character that means something in a regular expression escaped.
std::string regex_escaped(std::string_view text);

// Every brace-wrapped upper-case name in a text ("{NAME}"), in order.
std::vector<std::string> placeholders_in(std::string_view text);

// Fills a text in one pass; a placeholder that has no value is an error, so a text can
// never reach a page half filled.
std::expected<std::string, std::string> fill_catalog_text(std::string_view text, const std::vector<TextFill>& fills);

}  // namespace glimra::tools
