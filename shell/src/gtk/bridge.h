#pragma once
// The script bridge's transport: injected page scripts plus a script message
// handler with reply on the main view's content manager.
#include <array>
#include <cstdint>
#include <webkit2/webkit2.h>

namespace kova::gtk {

using BridgeKey = std::array<std::uint8_t, 16>;

// Called once, before the main view loads its first page.
void install_bridge(WebKitUserContentManager* manager, WebKitWebView* view, const BridgeKey& key);

}  // namespace kova::gtk
