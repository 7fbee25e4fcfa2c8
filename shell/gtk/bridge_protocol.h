#pragma once
// What the web-process extension and the UI process say to each other. Shared by both
// sides so the names cannot drift apart.
#include <cstddef>

namespace shell::gtk_bridge {

// Page -> UI process: parameters "(sbss)": the serialized security origin of the document
// that made the call ("null" when opaque), is it the main frame, the command name, and the
// page's arguments as JSON text, unread; both whole, with a byte that text cannot hold (a NUL,
// broken UTF-8) as U+FFFD.
inline constexpr const char* kCallMessage = "shell-bridge-call";
inline constexpr const char* kCallSignature = "(sbss)";

// UI process -> page, as the reply to a call: parameters "s", the reply JSON text.
inline constexpr const char* kReplyMessage = "shell-bridge-reply";

// The global the extension defines in every frame for the bridge script to take away.
inline constexpr const char* kNativePostName = "__shellBridgePost__";

// Page -> UI process around each window.open of the page: "(sb)" the features text the page
// gave and whether the page holds the user's transient activation, before the engine asks
// for the new window; no parameters once the call is over. The engine tells the UI process
// the features only after it has had to answer, and its navigation action loses the user's
// gesture once the page has awaited anything since the click.
inline constexpr const char* kOpenBeginMessage = "shell-bridge-open-begin";
inline constexpr const char* kOpenBeginSignature = "(sb)";
inline constexpr const char* kOpenEndMessage = "shell-bridge-open-end";

// UI process -> page of an engine pop-up, before its first page loads: no bridge here.
// A pop-up shares its opener's page scripts, so the page is marked with a global that
// the host's scripts check first; no page script can set it before them.
inline constexpr const char* kPopupMessage = "shell-bridge-popup";
inline constexpr const char* kPopupMarkerName = "__shellPopup__";

// The file name of the extension module inside the extensions directory.
inline constexpr const char* kExtensionFile = "libshell_webext.so";

}  // namespace shell::gtk_bridge
