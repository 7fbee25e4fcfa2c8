#pragma once
#include <optional>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/permissions.h"
#include "shell/window_spec.h"

namespace shell {

// The app's own origin: pages served from the embedded assets.
inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppOrigin = "app://localhost";

struct UpdateSettings {
    std::vector<std::string> endpoints;  // manifest addresses, tried in order
    std::string pubkey;                  // minisign public key, base64 of the two-line key file
    std::string install_mode;
    std::string ca_file;                 // a test build's CA for the endpoints; empty: the system's store
};

// A certificate that a test build's web views accept for one host although no authority
// vouches for it. A release build has none.
struct TrustedCertificate {
    std::string pem;
    std::string host;
};

// Everything fixed at build time that the shell needs from the start.
struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::string content_security_policy;
    UpdateSettings updates;
    std::optional<Icon> default_icon;
    bool global_script_interface = true;
    PermissionTable permissions;
    std::vector<TrustedCertificate> trusted_test_certificates;
    const AssetTable* assets = nullptr;
};

}  // namespace shell
