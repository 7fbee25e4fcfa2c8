#pragma once
#include <webkit2/webkit2.h>

#include <memory>

namespace shell::gtk {

class PopupFamily;

// A script dialog (alert, confirm, prompt, leave-page) of a page is modal for its whole web
// process, and the engine draws it inside the view. From a view that is not on screen (a
// pop-up still being decided, a hidden window) nobody could answer it, and the page and
// every page sharing its process would wait for good: such a dialog is answered at once,
// as cancelled. A view on screen shows its dialogs as usual.
void answer_unseen_dialogs(WebKitWebView* view);

// The same for a pop-up's view, which the user may not see although it is on screen: its
// dialogs show only while the pop-up is the window the user is using (not minimised, and
// active), and one that shows keeps the pop-up above its family's host window until it is
// answered. Every other dialog is answered at once, as cancelled.
void answer_dialogs_out_of_use(WebKitWebView* view, const std::shared_ptr<PopupFamily>& family);

}  // namespace shell::gtk
