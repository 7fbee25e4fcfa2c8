#pragma once
// The one web context that every window of the process shares: the app scheme that
// serves the embedded assets, and the web-process extension of the bridge.
#include <webkit2/webkit2.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "app_scheme.h"
#include "shell/context.h"

namespace shell::gtk {

class WebEngine {
public:
    WebEngine(const AppContext* context, std::string extension_directory);
    ~WebEngine();
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;

    WebKitWebContext* context() const { return web_context_; }
    // The directory the web processes load the bridge extension from.
    const std::string& extension_directory() const { return extension_directory_; }

    // Settings for a new web view.
    WebKitSettings* new_settings(bool developer_extras, const std::optional<std::string>& user_agent) const;

private:
    AppScheme app_scheme_;
    WebKitWebContext* web_context_ = nullptr;
    std::string extension_directory_;
};

// Succeeds when the directory holds a bridge extension that loads.
std::expected<void, std::string> check_extension_directory(const std::string& directory);

// The address of an embedded page: app://localhost/<path>.
std::string app_url(const std::string& path);

}  // namespace shell::gtk
