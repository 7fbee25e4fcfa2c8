#include "popup_family.h"

#include <algorithm>

namespace shell::gtk {

std::shared_ptr<PopupFamily> PopupFamily::create(const WebEngine& engine) {
    return std::shared_ptr<PopupFamily>(new PopupFamily(engine));
}

PopupFamily::PopupFamily(const WebEngine& engine) : engine_(&engine) { g_weak_ref_init(&window_, nullptr); }

PopupFamily::~PopupFamily() { g_weak_ref_clear(&window_); }

void PopupFamily::set_window(GtkWidget* window) { g_weak_ref_set(&window_, window); }

GtkWindow* PopupFamily::window() const {
    GObject* window = static_cast<GObject*>(g_weak_ref_get(&window_));
    if (!window) return nullptr;
    // The family's own host window outlives the call that asks.
    g_object_unref(window);
    return GTK_IS_WINDOW(window) ? GTK_WINDOW(window) : nullptr;
}

bool PopupFamily::has_room(bool by_user) const {
    return !closed_ && (by_user || members_.size() < kOpenWithoutPress);
}

void PopupFamily::add(WebKitWebView* view, std::function<void()> close) {
    members_.push_back({view, std::move(close)});
    // The view may outlive the family (its window goes later), so it holds the family weakly.
    g_signal_connect_data(
        view, "destroy", G_CALLBACK(on_member_destroyed), new std::weak_ptr<PopupFamily>(weak_from_this()),
        [](gpointer family, GClosure*) { delete static_cast<std::weak_ptr<PopupFamily>*>(family); },
        static_cast<GConnectFlags>(0));
}

void PopupFamily::set_close(WebKitWebView* view, std::function<void()> close) {
    for (Member& member : members_)
        if (member.view == view) member.close = std::move(close);
}

void PopupFamily::close_all() {
    closed_ = true;
    // Each close destroys its view, which takes it off the list.
    std::vector<Member> members;
    members.swap(members_);
    for (Member& member : members)
        if (member.close) member.close();
}

void PopupFamily::on_member_destroyed(GtkWidget* view, gpointer data) {
    if (auto family = static_cast<std::weak_ptr<PopupFamily>*>(data)->lock())
        family->forget(WEBKIT_WEB_VIEW(view));
}

void PopupFamily::forget(WebKitWebView* view) {
    std::erase_if(members_, [view](const Member& member) { return member.view == view; });
}

}  // namespace shell::gtk
