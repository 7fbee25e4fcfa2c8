#pragma once
// The app scheme: the embedded assets, answered only to the views built to show the app's own
// pages, and read and decompressed off the UI thread so that no flood of requests stalls it.
#include <webkit2/webkit2.h>

#include <atomic>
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

    // One request, on the UI thread: refused there, or answered once its work is done.
    void answer(WebKitURISchemeRequest* request) const;

private:
    struct Shared {
        const AppContext* context = nullptr;
        // The embedded assets' pages, given back once no answer reads them (none when they cannot be).
        std::optional<std::span<const std::byte>> pages;
        std::atomic<int> in_flight{0};
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace shell::gtk
