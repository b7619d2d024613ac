#pragma once
// The web view keeps to the interface: WebKit's navigation decisions and
// drops on the view, answered by the core's rule (core/addresses/navigation.h).
#include <webkit2/webkit2.h>

#include "core/product.h"

namespace kova::gtk {

// Connects the view's policy decisions and its drag-and-drop signals; the
// drag handlers take a drop only while the window's file-drop handling is on.
// Call before the first load.
void keep_to_application(WebKitWebView* view, const product::WindowConfig& window);

}  // namespace kova::gtk
