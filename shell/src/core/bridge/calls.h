#pragma once
// One bridge message in, one answer out: decode the message, admit the call
// against the permission set, run the operation. The platform layer supplies
// the few effects through ShellPorts and turns the answer into its reply.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/addresses/deep_link.h"
#include "core/bridge/message.h"
#include "core/bridge/permissions.h"

namespace kova {

// Every call gets exactly one of these: a JSON value, a rejection text, or
// work that the platform runs on a worker thread and whose answer is the
// call's answer.
struct CallAnswer {
  std::optional<std::string> rejection;
  nlohmann::json value;                // when neither rejected nor deferred
  std::function<CallAnswer()> worker;  // when deferred: thread-safe, never deferred again

  static CallAnswer resolve(nlohmann::json value) { return {std::nullopt, std::move(value), {}}; }
  static CallAnswer reject(std::string text) { return {std::move(text), nullptr, {}}; }
  static CallAnswer on_worker(std::function<CallAnswer()> work) {
    return {std::nullopt, nullptr, std::move(work)};
  }
};

// What the operations need from the platform.
class ShellPorts {
 public:
  virtual ~ShellPorts() = default;
  // Starts `argv` detached, without a shell. Empty on success, else the
  // system's error text.
  using Starter = std::function<std::optional<std::string>(const std::vector<std::string>&)>;
  // What starts a program: it runs on a worker thread (starting one takes
  // tens of milliseconds), so it must be thread-safe and may outlive the
  // ports and the page that asked.
  virtual Starter detached_starter() = 0;
  // The deep-link service; it lives as long as the process.
  virtual const DeepLinkService& deep_links() = 0;
  // Enter or remove a listener in the calling page's listener table.
  virtual void add_page_listener(const std::string& event, std::uint64_t listener,
                                 std::uint64_t callback, const nlohmann::json& target) = 0;
  virtual void remove_page_listener(const std::string& event, std::uint64_t listener) = 0;
};

// The operations this shell provides; every other granted operation is
// answered with a rejection that names it.
std::vector<std::string_view> provided_operations();

// The shell's end of one web view's bridge.
class BridgeEndpoint {
 public:
  BridgeEndpoint(const PermissionSet& permissions, const BridgeKey& key, std::string opener);

  // What is refused before the message is converted or read, cheapest
  // first: a page whose origin may call nothing, a message that is not a
  // text, a text past max_message_bytes (`length` gives it in UTF-16 code
  // units, never more than its bytes of UTF-8; asked only for a text the
  // origin may send). Empty when the text may be read.
  std::optional<std::string> refuse_unread(const CallSite& site, bool is_text,
                                           const std::function<std::size_t()>& length) const;

  CallAnswer answer(const CallSite& site, std::string_view message_json, ShellPorts& ports);

  // The script that delivers an event to the page's listeners, or empty when
  // the page may not receive events (it may not subscribe: another origin
  // or window) or the event cannot be built (an invalid name).
  std::optional<std::string> event_delivery(const CallSite& site, std::string_view event,
                                            const nlohmann::json& payload) const;

 private:
  struct Invocation {
    const BridgeCall& call;
    const ScopeEntries& scope;
    ShellPorts& ports;
  };
  using Operation = CallAnswer (BridgeEndpoint::*)(const Invocation&);
  struct Provided {
    std::string_view name;
    Operation run;
  };
  static const Provided operations_[];
  friend std::vector<std::string_view> provided_operations();

  CallAnswer open_address(const Invocation& in);
  CallAnswer launch_addresses(const Invocation& in);
  CallAnswer listen(const Invocation& in);
  CallAnswer unlisten(const Invocation& in);
  CallAnswer app_version(const Invocation& in);
  CallAnswer app_name(const Invocation& in);
  CallAnswer app_identifier(const Invocation& in);

  const PermissionSet& permissions_;
  BridgeKey key_;
  std::string opener_;
  std::uint64_t next_listener_ = 1;
};

}  // namespace kova
