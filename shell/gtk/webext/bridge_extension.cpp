// Web-process side of the host bridge. In every frame it leaves a native function that
// sends the page's call to the UI process together with the origin of the document that
// made it, as the engine knows it; the page cannot say otherwise.
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <string_view>

#include "../bridge_protocol.h"
#include "call_budget.h"
#include "outgoing_call.h"
#include "shell/call_limits.h"

namespace {

namespace proto = shell::gtk_bridge;
namespace webext = shell::webext;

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

FrameBinding* new_binding(WebKitWebPage* page, WebKitFrame* frame, JSGlobalContextRef context) {
    auto* binding = new FrameBinding;
    g_weak_ref_init(&binding->page, page);
    g_weak_ref_init(&binding->frame, frame);
    binding->made_in = context;
    return binding;
}

JSGlobalContextRef current_context_of(WebKitFrame* frame) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return webkit_frame_get_javascript_context_for_script_world(frame, webkit_script_world_get_default());
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// A script world of the extension's own: the page's scripts never run in it, so what they
// do to their globals (a getter over `origin`, a replaced `self`) is not seen here.
WebKitScriptWorld* own_world() {
    static WebKitScriptWorld* world = webkit_script_world_new_with_name("shell-bridge");
    return world;
}

// Evaluates expression against the frame's current document in the extension's own world.
template <class Read>
void read_in_own_world(WebKitFrame* frame, const char* expression, Read read) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, own_world());
    if (!context) return;
    JSCValue* value = jsc_context_evaluate(context, expression, -1);
    if (value) read(value);
    g_clear_object(&value);
    jsc_context_clear_exception(context);
    g_object_unref(context);
}

// The serialized security origin of the frame's current document: "null" when it is opaque
// (a sandboxed frame, a data: document) or cannot be read.
std::string document_origin(WebKitFrame* frame) {
    std::string origin = "null";
    read_in_own_world(frame, "self.origin", [&](JSCValue* value) {
        if (!jsc_value_is_string(value)) return;
        char* text = jsc_value_to_string(value);
        origin = text;
        g_free(text);
    });
    return origin;
}

// Whether the frame holds the user's transient activation (a click or key press of the user
// a moment ago), as the engine keeps it.
bool has_user_activation(WebKitFrame* frame) {
    bool active = false;
    read_in_own_world(frame, "!!(navigator.userActivation && navigator.userActivation.isActive)",
                      [&](JSCValue* value) { active = jsc_value_to_boolean(value); });
    return active;
}

// Calls that wait for their answer, counted per frame of every page of this process.
webext::CallBudget& waiting_calls() {
    static webext::CallBudget budget(shell::kMaxCallsWaiting);
    return budget;
}

// callback(reply_json, failure_text): exactly one of the two is a string.
void call_back(JSCValue* callback, const char* reply, const char* failure) {
    JSCValue* result = jsc_value_function_call(callback, G_TYPE_STRING, reply, G_TYPE_STRING, failure,
                                               G_TYPE_NONE);
    g_clear_object(&result);
}

// A call on its way to the host: who to answer, and whose budget it spends.
struct WaitingCall {
    JSCValue* callback;
    webext::CallBudget::FrameId frame;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* waiting = static_cast<WaitingCall*>(data);
    JSCValue* callback = waiting->callback;
    waiting_calls().give_back(waiting->frame);
    delete waiting;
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

// The page's text with its length: a NUL inside it is part of it, not its end. Empty for
// what is not a string.
class PageText {
public:
    explicit PageText(JSCValue* value)
        : bytes_(value && jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value) : nullptr) {}
    ~PageText() {
        if (bytes_) g_bytes_unref(bytes_);
    }
    PageText(const PageText&) = delete;
    PageText& operator=(const PageText&) = delete;

    std::string_view view() const {
        if (!bytes_) return {};
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes_, &size));
        return data ? std::string_view(data, size) : std::string_view();
    }

private:
    GBytes* bytes_;
};

// The length of a page's string in UTF-16 code units, read without converting it. Its UTF-8
// form is never shorter, so a call whose lengths alone exceed the limit is refused before
// any of it is copied; what passes is weighed again, byte for byte, once converted.
double utf16_length(JSCValue* value) {
    if (!value || !jsc_value_is_string(value)) return 0;
    // A string's own length: no getter of the page's stands in front of it.
    JSCValue* length = jsc_value_object_get_property(value, "length");
    const double units = length && jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
    g_clear_object(&length);
    return units;
}

void send_call(WebKitWebPage* page, WebKitFrame* frame, std::string_view command, std::string_view args,
               JSCValue* callback) {
    auto call = webext::outgoing_call(command, args);
    if (!call) {
        call_back(callback, nullptr, call.error().c_str());
        return;
    }
    // A flood waits here, in the page's own process, not in the host's queue; each frame
    // has its own share, so one frame cannot starve the others of its page.
    const webext::CallBudget::FrameId frame_id = webkit_frame_get_id(frame);
    if (!waiting_calls().take(frame_id)) {
        call_back(callback, nullptr, shell::too_many_calls_text().c_str());
        return;
    }
    const std::string origin = document_origin(frame);
    GVariant* parameters = g_variant_new(proto::kCallSignature, origin.c_str(),
                                         webkit_frame_is_main_frame(frame) ? TRUE : FALSE,
                                         call->command.c_str(), call->args_json.c_str());
    WebKitUserMessage* message = webkit_user_message_new(proto::kCallMessage, parameters);
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply,
                                         new WaitingCall{JSC_VALUE(g_object_ref(callback)), frame_id});
}

void on_post(JSCValue* command, JSCValue* args, JSCValue* callback, gpointer data) {
    if (!callback || !jsc_value_is_function(callback)) return;
    auto* binding = static_cast<FrameBinding*>(data);
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page));
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame));
    if (!page || !frame || current_context_of(frame) != binding->made_in) {
        call_back(callback, nullptr, "the calling page is gone");
    } else if (utf16_length(command) + utf16_length(args) > static_cast<double>(shell::kMaxCallBytes)) {
        call_back(callback, nullptr, shell::call_too_large_text().c_str());
    } else {
        const PageText name(command), text(args);
        send_call(page, frame, name.view(), args && jsc_value_is_string(args) ? text.view() : "{}", callback);
    }
    g_clear_object(&frame);
    g_clear_object(&page);
}

// window.open tells the UI process the features it was given just before the engine asks
// for the new window, and that it is over right after.
void send_open_step(gpointer data, const char* name, GVariant* parameters) {
    auto* binding = static_cast<FrameBinding*>(data);
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page));
    if (!page) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return;
    }
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters), nullptr, nullptr, nullptr);
    g_object_unref(page);
}

void on_open_begin(const char* features, gpointer data) {
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&static_cast<FrameBinding*>(data)->frame));
    const bool activated = frame && has_user_activation(frame);
    g_clear_object(&frame);
    char* text = g_utf8_make_valid(features ? features : "", -1);
    send_open_step(data, proto::kOpenBeginMessage, g_variant_new(proto::kOpenBeginSignature, text, activated));
    g_free(text);
}

void on_open_end(gpointer data) { send_open_step(data, proto::kOpenEndMessage, nullptr); }

// Wraps the frame's window.open before any page script runs. The features are turned into
// text once, here, and that text is what the engine gets.
constexpr const char* kOpenWrapper = R"JS((function (begin, end) {
  'use strict';
  const original = window.open;
  if (typeof original !== 'function') return;
  const apply = Reflect.apply;
  const toText = String;
  window.open = {
    open() {
      const features = arguments.length > 2 && arguments[2] !== undefined ? toText(arguments[2]) : '';
      begin(features);
      try {
        return apply(original, this, [arguments[0], arguments[1], features]);
      } finally {
        end();
      }
    },
  }.open;
}))JS";

void wrap_window_open(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame) {
    JSCValue* begin = jsc_value_new_function(context, nullptr, G_CALLBACK(on_open_begin),
                                             new_binding(page, frame, nullptr), free_binding, G_TYPE_NONE, 1,
                                             G_TYPE_STRING);
    JSCValue* end = jsc_value_new_function(context, nullptr, G_CALLBACK(on_open_end),
                                           new_binding(page, frame, nullptr), free_binding, G_TYPE_NONE, 0);
    JSCValue* wrapper = jsc_context_evaluate(context, kOpenWrapper, -1);
    if (wrapper && jsc_value_is_function(wrapper)) {
        JSCValue* done = jsc_value_function_call(wrapper, JSC_TYPE_VALUE, begin, JSC_TYPE_VALUE, end, G_TYPE_NONE);
        g_clear_object(&done);
    }
    jsc_context_clear_exception(context);
    g_clear_object(&wrapper);
    g_object_unref(end);
    g_object_unref(begin);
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
    JSCValue* function = jsc_value_new_function(context, proto::kNativePostName, G_CALLBACK(on_post),
                                                new_binding(page, frame, current_context_of(frame)),
                                                free_binding, G_TYPE_NONE, 3, JSC_TYPE_VALUE, JSC_TYPE_VALUE,
                                                JSC_TYPE_VALUE);
    JSCValue* global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, proto::kNativePostName,
                                          JSC_VALUE_PROPERTY_CONFIGURABLE, function);
    g_object_unref(global);
    g_object_unref(function);
    wrap_window_open(context, page, frame);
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
