#pragma once
// The app scheme: the embedded assets, answered only to the views built to show the app's own
// pages; no other view's requests cost more than their refusal.
#include <webkit2/webkit2.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "shell/context.h"

namespace shell::gtk {

// Marks a view as one that shows the app's own pages; only such views get answers. Pop-ups,
// views on outside addresses and requests without a view are refused.
void serve_app_pages_to(WebKitWebView* view);
bool serves_app_pages(WebKitWebView* view);

class AppScheme {
public:
    explicit AppScheme(const AppContext* context);

    // Registers the scheme's handler on the context; the scheme object must outlive it.
    void register_on(WebKitWebContext* context);

    // One request, on the UI thread.
    void answer(WebKitURISchemeRequest* request) const;

private:
    struct Shared {
        const AppContext* context = nullptr;
        // The embedded assets' pages, given back after each answer (none when they cannot be).
        std::optional<std::span<const std::byte>> pages;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace shell::gtk
