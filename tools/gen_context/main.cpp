// Build step: turns the application-context folder and the selected settings file into the
// compiled-in context and the address constants.
//   gen_context --context DIR --settings FILE --cpp OUT.cpp --include-dir DIR
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "app_config.h"
#include "context_writer.h"
#include "permission_resolver.h"
#include "settings_file.h"
#include "tool_flags.h"

namespace fs = std::filesystem;
using namespace glimra::tools;

namespace {

[[noreturn]] void fail(const std::string& message) { fail_tool("gen_context", message); }

}  // namespace

int main(int argc, char** argv) {
    auto flags = parse_flags("gen_context", argc, argv,
                             "gen_context --context DIR --settings FILE --cpp OUT --include-dir DIR [--version V] [--update-ca FILE]",
                             {"context", "settings", "cpp", "include-dir"});
    if (sodium_init() < 0) fail("libsodium could not start");
    const fs::path context_dir = flags["context"];
    const fs::path settings_file = flags["settings"];

    auto settings = read_settings_file(settings_file);
    if (!settings) fail(settings.error());
    auto config = read_app_config(context_dir, *settings);
    if (!config) fail(config.error());
    // A build may set its own version (lower, to test updates); it must still be one.
    if (flags.contains("version") && !flags["version"].empty()) {
        if (!is_semantic_version(flags["version"])) fail("--version " + flags["version"] + " is not a semantic version");
        config->version = flags["version"];
    }
    // A test build trusts its own CA for the update endpoints; a release build the system's.
    if (flags.contains("update-ca")) config->update_ca_file = flags["update-ca"];
    auto permissions = resolve_permissions(context_dir, *settings);
    if (!permissions) fail(permissions.error());
    // test_trust.certificate names a PEM file beside the settings file; empty in a release build.
    const auto* certificate = settings->find("test_trust.certificate");
    const auto* trusted_host = settings->find("test_trust.host");
    if (certificate && !certificate->values.empty() && !certificate->values[0].empty()) {
        if (!trusted_host || trusted_host->values.empty() || trusted_host->values[0].empty())
            fail("test_trust.certificate is set without test_trust.host");
        auto pem = read_whole_file(settings_file.parent_path() / certificate->values[0]);
        if (!pem) fail("test_trust.certificate: " + pem.error());
        config->trusted_test_certificates.emplace_back(*pem, trusted_host->values[0]);
    }
    auto icon = read_whole_file(config->default_window_icon);
    if (!icon) fail("the default window icon: " + icon.error());

    const std::string note = context_dir.filename().string() + "/ and " + settings_file.filename().string();
    auto addresses = addresses_header(*settings, note);
    if (!addresses) fail(addresses.error());
    const fs::path include_dir = fs::path(flags["include-dir"]) / "glimra";
    for (auto [file, content] : {std::pair{fs::path(flags["cpp"]), context_source(*config, *permissions, *icon, note)},
                                 std::pair{include_dir / "generated_context.h", context_header()},
                                 std::pair{include_dir / "addresses.h", *addresses}})
        if (auto written = write_file(file, content); !written) fail(written.error());
    return 0;
}
