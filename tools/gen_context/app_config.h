#pragma once
// context/app.json: identity, policy and update settings, with setting references resolved.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "settings_file.h"

namespace glimra::tools {

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::filesystem::path frontend_dist;
    std::vector<std::filesystem::path> bundle_icons;
    std::filesystem::path default_window_icon;
    bool global_script_interface = true;
    std::string content_security_policy;
    std::vector<std::string> update_endpoints;
    std::string update_pubkey;
    std::string install_mode;
    std::string update_ca_file;  // empty: the system's CA store
    // Test builds: certificates accepted for one host each although no authority vouches for them.
    std::vector<std::pair<std::string, std::string>> trusted_test_certificates;  // PEM, host
};

std::expected<AppConfig, std::string> read_app_config(const std::filesystem::path& context_dir,
                                                      const SettingsFile& settings);

bool is_semantic_version(const std::string& version);

// The updater's key setting: base64 of a two-line minisign Ed25519 public-key file whose
// comment names the key id.
std::expected<void, std::string> check_minisign_public_key(const std::string& setting);

}  // namespace glimra::tools
