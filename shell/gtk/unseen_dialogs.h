#pragma once
#include <webkit2/webkit2.h>

namespace shell::gtk {

// A script dialog (alert, confirm, prompt, leave-page) of a page is modal for its whole web
// process, and the engine draws it inside the view. From a view that is not on screen (a
// pop-up still being decided, a hidden window) nobody could answer it, and the page and
// every page sharing its process would wait for good: such a dialog is answered at once,
// as cancelled. A view on screen shows its dialogs as usual.
void answer_unseen_dialogs(WebKitWebView* view);

}  // namespace shell::gtk
