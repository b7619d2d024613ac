#include "core/bridge/page_scripts.h"

namespace kova {
namespace {

// JSON text is a JavaScript expression; ASCII-only output also keeps U+2028
// and U+2029 escaped.
std::string literal(const nlohmann::json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

// Fills in the first occurrence of each, in the table's order: has_each_once
// holds for the sources.
std::string filled(std::string_view source, std::span<const Placeholder> placeholders,
                   const PageScriptInputs& inputs) {
  std::string script(source);
  for (const Placeholder& placeholder : placeholders) {
    const auto at = script.find(placeholder.text);
    if (at != std::string::npos)
      script.replace(at, placeholder.text.size(), placeholder.value(inputs));
  }
  return script;
}

}  // namespace

namespace page_script_values {

// The origin goes in as a JSON string body: no quote can end the literal.
std::string app_origin(const PageScriptInputs& inputs) {
  const std::string quoted = literal(std::string(inputs.app_origin));
  return quoted.substr(1, quoted.size() - 2);
}
std::string key(const PageScriptInputs& inputs) { return key_text(inputs.key); }
std::string channel(const PageScriptInputs&) { return std::string(bridge_channel); }
std::string call_event(const PageScriptInputs&) { return std::string(bridge_call_event); }
std::string answer_event(const PageScriptInputs&) { return std::string(bridge_answer_event); }
std::string max_message(const PageScriptInputs&) { return std::to_string(max_message_bytes); }

}  // namespace page_script_values

std::string page_api_script(std::string_view source, std::string_view app_origin) {
  return filled(source, page_api_placeholders, {.app_origin = app_origin, .key = {}});
}

std::string relay_script(std::string_view source, const BridgeKey& key) {
  return filled(source, relay_placeholders, {.app_origin = {}, .key = key});
}

std::string listener_add_call(const std::string& event, std::uint64_t listener,
                              std::uint64_t callback, const nlohmann::json& target) {
  return "window.__kova.events.add(" + literal(event) + "," + std::to_string(listener) + "," +
         std::to_string(callback) + "," + literal(target) + ");";
}

std::string listener_remove_call(const std::string& event, std::uint64_t listener) {
  return "window.__kova.events.remove(" + literal(event) + "," + std::to_string(listener) + ");";
}

std::string window_obscured_call(bool obscured) {
  return "window.dispatchEvent(new CustomEvent(" + literal(std::string(window_obscured_event)) +
         ",{detail:" + (obscured ? "true" : "false") + "}));";
}

std::optional<std::string> event_delivery_call(std::string_view event,
                                               const nlohmann::json& payload) {
  if (!is_event_name(event)) return std::nullopt;
  return "window.__kova.events.deliver(" + literal(std::string(event)) + "," + literal(payload) +
         ");";
}

}  // namespace kova
