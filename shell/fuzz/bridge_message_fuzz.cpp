// libFuzzer target: one bridge message, as the page would post it, through
// decoding, the key check, admission and the operations, with the platform
// effects recorded instead of run. A second pass puts the right key first
// into any object the input parses to, and a third puts it before the raw
// input, so the fuzzer reaches past the key check.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/bridge/calls.h"
#include "core/bridge/page_scripts.h"
#include "core/bridge/permissions.h"

namespace {

constexpr kova::BridgeKey key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

struct NoEffects final : kova::PlatformPorts {
  Starter detached_starter() override {
    return [](const std::vector<std::string>& argv) -> kova::Result<void> {
      if (argv.size() != 2) __builtin_trap();  // the opener and the address, nothing else
      return {};
    };
  }
  void add_page_listener(const std::string& event, std::uint64_t, std::uint64_t,
                         const nlohmann::json& target) override {
    (void)kova::listener_add_call(event, 1, 1, target);
  }
  void remove_page_listener(const std::string& event, std::uint64_t listener) override {
    (void)kova::listener_remove_call(event, listener);
  }
  void deliver_to_page(std::string_view event, const nlohmann::json& payload) override {
    (void)kova::event_delivery_call(event, payload);
  }
};

void answer_all_sites(std::string_view message) {
  NoEffects ports;
  kova::BridgeEndpoint endpoint(kova::main_window_permissions(), key, "/usr/bin/xdg-open",
                                std::make_shared<kova::DeepLinkService>());
  const kova::CallSite sites[] = {
      {"main", "main", true}, {"main", "main", false}, {"other", "main", true}};
  for (const kova::CallSite& site : sites) {
    kova::CallAnswer answer = endpoint.answer(site, message, ports);
    // What the worker thread would answer.
    const kova::CallResult result = answer.worker ? answer.worker() : answer.result;
    // Every call is answered: a rejection text, or a value that serialises.
    if (!result) {
      if (result.error().empty()) __builtin_trap();
    } else {
      (void)result.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      if (!site.local_origin || site.window_label != "main")
        __builtin_trap();  // admitted where it must not be
    }
    (void)endpoint.event_delivery(site, message.substr(0, 32), nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  answer_all_sites(message);
  const std::string lead = "{\"key\":\"" + kova::key_text(key) + "\"";
  nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
  if (parsed.is_object()) {
    parsed.erase("key");
    const std::string rest =
        parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).substr(1);
    answer_all_sites(lead + (rest == "}" ? "" : ",") + rest);
  }
  answer_all_sites(lead + "," + std::string(message));
  return 0;
}
