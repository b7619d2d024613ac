// libFuzzer target: one bridge message, as the page would post it, through
// decoding, the key check, admission and the operations, with the platform
// effects recorded instead of run and a secret store that answers at once.
// A second pass puts the right key first
// into any object the input parses to, and a third puts it before the raw
// input, so the fuzzer reaches past the key check.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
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

// A secret store holding one item, and a writable data folder; the store
// is there for every other call.
struct AnsweringStore final : kova::SecretStore, kova::DataFolder {
  bool present = false;
  void check_present(std::function<void(bool)> done) override { done(present = !present); }
  void read(const kova::StoredTokenKey& key, Done<std::optional<std::string>> done) override {
    done(key.name == kova::stored_token_keys[0].name ? std::optional<std::string>("t")
                                                     : std::nullopt);
  }
  void write(const kova::StoredTokenKey&, std::string value, Done<void> done) override {
    if (value.empty() || value.size() > kova::max_stored_token_bytes) __builtin_trap();
    done({});
  }
  void remove(const kova::StoredTokenKey&, Done<void> done) override { done({}); }
  void probe(std::function<void(bool)> done) override { done(true); }
};

void answer_all_sites(std::string_view message) {
  NoEffects ports;
  AnsweringStore store;
  kova::BridgeEndpoint endpoint(kova::main_window_permissions(), key, "/usr/bin/xdg-open",
                                std::make_shared<kova::DeepLinkService>(),
                                kova::TokenStoragePorts{store, store});
  endpoint.first_load_began();
  const kova::CallSite sites[] = {
      {"main", "main", true}, {"main", "main", false}, {"other", "main", true}};
  for (const kova::CallSite& site : sites) {
    kova::CallAnswer answer = endpoint.answer(site, message, ports);
    // What the worker thread would answer, or the answer given later: once.
    std::optional<kova::CallResult> later;
    if (answer.start_later) {
      answer.start_later([&later](kova::CallResult given) {
        if (later) __builtin_trap();  // answered twice
        later = std::move(given);
      });
      if (!later) __builtin_trap();  // this store answers at once
    }
    const kova::CallResult result = later           ? *later
                                    : answer.worker ? answer.worker()
                                                    : answer.result;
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
