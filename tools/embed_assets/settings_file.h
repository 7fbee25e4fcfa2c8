#pragma once
// The settings file that holds every outside address, as the build tools read it.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace glimra::tools {

// One leaf of the settings file: a text, or an array of texts.
struct Setting {
    std::vector<std::string> key_path;  // {"rpc", "polygon"}
    std::vector<std::string> values;    // one for a text, each element for an array
    bool is_array = false;

    std::string name() const;    // "rpc_polygon"
    std::string dotted() const;  // "rpc.polygon"
};

struct SettingsFile {
    std::vector<Setting> settings;  // in the file's key order

    const Setting* find(std::string_view dotted) const;
    // A reference "key.path" or "key.path.N" (array element), or none.
    std::optional<std::string> value(std::string_view reference) const;
};

std::expected<SettingsFile, std::string> read_settings_file(const std::filesystem::path& file);

// The selected file must have every setting of the default one, of the same kind and length.
std::expected<void, std::string> check_same_shape(const SettingsFile& defaults, const SettingsFile& selected);

// "scheme://host[:port]" of an http or https address, or none.
std::optional<std::string> address_origin(std::string_view address);

// Reads a whole file as bytes.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& file);

// Writes a file whole through a temporary file and a rename.
std::expected<void, std::string> write_file(const std::filesystem::path& file, const std::string& content);

// A C++ string literal (in pieces of about 100 characters) holding these bytes exactly.
std::string cpp_string_literal(std::string_view bytes);

}  // namespace glimra::tools
