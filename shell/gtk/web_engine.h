#pragma once
// The one web context that every window of the process shares: the app scheme that
// serves the embedded assets, and the web-process extension of the bridge.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/context.h"

namespace shell::gtk {

class WebEngine {
public:
    explicit WebEngine(const AppContext* context);
    ~WebEngine();
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;

    WebKitWebContext* context() const { return web_context_; }
    // The directory the bridge extension was loaded from, or none when it was not found.
    const std::optional<std::string>& extension_directory() const { return extension_directory_; }

    // Settings for a new web view.
    WebKitSettings* new_settings(bool developer_extras, const std::optional<std::string>& user_agent) const;

private:
    static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
    void answer(WebKitURISchemeRequest* request) const;

    const AppContext* app_context_;
    WebKitWebContext* web_context_ = nullptr;
    std::optional<std::string> extension_directory_;
};

// Where the bridge extension lives: "webext/" next to the executable, then the build tree.
std::optional<std::string> find_extension_directory();

// The address of an embedded page: app://localhost/<path>.
std::string app_url(const std::string& path);

}  // namespace shell::gtk
