#pragma once
// A recording stand-in for the platform's effects, a secret store and data
// folder of the test's making, and message builders.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/bridge/calls.h"
#include "core/token_storage.h"

namespace kova::testing {

inline constexpr BridgeKey test_key = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                       0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
inline constexpr const char* test_opener = "/opt/test/opener";

// The desktop's secret store and the data folder as the test sets them:
// items in a map, every call written to `log` (never with a value). A call
// completes at once, or, with `hold`, when the test releases it, seeing the
// items as they are then.
struct FakeTokenStorage final : SecretStore, DataFolder {
  bool present = true;                 // a Secret Service on the bus
  bool writable = true;                // the data folder's probe
  std::optional<std::string> failure;  // every read, write and removal fails with it
  std::map<std::string, std::string> items;
  std::map<std::string, std::string> labels;  // each written item's label
  std::vector<std::string> log;
  bool hold = false;
  std::vector<std::function<void()>> held;

  TokenStoragePorts ports() { return {*this, *this}; }

  // Completes the held calls, and those they start, in order.
  void release() {
    while (!held.empty()) {
      auto next = std::move(held.front());
      held.erase(held.begin());
      next();
    }
  }

  void check_present(std::function<void(bool)> done) override {
    complete("present?", [this, done] { done(present); });
  }
  void read(const StoredTokenKey& key, Done<std::optional<std::string>> done) override {
    const std::string name(key.name);
    complete("read " + name, [this, name, done] {
      if (failure) return done(Failure{*failure});
      const auto found = items.find(name);
      done(found == items.end() ? std::nullopt : std::optional<std::string>(found->second));
    });
  }
  void write(const StoredTokenKey& key, std::string value, Done<void> done) override {
    const std::string name(key.name);
    labels[name] = std::string(key.label);
    complete("write " + name, [this, name, value, done] {
      if (failure) return done(Failure{*failure});
      items[name] = value;
      done({});
    });
  }
  void remove(const StoredTokenKey& key, Done<void> done) override {
    const std::string name(key.name);
    complete("remove " + name, [this, name, done] {
      if (failure) return done(Failure{*failure});
      items.erase(name);
      done({});
    });
  }
  void probe(std::function<void(bool)> done) override {
    complete("probe", [this, done] { done(writable); });
  }

 private:
  void complete(std::string call, std::function<void()> answer) {
    log.push_back(std::move(call));
    if (hold)
      held.push_back(std::move(answer));
    else
      answer();
  }
};

struct RecordingPorts : PlatformPorts {
  std::vector<std::vector<std::string>> started;
  std::optional<std::string> start_failure;
  // Not a port: the service the test's endpoint is made with.
  std::shared_ptr<DeepLinkService> deep_link_service = std::make_shared<DeepLinkService>();
  FakeTokenStorage token_storage;                // likewise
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

// What a call's answer gave the page, as the platform sees it: how often
// the completion was called, and with what last.
struct Given {
  int times = 0;
  std::optional<CallResult> result;
};

// Runs the answer as the platform does: deferred work to its end, an answer
// given later started with a completion that records it.
inline std::shared_ptr<Given> start(CallAnswer answer) {
  auto given = std::make_shared<Given>();
  if (answer.start_later) {
    answer.start_later([given](CallResult result) {
      ++given->times;
      given->result = std::move(result);
    });
  } else {
    given->times = 1;
    given->result = answer.worker ? answer.worker() : std::move(answer.result);
  }
  return given;
}

// What the page receives: deferred work run to its end, an answer given
// later that completed at once.
inline CallResult settled(CallAnswer answer) {
  const auto given = start(std::move(answer));
  if (given->times != 1)
    return Failure{"(the test: answered " + std::to_string(given->times) + " times)"};
  return *given->result;
}

// The rejection text, or empty for a resolved call (for failure messages).
inline std::string rejection(const CallResult& result) { return result.ok() ? "" : result.error(); }

}  // namespace kova::testing
