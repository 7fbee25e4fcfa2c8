#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Pixels in RGBA order, rows top down.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    friend bool operator==(const Icon&, const Icon&) = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct PhysicalPosition {
    int x = 0;
    int y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

enum class ScriptFrames { MainFrame, AllFrames };

// Runs at document start on every navigation, in the order given.
struct InitScript {
    std::string source;
    ScriptFrames frames = ScriptFrames::MainFrame;
    friend bool operator==(const InitScript&, const InitScript&) = default;
};

// What a page asked for when it opened a window by script.
struct NewWindowRequest {
    std::string url;                  // the parser's serialization
    std::optional<LogicalSize> size;  // present only when the features give width and height
    std::optional<PhysicalPosition> position;
    bool user_gesture = false;  // the engine says the user's own action made the request
};

enum class NewWindowAnswer { Allow, Deny };

enum class PageLoadStage { Started, Finished };

using NewWindowHandler = std::function<NewWindowAnswer(const NewWindowRequest&)>;
// true lets the navigation go on.
using NavigationHandler = std::function<bool(const std::string& url)>;
using PageLoadHandler = std::function<void(const std::string& url, PageLoadStage)>;

enum class Theme { System, Light, Dark };

// Either a path of the embedded assets ("index.html") or an outside address.
struct WindowContent {
    enum class Kind { App, External };
    Kind kind = Kind::App;
    std::string location;

    static WindowContent app(std::string path) { return {Kind::App, std::move(path)}; }
    static WindowContent external(std::string url) { return {Kind::External, std::move(url)}; }
    friend bool operator==(const WindowContent&, const WindowContent&) = default;
};

// What a window is for; it decides what the web engine may do for the window's pages.
enum class WindowRole {
    OwnPage,     // the app's own page, in the window the user works in
    OwnOverlay,  // the app's own page, laid over another window
    OutsideApp,  // an outside web app the user plays or works in
    SignIn,      // an outside site the user signs in on
};

struct WindowSpec {
    std::string label;
    WindowContent content;
    // none: OwnPage for the app's own content, OutsideApp (the strictest) for outside content
    std::optional<WindowRole> role;
    std::string title;
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    std::optional<PhysicalPosition> position;  // outer position in physical pixels
    std::optional<PhysicalSize> outer_size;    // wins over inner_size when set
    bool centered = false;
    bool fullscreen = false;
    bool decorated = true;
    bool resizable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool closable = true;
    bool visible = true;
    bool focused = true;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool devtools = true;
    Theme theme = Theme::System;
    std::optional<Rgba> window_background;
    std::optional<Rgba> webview_background;
    std::optional<Icon> icon;  // none: the context's default icon
    std::optional<std::string> user_agent;
    std::vector<InitScript> init_scripts;
    NewWindowHandler on_new_window;     // none: every new-window request is refused
    NavigationHandler on_navigation;    // none: every navigation is allowed
    PageLoadHandler on_page_load;
};

}  // namespace shell
