#include "system_ca_bundle.h"

#include <unistd.h>

namespace shell {

std::optional<std::string> system_ca_bundle() {
    static constexpr const char* kBundles[] = {
        "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
        "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL
        "/etc/pki/tls/certs/ca-bundle.crt",                   // older Fedora and RHEL
        "/etc/ssl/ca-bundle.pem",                             // openSUSE
        "/etc/ssl/cert.pem",                                  // Alpine
    };
    for (const char* bundle : kBundles)
        if (::access(bundle, R_OK) == 0) return std::string(bundle);
    return std::nullopt;
}

}  // namespace shell
