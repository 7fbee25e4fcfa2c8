#pragma once
// The engine pop-ups that one host window opened, their own pop-ups among them. Each counts
// from the moment the engine asks for it until its view is gone, and none outlives the
// host window: the window closes them all as it goes.
#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace shell::gtk {

class WebEngine;

class PopupFamily : public std::enable_shared_from_this<PopupFamily> {
public:
    // Pop-ups that script opens without the user's press: at most this many at once, as a
    // browser's pop-up blocker allows, so that no page floods the desktop.
    static constexpr std::size_t kOpenWithoutPress = 3;

    static std::shared_ptr<PopupFamily> create(const WebEngine& engine);
    PopupFamily(const PopupFamily&) = delete;
    PopupFamily& operator=(const PopupFamily&) = delete;

    ~PopupFamily();

    const WebEngine& engine() const { return *engine_; }
    // The host window the family belongs to, held weakly; null once it is gone.
    void set_window(GtkWidget* window);
    GtkWindow* window() const;
    // Whether one more pop-up may open now; by_user: the user's press made the request.
    bool has_room(bool by_user) const;
    // Counts the view until it is destroyed; close_all ends it with close.
    void add(WebKitWebView* view, std::function<void()> close);
    // How the view ends from now on (it moved into a window of its own).
    void set_close(WebKitWebView* view, std::function<void()> close);
    // Ends every pop-up of the family; none opens after.
    void close_all();

private:
    explicit PopupFamily(const WebEngine& engine);
    static void on_member_destroyed(GtkWidget* view, gpointer family);
    void forget(WebKitWebView* view);

    struct Member {
        WebKitWebView* view;
        std::function<void()> close;
    };
    const WebEngine* engine_;
    mutable GWeakRef window_;
    std::vector<Member> members_;
    bool closed_ = false;
};

}  // namespace shell::gtk
