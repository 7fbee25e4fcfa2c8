#include "app_scheme.h"

#include <string>
#include <utility>
#include <vector>

#include "asset_pages.h"
#include "bridge_protocol.h"
#include "shell/assets.h"

namespace shell::gtk {

namespace {

constexpr const char* kServesAppPages = "shell-serves-app-pages";

void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finish(WebKitURISchemeRequest* request, AssetResponse response) {
    auto* body = new std::vector<std::uint8_t>(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
        body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(answer, 200, "OK");
    webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    if (response.content_security_policy)
        soup_message_headers_replace(headers, "Content-Security-Policy", response.content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void serve_app_pages_to(WebKitWebView* view) { g_object_set_data(G_OBJECT(view), kServesAppPages, GINT_TO_POINTER(1)); }

bool serves_app_pages(WebKitWebView* view) {
    return view && g_object_get_data(G_OBJECT(view), kServesAppPages) != nullptr;
}

AppScheme::AppScheme(const AppContext* context) : shared_(std::make_shared<Shared>()) {
    shared_->context = context;
    if (context && context->assets) shared_->pages = own_asset_page_span(*context->assets);
}

void AppScheme::register_on(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(
        context, kAppScheme,
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<const AppScheme*>(self)->answer(request); },
        this, nullptr);
}

void AppScheme::answer(WebKitURISchemeRequest* request) const {
    // Only the app's own origin is served; any other host of the scheme is no origin of ours.
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    const bool ours = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0 && g_uri_get_port(uri) == -1;
    std::string path = uri ? g_uri_get_path(uri) : "";
    if (uri) g_uri_unref(uri);
    if (!ours) return fail(request, G_IO_ERROR_NOT_FOUND, "no such origin");
    // The launcher's files are for the launcher's windows: a game page, its frames and pop-ups
    // would read its scripts, its page and the policy's nonces.
    if (!serves_app_pages(webkit_uri_scheme_request_get_web_view(request)))
        return fail(request, G_IO_ERROR_PERMISSION_DENIED, "not served to this view");
    const AppContext* context = shared_->context;
    if (!context || !context->assets) return fail(request, G_IO_ERROR_NOT_FOUND, "no embedded assets");

    // The path goes on as the request wrote it; the asset server decodes it.
    auto response = serve_asset(*context->assets, context->content_security_policy, path);
    // The body is a decompressed copy: the compressed pages it came from can go.
    if (shared_->pages) release_pages(*shared_->pages);
    if (!response) return fail(request, G_IO_ERROR_NOT_FOUND, "not found");
    finish(request, std::move(*response));
}

}  // namespace shell::gtk
