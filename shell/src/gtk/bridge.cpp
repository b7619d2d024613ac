#include "gtk/bridge.h"

namespace kova::gtk {

void install_bridge(WebKitUserContentManager*, WebKitWebView*, const BridgeKey&) {}

}  // namespace kova::gtk
