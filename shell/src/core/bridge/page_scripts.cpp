#include "core/bridge/page_scripts.h"

namespace kova {
namespace {

// JSON text is a JavaScript expression; ASCII-only output also keeps U+2028
// and U+2029 escaped.
std::string literal(const nlohmann::json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

bool replace_once(std::string& text, std::string_view placeholder, std::string_view value) {
  const auto at = text.find(placeholder);
  if (at == std::string::npos || text.find(placeholder, at + 1) != std::string::npos) return false;
  text.replace(at, placeholder.size(), value);
  return true;
}

}  // namespace

std::optional<std::string> bridge_script(std::string_view source, std::string_view app_origin) {
  std::string script(source);
  // The origin goes in as a JSON string body: no quote can end the literal.
  const std::string quoted = literal(std::string(app_origin));
  if (!replace_once(script, "@KOVA_APP_ORIGIN@",
                    std::string_view(quoted).substr(1, quoted.size() - 2)) ||
      !replace_once(script, "@KOVA_CALL_EVENT@", bridge_call_event) ||
      !replace_once(script, "@KOVA_ANSWER_EVENT@", bridge_answer_event))
    return std::nullopt;
  return script;
}

std::optional<std::string> relay_script(std::string_view source, const BridgeKey& key) {
  std::string script(source);
  if (!replace_once(script, "@KOVA_BRIDGE_KEY@", key_text(key)) ||
      !replace_once(script, "@KOVA_BRIDGE_CHANNEL@", bridge_channel) ||
      !replace_once(script, "@KOVA_CALL_EVENT@", bridge_call_event) ||
      !replace_once(script, "@KOVA_ANSWER_EVENT@", bridge_answer_event) ||
      !replace_once(script, "@KOVA_MAX_MESSAGE@", std::to_string(max_message_bytes)))
    return std::nullopt;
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
