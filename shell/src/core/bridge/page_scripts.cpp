#include "core/bridge/page_scripts.h"

namespace kova {
namespace {

// JSON text is a JavaScript expression; ASCII-only output also keeps U+2028
// and U+2029 escaped.
std::string literal(const nlohmann::json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

// Fills in the first occurrence: has_each_once holds for the sources.
void fill(std::string& text, std::string_view placeholder, std::string_view value) {
  const auto at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string page_api_script(std::string_view source, std::string_view app_origin) {
  std::string script(source);
  // The origin goes in as a JSON string body: no quote can end the literal.
  const std::string quoted = literal(std::string(app_origin));
  fill(script, "@KOVA_APP_ORIGIN@", std::string_view(quoted).substr(1, quoted.size() - 2));
  fill(script, "@KOVA_CALL_EVENT@", bridge_call_event);
  fill(script, "@KOVA_ANSWER_EVENT@", bridge_answer_event);
  return script;
}

std::string relay_script(std::string_view source, const BridgeKey& key) {
  std::string script(source);
  fill(script, "@KOVA_BRIDGE_KEY@", key_text(key));
  fill(script, "@KOVA_BRIDGE_CHANNEL@", bridge_channel);
  fill(script, "@KOVA_CALL_EVENT@", bridge_call_event);
  fill(script, "@KOVA_ANSWER_EVENT@", bridge_answer_event);
  fill(script, "@KOVA_MAX_MESSAGE@", std::to_string(max_message_bytes));
  return script;
}

std::string listener_add_call(const std::string& event, std::uint64_t listener,
                              std::uint64_t callback, const nlohmann::json& target) {
  return "window.__kova.events.add(" + literal(event) + "," + std::to_string(listener) + "," +
         std::to_string(callback) + "," + literal(target) + ");";
}

std::string listener_remove_call(const std::string& event, std::uint64_t listener) {
  return "window.__kova.events.remove(" + literal(event) + "," + std::to_string(listener) + ");";
}

std::optional<std::string> event_delivery_call(std::string_view event,
                                               const nlohmann::json& payload) {
  if (!is_event_name(event)) return std::nullopt;
  return "window.__kova.events.deliver(" + literal(std::string(event)) + "," + literal(payload) +
         ");";
}

}  // namespace kova
