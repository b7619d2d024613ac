#pragma once
// The texts the shell puts into, or runs in, the page: the bridge script, the
// relay with its key, and the calls into the page-side listener table. The
// page side is shell/src/gtk/page/bridge.js (window.__kova) and
// bridge-relay.js.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/bridge/message.h"

namespace kova {

// The page's scripts never see the script message channel: it exists only
// in a script world of its own, where a relay holding the key passes calls
// on. The page's bridge and the relay speak through DOM events of these
// types, whose details are texts.
inline constexpr std::string_view bridge_world = "kova-bridge";
inline constexpr std::string_view bridge_channel = "kova";
inline constexpr std::string_view bridge_call_event = "kova-bridge-call";
inline constexpr std::string_view bridge_answer_event = "kova-bridge-answer";

// The page's bridge script with its placeholders "@KOVA_APP_ORIGIN@" (the
// only origin whose pages keep a listener table), "@KOVA_CALL_EVENT@" and
// "@KOVA_ANSWER_EVENT@" filled in. Each must occur exactly once; empty when
// the source does not have them so.
std::optional<std::string> bridge_script(std::string_view source, std::string_view app_origin);

// The relay script with its placeholders "@KOVA_BRIDGE_KEY@",
// "@KOVA_BRIDGE_CHANNEL@", "@KOVA_CALL_EVENT@", "@KOVA_ANSWER_EVENT@" and
// "@KOVA_MAX_MESSAGE@" (max_message_bytes) filled in, each exactly once;
// empty otherwise.
std::optional<std::string> relay_script(std::string_view source, const BridgeKey& key);

// Enter / remove a listener in the page's listener table.
std::string listener_add_call(const std::string& event, std::uint64_t listener,
                              std::uint64_t callback, const nlohmann::json& target);
std::string listener_remove_call(const std::string& event, std::uint64_t listener);

// Deliver an event to the page's listeners for `event`. Empty when the event
// cannot be built (an invalid name); the payload is any JSON value.
std::optional<std::string> event_delivery_call(std::string_view event,
                                               const nlohmann::json& payload);

}  // namespace kova
