#include "core/bridge/message.h"

namespace kova {
namespace {

constexpr std::size_t max_name_length = 64;

bool is_name(const nlohmann::json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (text.empty() || text.size() > max_name_length) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Failure message_refused(std::string_view why) {
  return {"bridge call refused: " + std::string(why)};
}

Failure argument_failure(const BridgeCall& call, std::string_view argument,
                         std::string_view problem) {
  return {"argument `" + std::string(argument) + "` of " + call.full_name() + " " +
          std::string(problem)};
}

std::string key_text(const BridgeKey& key) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(key.size() * 2);
  for (std::uint8_t byte : key) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

bool key_matches(const BridgeKey& key, std::string_view presented) {
  const std::string expected = key_text(key);
  if (presented.size() != expected.size()) return false;  // the length is no secret
  unsigned difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |=
        static_cast<unsigned char>(expected[i]) ^ static_cast<unsigned char>(presented[i]);
  }
  return difference == 0;
}

Result<BridgeCall> decode_bridge_message(std::string_view json_text, const BridgeKey& key) {
  if (json_text.size() > max_message_bytes) return message_refused("the message is too long");
  // The key is checked where the page script writes it before anything is
  // parsed; after parsing it must still be the object's one key member.
  constexpr std::string_view lead = "{\"key\":\"";
  constexpr std::size_t key_digits = std::tuple_size_v<BridgeKey> * 2;
  if (!json_text.starts_with(lead) || json_text.size() < lead.size() + key_digits + 1 ||
      json_text[lead.size() + key_digits] != '"' ||
      !key_matches(key, json_text.substr(lead.size(), key_digits))) {
    return message_refused("missing or wrong bridge key");
  }
  nlohmann::json message = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object())
    return message_refused("the message is not a JSON object");
  const auto presented = message.find("key");
  if (presented == message.end() || !presented->is_string() ||
      !key_matches(key, presented->get_ref<const std::string&>())) {
    return message_refused("missing or wrong bridge key");
  }
  const auto service = message.find("service");
  const auto operation = message.find("operation");
  if (service == message.end() || !is_name(*service))
    return message_refused("no valid service name");
  if (operation == message.end() || !is_name(*operation))
    return message_refused("no valid operation name");
  BridgeCall call{service->get<std::string>(), operation->get<std::string>(),
                  nlohmann::json::object()};
  const auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) {
      return message_refused("the arguments of " + call.full_name() + " are not an object");
    }
    call.args = std::move(*args);
  }
  return call;
}

bool is_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace kova
