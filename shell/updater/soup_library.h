#pragma once
// The libsoup, GIO and GObject functions the HTTPS client calls, resolved from libsoup-3.0 the
// first time they are needed: the web engine has already mapped it in the host, and a later
// start that only signals the running instance never loads it. They are called through this
// table, not by their own names, so that nothing in the program stands in for the GObject
// functions the web engine itself calls.
#include <libsoup/soup.h>

namespace shell {

#define GLIMRA_SOUP_FUNCTIONS(X)                                                                       \
    X(soup_session_new) X(soup_session_set_tls_database) X(soup_session_set_timeout)                    \
    X(soup_session_remove_feature_by_type) X(soup_content_decoder_get_type) X(soup_session_send_async)  \
    X(soup_session_send_finish) X(soup_session_abort) X(soup_message_new_from_uri)                      \
    X(soup_message_add_flags) X(soup_message_get_request_headers) X(soup_message_get_response_headers)  \
    X(soup_message_headers_replace) X(soup_message_headers_get_one) X(soup_message_headers_get_encoding) \
    X(soup_message_headers_get_content_length) X(soup_message_get_status)                               \
    X(soup_message_get_reason_phrase) X(g_cancellable_new) X(g_cancellable_cancel)                      \
    X(g_input_stream_read_async) X(g_input_stream_read_finish) X(g_tls_file_database_new)               \
    X(g_tls_backend_get_default) X(g_tls_backend_set_default_database)                                  \
    X(g_object_unref) X(g_signal_connect_data) X(g_signal_handler_disconnect)

struct SoupLibrary {
#define GLIMRA_SOUP_FIELD(name) decltype(&::name) name;
    GLIMRA_SOUP_FUNCTIONS(GLIMRA_SOUP_FIELD)
#undef GLIMRA_SOUP_FIELD
};

// Null when libsoup-3.0 cannot be loaded or lacks one of the functions.
const SoupLibrary* soup_library();

}  // namespace shell
