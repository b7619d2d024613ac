#pragma once
// A recording stand-in for the platform's effects, and message builders.
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/calls.h"

namespace kova::testing {

inline constexpr BridgeKey test_key = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                       0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
inline constexpr const char* test_opener = "/opt/test/opener";

struct RecordingPorts : PlatformPorts {
  std::vector<std::vector<std::string>> started;
  std::optional<std::string> start_failure;
  // Not a port: the service the test's endpoint is made with.
  std::shared_ptr<DeepLinkService> deep_link_service = std::make_shared<DeepLinkService>();
  std::vector<nlohmann::json> listener_changes;  // and the events delivered, in order

  // Runs when the deferred work does (settled()), never on its own.
  Starter detached_starter() override {
    return [this](const std::vector<std::string>& argv) -> Result<void> {
      if (start_failure) return Failure{*start_failure};
      started.push_back(argv);
      return {};
    };
  }
  void add_page_listener(const std::string& event, std::uint64_t listener, std::uint64_t callback,
                         const nlohmann::json& target) override {
    listener_changes.push_back(
        {{"add", event}, {"listener", listener}, {"callback", callback}, {"target", target}});
  }
  void remove_page_listener(const std::string& event, std::uint64_t listener) override {
    listener_changes.push_back({{"remove", event}, {"listener", listener}});
  }
  void deliver_to_page(std::string_view event, const nlohmann::json& payload) override {
    listener_changes.push_back({{"deliver", event}, {"payload", payload}});
  }
};

// The message the injected bridge posts for one call: the key first.
inline std::string message(const std::string& service, const std::string& operation,
                           nlohmann::json args = nlohmann::json::object()) {
  return nlohmann::ordered_json{
      {"key", key_text(test_key)}, {"service", service}, {"operation", operation}, {"args", args}}
      .dump();
}

inline constexpr CallSite main_page = {"main", "main", true};

// What the page receives: deferred work run to its end.
inline CallResult settled(CallAnswer answer) {
  return answer.worker ? answer.worker() : std::move(answer.result);
}

// The rejection text, or empty for a resolved call (for failure messages).
inline std::string rejection(const CallResult& result) { return result.ok() ? "" : result.error(); }

}  // namespace kova::testing
