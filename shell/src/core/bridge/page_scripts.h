#pragma once
// The texts the shell puts into, or runs in, the page: the page's API and
// the relay with its key, filled in, and the calls into the page-side
// listener table. The scripts themselves are shell/src/gtk/page/page-api.js
// (window.__kova, in the page's world) and relay.js (in a world of its own).
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/bridge/message.h"

namespace kova {

// The page's scripts never see the script message channel: it exists only
// in a script world of its own, where a relay holding the key passes calls
// on. The page's API and the relay speak through DOM events of these types,
// whose details are texts.
inline constexpr std::string_view bridge_world = "kova-bridge";
inline constexpr std::string_view bridge_channel = "kova";
inline constexpr std::string_view bridge_call_event = "kova-bridge-call";
inline constexpr std::string_view bridge_answer_event = "kova-bridge-answer";

// What the scripts are filled in from.
struct PageScriptInputs {
  std::string_view app_origin;
  BridgeKey key;
};

// One placeholder of a script and the text that fills it.
struct Placeholder {
  std::string_view text;
  std::string (*value)(const PageScriptInputs&);
};

// The fills, defined beside the fill-ins (page_scripts.cpp).
namespace page_script_values {
std::string app_origin(const PageScriptInputs&);  // as a JSON string body
std::string key(const PageScriptInputs&);
std::string channel(const PageScriptInputs&);
std::string call_event(const PageScriptInputs&);
std::string answer_event(const PageScriptInputs&);
std::string max_message(const PageScriptInputs&);
}  // namespace page_script_values

// What each script has filled in, in this order: the application origin (the
// only origin whose pages keep a listener table) and the event types; the
// key, the channel, the event types and max_message_bytes.
inline constexpr std::array<Placeholder, 3> page_api_placeholders = {{
    {"@KOVA_APP_ORIGIN@", &page_script_values::app_origin},
    {"@KOVA_CALL_EVENT@", &page_script_values::call_event},
    {"@KOVA_ANSWER_EVENT@", &page_script_values::answer_event},
}};
inline constexpr std::array<Placeholder, 5> relay_placeholders = {{
    {"@KOVA_BRIDGE_KEY@", &page_script_values::key},
    {"@KOVA_BRIDGE_CHANNEL@", &page_script_values::channel},
    {"@KOVA_CALL_EVENT@", &page_script_values::call_event},
    {"@KOVA_ANSWER_EVENT@", &page_script_values::answer_event},
    {"@KOVA_MAX_MESSAGE@", &page_script_values::max_message},
}};

// True when each placeholder occurs exactly once in `source`, as the fill-ins
// need; the embedded scripts are held to it when the shell is built.
constexpr bool has_each_once(std::string_view source,
                             std::span<const std::string_view> placeholders) {
  for (std::string_view placeholder : placeholders) {
    const auto at = source.find(placeholder);
    if (at == std::string_view::npos || source.find(placeholder, at + 1) != std::string_view::npos)
      return false;
  }
  return true;
}
constexpr bool has_each_once(std::string_view source, std::span<const Placeholder> placeholders) {
  for (const Placeholder& placeholder : placeholders)
    if (!has_each_once(source, std::span<const std::string_view>(&placeholder.text, 1)))
      return false;
  return true;
}

// The page's API with its placeholders filled in.
std::string page_api_script(std::string_view source, std::string_view app_origin);

// The relay with its placeholders filled in.
std::string relay_script(std::string_view source, const BridgeKey& key);

// Enter / remove a listener in the page's listener table.
std::string listener_add_call(const std::string& event, std::uint64_t listener,
                              std::uint64_t callback, const nlohmann::json& target);
std::string listener_remove_call(const std::string& event, std::uint64_t listener);

// The window's word to its page that it is wholly covered (true) or seen
// again (false): a CustomEvent of this type on `window`, whose detail is
// that boolean.
inline constexpr std::string_view window_obscured_event = "kova-window-obscured";
std::string window_obscured_call(bool obscured);

// Deliver an event to the page's listeners for `event`. Empty when the event
// cannot be built (an invalid name); the payload is any JSON value.
std::optional<std::string> event_delivery_call(std::string_view event,
                                               const nlohmann::json& payload);

}  // namespace kova
