#pragma once
// The texts the shell puts into, or runs in, the page: the bridge script with
// its key, and the calls into the page-side listener table. The page side is
// shell/src/gtk/page/bridge.js (window.__kova).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/bridge_message.h"

namespace kova {

// The name of the script message channel (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view bridge_channel = "kova";

// The bridge script with its placeholders "@KOVA_BRIDGE_KEY@",
// "@KOVA_BRIDGE_CHANNEL@" and "@KOVA_APP_ORIGIN@" (the only origin whose
// pages keep a listener table) filled in. Each must occur exactly once;
// empty when the source does not have them so.
std::optional<std::string> bridge_script(std::string_view source, const BridgeKey& key,
                                         std::string_view app_origin);

// Enter / remove a listener in the page's listener table.
std::string listener_add_call(const std::string& event, std::uint64_t listener,
                              std::uint64_t callback, const nlohmann::json& target);
std::string listener_remove_call(const std::string& event, std::uint64_t listener);

// Deliver an event to the page's listeners for `event`. Empty when the event
// cannot be built (an invalid name); the payload is any JSON value.
std::optional<std::string> event_delivery_call(std::string_view event,
                                               const nlohmann::json& payload);

}  // namespace kova
