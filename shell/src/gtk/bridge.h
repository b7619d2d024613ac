#pragma once
// The script bridge's transport: injected page scripts plus a script message
// handler with reply on the main view's content manager. What a call means
// (key, admission, operations) is the core's (core/bridge_calls.h).
#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace kova {
class DeepLinkService;
}

namespace kova::gtk {

using BridgeKey = std::array<std::uint8_t, 16>;

// Called once, before the main view loads its first page. `deep_links`
// outlives the view.
void install_bridge(WebKitUserContentManager* manager, WebKitWebView* view, const BridgeKey& key,
                    const DeepLinkService& deep_links);

// Emits an event to all targets in the view's page (the event service's
// delivery): each listener the page holds under `event` receives
// {event, payload, id}. Skipped, answering false, when the view has no
// bridge, its page may not subscribe (another origin), or the event cannot
// be built.
bool emit_event(WebKitWebView* view, std::string_view event, const nlohmann::json& payload);

}  // namespace kova::gtk
