/*
 * Builds the single web context for the process. It gives the context a data manager whose data
 * and cache folders lie under the user's directories for the app's identifier, points it at the
 * bridge extension's directory, and registers the app scheme as secure and CORS-enabled. Test
 * certificates from the context are allowed for their hosts. check_extension_directory lets a
 * caller confirm the extension loads before any web process tries it. app_url builds page
 * addresses on the app scheme.
 */
#include "web_engine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "bridge_protocol.h"

namespace shell::gtk {

namespace fs = std::filesystem;

namespace {

// The engine's folder inside the host's own, which also holds the token key: made closed to
// other users first, as the engine would make it open to them.
std::string data_directory(const std::string& base, const std::string& identifier) {
    // With base "/data" and identifier "shell", this makes "/data/shell" and gives the engine
    // "/data/shell/webkit".
    const fs::path ours = fs::path(base) / identifier;
    (void)g_mkdir_with_parents(ours.c_str(), 0700);
    return (ours / "webkit").string();
}

}  // namespace

std::expected<void, std::string> check_extension_directory(const std::string& directory) {
    const fs::path file = fs::path(directory) / gtk_bridge::kExtensionFile;
    std::error_code error;
    // With the error_code overload, a failed stat reads as missing instead of throwing.
    if (!fs::is_regular_file(file, error)) return std::unexpected("the web-process extension " + file.string() + " is missing");
    // The web process would drop a module it cannot load without a word, and the bridge would
    // then answer nothing: load it here once to know.
    void* module = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        const char* reason = ::dlerror();
        return std::unexpected("the web-process extension " + file.string() + " cannot be loaded: " +
                               (reason ? reason : "unknown error"));
    }
    // Only the presence of the entry point is checked, and the module is closed again at once.
    const bool has_entry = ::dlsym(module, "webkit_web_extension_initialize") != nullptr;
    ::dlclose(module);
    if (!has_entry) return std::unexpected("the web-process extension " + file.string() + " has no entry point");
    return {};
}

// For example, "index.html" and "/index.html" both give the scheme's "://localhost/index.html",
// and an empty path gives "://localhost/".
std::string app_url(const std::string& path) {
    std::string url = std::string(kAppScheme) + "://localhost";
    if (path.empty() || path.front() != '/') url += '/';
    return url + path;
}

WebEngine::WebEngine(const AppContext* context, std::string extension_directory)
    : app_scheme_(context), extension_directory_(std::move(extension_directory)) {
    // A null context or an empty identifier falls back to "shell" for the folder names.
    const std::string identifier =
        context && !context->identifier.empty() ? context->identifier : std::string("shell");
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_directory(g_get_user_data_dir(), identifier).c_str(),
        "base-cache-directory", data_directory(g_get_user_cache_dir(), identifier).c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    // Only our reference is dropped, because the new web context holds its own reference to the
    // manager.
    g_object_unref(data);

    webkit_web_context_set_web_extensions_directory(web_context_, extension_directory_.c_str());

    app_scheme_.register_on(web_context_);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

    if (context) {
        for (const auto& trusted : context->trusted_test_certificates) {
            GError* error = nullptr;
            GTlsCertificate* certificate = g_tls_certificate_new_from_pem(trusted.pem.c_str(), -1, &error);
            // A certificate whose PEM does not parse is skipped, and the rest are still applied.
            if (!certificate) {
                g_clear_error(&error);
                continue;
            }
            webkit_web_context_allow_tls_certificate_for_host(web_context_, certificate, trusted.host.c_str());
            g_object_unref(certificate);
        }
    }
}

WebEngine::~WebEngine() { g_clear_object(&web_context_); }

WebKitSettings* WebEngine::new_settings(bool developer_extras,
                                        const std::optional<std::string>& user_agent) const {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, developer_extras);
    // Scripted windows reach the window's new-window handler, which decides about them.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    // Without a user agent, the engine's default one stays.
    if (user_agent) webkit_settings_set_user_agent(settings, user_agent->c_str());
    return settings;
}

}  // namespace shell::gtk
