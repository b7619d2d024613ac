#pragma once
// The web view keeps to the interface: WebKit's navigation decisions and
// drops on the view, answered by the core's rule (core/addresses/navigation.h).
#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "core/product.h"

namespace kova::gtk {

// Asked first of each navigation in the view itself: true when the shell
// acts on the address (the stopped page's reload, gtk/page_recovery.h), which
// the view then never loads.
using ShellTakes = std::function<bool(std::string_view uri)>;

// Connects the view's policy decisions and its drag-and-drop signals; the
// drag handlers take a drop only while the window's file-drop handling is on.
// Call before the first load. Answers the policy handler's id: `taken` is
// asked until it is disconnected.
gulong keep_to_application(WebKitWebView* view, const product::WindowConfig& window,
                           ShellTakes taken);

}  // namespace kova::gtk
