#include "web_engine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "asset_pages.h"
#include "bridge_protocol.h"
#include "shell/assets.h"

namespace shell::gtk {

namespace fs = std::filesystem;

namespace {

// The engine's folder inside the host's own, which also holds the token key: made closed to
// other users first, as the engine would make it open to them.
std::string data_directory(const std::string& base, const std::string& identifier) {
    const fs::path ours = fs::path(base) / identifier;
    (void)g_mkdir_with_parents(ours.c_str(), 0700);
    return (ours / "webkit").string();
}

}  // namespace

std::expected<void, std::string> check_extension_directory(const std::string& directory) {
    const fs::path file = fs::path(directory) / gtk_bridge::kExtensionFile;
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::unexpected("the web-process extension " + file.string() + " is missing");
    // The web process would drop a module it cannot load without a word, and the bridge would
    // then answer nothing: load it here once to know.
    void* module = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        const char* reason = ::dlerror();
        return std::unexpected("the web-process extension " + file.string() + " cannot be loaded: " +
                               (reason ? reason : "unknown error"));
    }
    const bool has_entry = ::dlsym(module, "webkit_web_extension_initialize") != nullptr;
    ::dlclose(module);
    if (!has_entry) return std::unexpected("the web-process extension " + file.string() + " has no entry point");
    return {};
}

std::string app_url(const std::string& path) {
    std::string url = std::string(kAppScheme) + "://localhost";
    if (path.empty() || path.front() != '/') url += '/';
    return url + path;
}

WebEngine::WebEngine(const AppContext* context, std::string extension_directory)
    : app_context_(context), extension_directory_(std::move(extension_directory)) {
    if (context && context->assets) asset_pages_ = own_asset_page_span(*context->assets);
    const std::string identifier =
        context && !context->identifier.empty() ? context->identifier : std::string("shell");
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_directory(g_get_user_data_dir(), identifier).c_str(),
        "base-cache-directory", data_directory(g_get_user_cache_dir(), identifier).c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    webkit_web_context_set_web_extensions_directory(web_context_, extension_directory_.c_str());

    webkit_web_context_register_uri_scheme(web_context_, kAppScheme, on_app_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

    if (context) {
        for (const auto& trusted : context->trusted_test_certificates) {
            GError* error = nullptr;
            GTlsCertificate* certificate = g_tls_certificate_new_from_pem(trusted.pem.c_str(), -1, &error);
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
    if (user_agent) webkit_settings_set_user_agent(settings, user_agent->c_str());
    return settings;
}

void WebEngine::on_app_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<const WebEngine*>(self)->answer(request);
}

void WebEngine::answer(WebKitURISchemeRequest* request) const {
    auto fail = [request](GIOErrorEnum code, const char* text) {
        GError* error = g_error_new_literal(G_IO_ERROR, code, text);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    };

    // Only the app's own origin is served; any other host of the scheme is no origin of ours.
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    const bool ours = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0 && g_uri_get_port(uri) == -1;
    std::string path = uri ? g_uri_get_path(uri) : "";
    if (uri) g_uri_unref(uri);
    if (!ours) return fail(G_IO_ERROR_NOT_FOUND, "no such origin");
    if (!app_context_ || !app_context_->assets) return fail(G_IO_ERROR_NOT_FOUND, "no embedded assets");

    // The path goes on as the request wrote it; the asset server decodes it.
    auto response = serve_asset(*app_context_->assets, app_context_->content_security_policy, path);
    // The body is a decompressed copy: the compressed pages it came from can go.
    if (asset_pages_) release_pages(*asset_pages_);
    if (!response) return fail(G_IO_ERROR_NOT_FOUND, "not found");

    auto* body = new std::vector<std::uint8_t>(std::move(response->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
        body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(answer, 200, "OK");
    webkit_uri_scheme_response_set_content_type(answer, response->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", response->content_type.c_str());
    if (response->content_security_policy)
        soup_message_headers_replace(headers, "Content-Security-Policy",
                                     response->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace shell::gtk
