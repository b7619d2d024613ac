#pragma once
// The script bridge's transport: injected page scripts plus a script message
// handler with reply on the main view's content manager. What a call means
// (key, admission, operations) is the core's (core/bridge/calls.h).
#include <webkit2/webkit2.h>

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "core/bridge/message.h"
#include "core/product.h"

namespace kova {
class DeepLinkService;
}

namespace kova::gtk {

// Called once, before the view loads its first page. The permission set,
// the opener and the bridge pattern come from the application context;
// `label` is the label of the view's window, which the view carries too.
// `deep_links` outlives the view.
void install_bridge(WebKitUserContentManager* manager, WebKitWebView* view, const BridgeKey& key,
                    const product::AppContext& context, std::string_view label,
                    const DeepLinkService& deep_links);

// Emits an event to all targets in the view's page (the event service's
// delivery): each listener the page holds under `event` receives
// {event, payload, id}. Skipped, answering false, when the view has no
// bridge, its page may not subscribe (another origin), or the event cannot
// be built.
bool emit_event(WebKitWebView* view, std::string_view event, const nlohmann::json& payload);

}  // namespace kova::gtk
