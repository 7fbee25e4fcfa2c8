// One GtkWindow with one WebKitWebView that loads the launcher page from a custom scheme, the
// files read from the ui folder. On the load's end it prints one JSON line with the page's own
// navigation timing, read the same way the launcher's is read, and quits, or, with --stay,
// stays open until it is ended (for the memory figure).
//   bare_window [--stay] [ui folder]
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

// Replaced by the last command-line argument that is not --stay.
static const char* ui_dir = BARE_UI_DIR;
static gboolean stay_open;
// Wall-clock time of the load's end, in microseconds since the epoch.
static gint64 finished_at_us;

// Returns the type of the first suffix that matches, or a generic binary type.
static const char* content_type_for(const char* path) {
    static const struct { const char* suffix; const char* type; } table[] = {
        {".html", "text/html"},  {".js", "text/javascript"}, {".css", "text/css"},
        {".jpg", "image/jpeg"},  {".png", "image/png"},      {".svg", "image/svg+xml"},
        {".woff2", "font/woff2"}, {".json", "application/json"},
    };
    for (size_t i = 0; i < G_N_ELEMENTS(table); ++i)
        if (g_str_has_suffix(path, table[i].suffix)) return table[i].type;
    return "application/octet-stream";
}

// Every failure is reported to the page as a not-found error.
static void fail(WebKitURISchemeRequest* request, const char* text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

static void on_app_request(WebKitURISchemeRequest* request, gpointer unused) {
    (void)unused;
    const char* path = webkit_uri_scheme_request_get_path(request);
    // An empty path or the root serves index.html.
    if (!path || !*path || strcmp(path, "/") == 0) path = "/index.html";
    // Only files under the ui folder are served.
    if (strstr(path, "..")) return fail(request, "not found");
    char* decoded = g_uri_unescape_string(path, NULL);
    // A path that fails to unescape is answered as not found.
    char* file = decoded ? g_build_filename(ui_dir, decoded, NULL) : NULL;
    gchar* body = NULL;
    gsize size = 0;
    if (!file || !g_file_get_contents(file, &body, &size, NULL)) {
        g_free(file);
        g_free(decoded);
        return fail(request, "not found");
    }
    // The bytes take ownership of the file contents, so body is not freed separately.
    GBytes* bytes = g_bytes_new_take(body, size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)size);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    // The type comes from the file's name on disk.
    webkit_uri_scheme_response_set_content_type(response, content_type_for(file));
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    g_free(file);
    g_free(decoded);
}

// Returns JSON text with the time origin, the navigation entry's loadEventEnd (0 when there is no
// entry) and the older performance.timing value.
static const char* timing_script =
    "(() => { const n = performance.getEntriesByType('navigation')[0];"
    " return JSON.stringify({ timeOrigin: performance.timeOrigin,"
    " loadEventEnd: n ? n.loadEventEnd : 0, timingLoadEventEnd: performance.timing.loadEventEnd }); })()";

// Declared ahead because it and on_timing call each other.
static void read_timing(WebKitWebView* view);

// A one-shot timeout callback that asks for the timing again.
static gboolean read_timing_later(gpointer view) {
    read_timing(WEBKIT_WEB_VIEW(view));
    return G_SOURCE_REMOVE;
}

// On a script error it prints the message and quits the loop, so the program still ends.
static void on_timing(GObject* source, GAsyncResult* result, gpointer unused) {
    (void)unused;
    GError* error = NULL;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        g_printerr("bare_window: %s\n", error->message);
        g_error_free(error);
        gtk_main_quit();
        return;
    }
    char* text = jsc_value_to_string(value);
    // The navigation entry's end is written just after the load handlers return; wait for it.
    if (strstr(text, "\"loadEventEnd\":0,")) {
        g_timeout_add(2, read_timing_later, source);
    } else {
        // Both finishedMs and the page's timeOrigin count milliseconds since the epoch, so the two
        // can be compared directly.
        g_print("{\"finishedMs\":%.3f,\"timing\":%s}\n", finished_at_us / 1000.0, text);
        fflush(stdout);
        if (!stay_open) gtk_main_quit();
    }
    g_free(text);
    g_object_unref(value);
}

static void read_timing(WebKitWebView* view) {
    webkit_web_view_evaluate_javascript(view, timing_script, -1, NULL, NULL, NULL, on_timing, NULL);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer unused) {
    (void)unused;
    // Only the finished event starts the timing read.
    if (event != WEBKIT_LOAD_FINISHED) return;
    finished_at_us = g_get_real_time();
    read_timing(view);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    // gtk_init has already removed its own options from the arguments.
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--stay") == 0)
            stay_open = TRUE;
        else
            ui_dir = argv[i];
    }

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "app", on_app_request, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // The scheme is made secure and CORS-enabled before any view loads from it.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    // The view's load-changed handler fires at the end of this load.
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
    gtk_main();
    return 0;
}
