// Web-process side of the host bridge. In every frame it leaves a native function that
// sends the page's message to the UI process together with the URI of the frame that
// made the call, as the engine knows it; the page cannot say otherwise.
#include <webkit2/webkit-web-extension.h>

#include "../bridge_protocol.h"

namespace {

namespace proto = shell::gtk_bridge;

// What one native function is bound to. All weak: the function may outlive its frame.
struct FrameBinding {
    GWeakRef page;
    GWeakRef frame;
    // The script context the function was made in. A frame gets a new one for each
    // document; a function kept from an earlier document must not speak for the new one.
    JSGlobalContextRef made_in = nullptr;
};

void free_binding(gpointer data) {
    auto* binding = static_cast<FrameBinding*>(data);
    g_weak_ref_clear(&binding->page);
    g_weak_ref_clear(&binding->frame);
    delete binding;
}

JSGlobalContextRef current_context_of(WebKitFrame* frame) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return webkit_frame_get_javascript_context_for_script_world(frame, webkit_script_world_get_default());
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// callback(reply_json, failure_text): exactly one of the two is a string.
void call_back(JSCValue* callback, const char* reply, const char* failure) {
    JSCValue* result = jsc_value_function_call(callback, G_TYPE_STRING, reply, G_TYPE_STRING, failure,
                                               G_TYPE_NONE);
    g_clear_object(&result);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* callback = static_cast<JSCValue*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (!reply) {
        call_back(callback, nullptr, error ? error->message : "the host did not answer");
        g_clear_error(&error);
    } else {
        GVariant* parameters = webkit_user_message_get_parameters(reply);
        if (g_strcmp0(webkit_user_message_get_name(reply), proto::kReplyMessage) == 0 && parameters &&
            g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
            call_back(callback, g_variant_get_string(parameters, nullptr), nullptr);
        } else {
            call_back(callback, nullptr, "the host sent a malformed answer");
        }
        g_object_unref(reply);
    }
    g_object_unref(callback);
}

void on_post(const char* message_json, JSCValue* callback, gpointer data) {
    if (!callback || !jsc_value_is_function(callback)) return;
    auto* binding = static_cast<FrameBinding*>(data);
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page));
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame));
    if (!page || !frame || current_context_of(frame) != binding->made_in) {
        call_back(callback, nullptr, "the calling page is gone");
    } else {
        // GVariant strings must be valid UTF-8; a lone surrogate from the page is not.
        char* uri = g_utf8_make_valid(webkit_frame_get_uri(frame) ? webkit_frame_get_uri(frame) : "", -1);
        char* text = g_utf8_make_valid(message_json ? message_json : "", -1);
        GVariant* parameters = g_variant_new(proto::kCallSignature, uri,
                                             webkit_frame_is_main_frame(frame) ? TRUE : FALSE, text);
        g_free(text);
        g_free(uri);
        WebKitUserMessage* message = webkit_user_message_new(proto::kCallMessage, parameters);
        webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, g_object_ref(callback));
    }
    g_clear_object(&frame);
    g_clear_object(&page);
}

constexpr const char* kPopupKey = "shell-bridge-popup";

bool is_popup(WebKitWebPage* page) { return g_object_get_data(G_OBJECT(page), kPopupKey) != nullptr; }

// A pop-up gets no bridge, and its marker stops the host scripts it inherited.
void mark_popup_frame(JSCContext* context) {
    JSCValue* global = jsc_context_get_global_object(context);
    JSCValue* yes = jsc_value_new_boolean(context, TRUE);
    jsc_value_object_define_property_data(global, proto::kPopupMarkerName, JSC_VALUE_PROPERTY_ENUMERABLE, yes);
    g_object_unref(yes);
    g_object_unref(global);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!context) return;
    if (is_popup(page)) {
        mark_popup_frame(context);
        g_object_unref(context);
        return;
    }
    auto* binding = new FrameBinding;
    g_weak_ref_init(&binding->page, page);
    g_weak_ref_init(&binding->frame, frame);
    binding->made_in = current_context_of(frame);
    JSCValue* function = jsc_value_new_function(context, proto::kNativePostName, G_CALLBACK(on_post),
                                                binding, free_binding, G_TYPE_NONE, 2, G_TYPE_STRING,
                                                JSC_TYPE_VALUE);
    JSCValue* global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, proto::kNativePostName,
                                          JSC_VALUE_PROPERTY_CONFIGURABLE, function);
    g_object_unref(global);
    g_object_unref(function);
    g_object_unref(context);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), proto::kPopupMessage) != 0) return FALSE;
    g_object_set_data(G_OBJECT(page), kPopupKey, GINT_TO_POINTER(1));
    webkit_user_message_send_reply(message, webkit_user_message_new(proto::kPopupMessage, nullptr));
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
