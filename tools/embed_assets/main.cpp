// Build step: turns the front-end folder into the compiled-in asset table.
//   embed_assets --ui DIR --default-settings FILE --settings FILE --cpp OUT.cpp --header OUT.h
//                [--namespace NAME]
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "address_substitution.h"
#include "inline_scripts.h"
#include "perfect_hash.h"
#include "settings_file.h"
#include "shell/assets.h"

namespace fs = std::filesystem;
using namespace glimra::tools;

namespace {

struct Options {
    fs::path ui;
    fs::path default_settings;
    fs::path settings;
    fs::path cpp;
    fs::path header;
    std::string name_space = "glimra";
};

struct Asset {
    std::string path;  // "/img/ronin.png"
    std::string bytes;  // as served (addresses substituted in text files)
    std::string compressed;
    std::vector<std::string> inline_hashes;
    bool is_html = false;
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "embed_assets: error: %s\n", message.c_str());
    std::exit(1);
}

Options parse_options(int argc, char** argv) {
    Options options;
    std::map<std::string, std::string> values;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (!flag.starts_with("--") || i + 1 >= argc) fail("usage: embed_assets --ui DIR --default-settings FILE "
                                                           "--settings FILE --cpp OUT --header OUT [--namespace NAME]");
        values[flag.substr(2)] = argv[++i];
    }
    auto need = [&](const char* key) {
        auto it = values.find(key);
        if (it == values.end()) fail(std::string("missing --") + key);
        return it->second;
    };
    options.ui = need("ui");
    options.default_settings = need("default-settings");
    options.settings = need("settings");
    options.cpp = need("cpp");
    options.header = need("header");
    if (values.contains("namespace")) options.name_space = values["namespace"];
    return options;
}

bool is_text_asset(const std::string& path) {
    return path.ends_with(".html") || path.ends_with(".js") || path.ends_with(".css");
}

// A stored path must be reachable through the asset server's request handling.
void check_servable(const std::string& path) {
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f || c == '\\' || c == '%' || c == '?' || c == '#')
            fail("the asset path " + path + " holds a character a request cannot name");
}

std::string compress(const std::string& bytes, bool text) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                               bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        fail("brotli could not compress a file");
    out.resize(size);
    // The program trusts these bytes to decode; prove it here.
    std::string check(bytes.size(), '\0');
    std::uint8_t spare = 0;
    std::size_t decoded = check.size();
    if (BrotliDecoderDecompress(out.size(), reinterpret_cast<const std::uint8_t*>(out.data()), &decoded,
                                check.empty() ? &spare : reinterpret_cast<std::uint8_t*>(check.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != bytes.size() || check != bytes)
        fail("brotli output does not decode back to the file");
    return out;
}

std::vector<Asset> read_assets(const fs::path& ui, const AddressSubstitution& substitution) {
    std::error_code error;
    if (!fs::is_directory(ui, error)) fail("the front-end folder " + ui.string() + " does not exist");
    std::vector<Asset> assets;
    for (auto it = fs::recursive_directory_iterator(ui, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file()) continue;
        Asset asset;
        asset.path = "/" + fs::relative(it->path(), ui).generic_string();
        check_servable(asset.path);
        auto bytes = read_whole_file(it->path());
        if (!bytes) fail(bytes.error());
        asset.bytes = is_text_asset(asset.path) ? substitution.apply(*bytes) : std::move(*bytes);
        asset.is_html = asset.path.ends_with(".html");
        assets.push_back(std::move(asset));
    }
    if (error) fail("cannot list " + ui.string() + ": " + error.message());
    std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.path < b.path; });
    return assets;
}

const Asset* find(const std::vector<Asset>& assets, std::string_view path) {
    for (const auto& asset : assets)
        if (asset.path == path) return &asset;
    return nullptr;
}

std::string write_cpp(const Options& options, const std::vector<Asset>& assets,
                      const std::vector<std::string>& script_hashes, const PerfectHash& index) {
    std::string out;
    out += "// Generated by embed_assets from " + options.ui.generic_string() + ". Do not edit.\n";
    out += "#include <cstdint>\n#include <string_view>\n\n#include \"shell/assets.h\"\n\n";
    out += "namespace " + options.name_space + " {\nnamespace {\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i)
        out += "// " + assets[i].path + "\nconstexpr std::uint8_t kAsset" + std::to_string(i) + "[] =\n    " +
               cpp_string_literal(assets[i].compressed) + ";\n\n";

    out += "constexpr shell::AssetRecord kRecords[] = {\n";
    for (std::size_t i = 0; i < assets.size(); ++i)
        out += "    {" + cpp_string_literal(assets[i].path) + ", kAsset" + std::to_string(i) + ", " +
               std::to_string(assets[i].compressed.size()) + ", " + std::to_string(assets[i].bytes.size()) + "},\n";
    out += "};\n\nconstexpr std::uint32_t kDisplacements[] = {";
    for (std::size_t i = 0; i < index.displacements.size(); ++i)
        out += (i % 16 == 0 ? "\n    " : " ") + std::to_string(index.displacements[i]) + "u,";
    out += "\n};\n\nconstexpr std::int32_t kSlots[] = {";
    for (std::size_t i = 0; i < index.slots.size(); ++i)
        out += (i % 16 == 0 ? "\n    " : " ") + std::to_string(index.slots[i]) + ",";
    out += "\n};\n\nconstexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& hash : script_hashes) out += "    " + cpp_string_literal(hash) + ",\n";
    out += "};\n\n";

    std::string pages;
    std::size_t page_count = 0;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        if (!assets[i].is_html) continue;
        ++page_count;
        std::string list = "nullptr";
        if (!assets[i].inline_hashes.empty()) {
            list = "kInline" + std::to_string(i);
            out += "constexpr std::string_view " + list + "[] = {\n";
            for (const auto& hash : assets[i].inline_hashes) out += "    " + cpp_string_literal(hash) + ",\n";
            out += "};\n\n";
        }
        pages += "    {" + cpp_string_literal(assets[i].path) + ", " + list + ", " +
                 std::to_string(assets[i].inline_hashes.size()) + "},\n";
    }
    out += "constexpr shell::InlineScriptHashes kInlinePages[] = {\n" + pages + "};\n\n";

    out += "constexpr shell::AssetTable kTable{\n";
    out += "    kRecords, " + std::to_string(assets.size()) + ",\n";
    out += "    kDisplacements, " + std::to_string(index.displacements.size()) + ",\n";
    out += "    kSlots, " + std::to_string(index.slots.size()) + ",\n";
    out += "    kScriptHashes, " + std::to_string(script_hashes.size()) + ",\n";
    out += "    kInlinePages, " + std::to_string(page_count) + ",\n};\n\n";
    out += "}  // namespace\n\nconst shell::AssetTable& embedded_assets() { return kTable; }\n\n";
    out += "}  // namespace " + options.name_space + "\n";
    return out;
}

std::string write_header(const Options& options) {
    return "// Generated by embed_assets. Do not edit.\n#pragma once\n#include \"shell/assets.h\"\n\nnamespace " +
           options.name_space + " {\n\n// The launcher page's files, compressed, with their index and script hashes.\n"
           "const shell::AssetTable& embedded_assets();\n\n}  // namespace " + options.name_space + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    if (sodium_init() < 0) fail("libsodium could not start");

    auto defaults = read_settings_file(options.default_settings);
    if (!defaults) fail(defaults.error());
    auto selected = read_settings_file(options.settings);
    if (!selected) fail(selected.error());
    if (auto shape = check_same_shape(*defaults, *selected); !shape) fail(shape.error());
    auto substitution = AddressSubstitution::between(*defaults, *selected);
    if (!substitution) fail(substitution.error());

    std::vector<Asset> assets = read_assets(options.ui, *substitution);
    if (!find(assets, "/index.html"))
        fail("the front-end folder " + options.ui.string() + " has no index.html, the page every request falls back to");
    std::vector<std::string> script_hashes;
    for (std::string_view script : shell::kPageScripts) {
        const Asset* asset = find(assets, script);
        if (!asset)
            fail("the front-end folder " + options.ui.string() + " lacks the page script " +
                 std::string(script.substr(1)));
        script_hashes.push_back(sha256_source(asset->bytes));
    }

    std::vector<std::string> keys;
    for (auto& asset : assets) {
        if (asset.is_html)
            for (auto script : inline_scripts(asset.bytes)) asset.inline_hashes.push_back(sha256_source(script));
        asset.compressed = compress(asset.bytes, is_text_asset(asset.path) || asset.path.ends_with(".svg"));
        keys.push_back(asset.path);
    }
    auto index = build_perfect_hash(keys);
    if (!index) fail(index.error());

    if (auto written = write_file(options.cpp, write_cpp(options, assets, script_hashes, *index)); !written)
        fail(written.error());
    if (auto written = write_file(options.header, write_header(options)); !written) fail(written.error());
    return 0;
}
