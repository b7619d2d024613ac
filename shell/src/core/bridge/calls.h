#pragma once
// One bridge message in, one answer out: decode the message, admit the call
// against the permission set, run the operation of the call table. The
// platform layer supplies the few effects through PlatformPorts and turns the
// answer into its reply.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/addresses/deep_link.h"
#include "core/bridge/message.h"
#include "core/bridge/permissions.h"
#include "core/bridge/stored_tokens.h"
#include "core/result.h"
#include "core/token_storage.h"

namespace kova {

// What settles the page's promise: a JSON value, or a rejection text.
using CallResult = Result<nlohmann::json>;

// How an answer given later reaches the page: called exactly once, on the
// main thread.
using CallCompletion = std::function<void(CallResult)>;

// Every call gets exactly one answer: its result; or work that the platform
// runs on a worker thread and whose result is the answer; or an answer
// given later, on the main thread (the platform keeps the page's reply
// until then).
struct CallAnswer {
  CallAnswer(CallResult result) : result(std::move(result)) {}
  static CallAnswer on_worker(std::function<CallResult()> work) {
    CallAnswer deferred(nlohmann::json(nullptr));
    deferred.worker = std::move(work);
    return deferred;
  }
  // `start` runs on the main thread as soon as the platform holds the reply,
  // before it returns from the call (so it may use what the endpoint holds),
  // and gives its completion to what answers; it may complete at once.
  static CallAnswer later(std::function<void(CallCompletion)> start) {
    CallAnswer deferred(nlohmann::json(nullptr));
    deferred.start_later = std::move(start);
    return deferred;
  }

  CallResult result;                                // unless deferred
  std::function<CallResult()> worker;               // deferred: thread-safe, never deferred again
  std::function<void(CallCompletion)> start_later;  // deferred to the main thread
};

// What the operations need from the platform. (The interface's ShellPort
// faces the other way: what the page needs from the shell.)
class PlatformPorts {
 public:
  virtual ~PlatformPorts() = default;
  // Starts `argv` detached, without a shell; fails with the system's text.
  using Starter = std::function<Result<void>(const std::vector<std::string>&)>;
  // What starts a program: it runs on a worker thread (starting one takes
  // tens of milliseconds), so it must be thread-safe and may outlive the
  // ports and the page that asked.
  virtual Starter detached_starter() = 0;
  // Enter or remove a listener in the calling page's listener table.
  virtual void add_page_listener(const std::string& event, std::uint64_t listener,
                                 std::uint64_t callback, const nlohmann::json& target) = 0;
  virtual void remove_page_listener(const std::string& event, std::uint64_t listener) = 0;
  // Deliver an event to the calling page's listeners of it, after the
  // listener changes asked before.
  virtual void deliver_to_page(std::string_view event, const nlohmann::json& payload) = 0;
};

// How many subscriptions one page may hold at once: the shell keeps them
// too (BridgeEndpoint::listening), and a page must not grow its memory
// without bound. The interface holds one.
inline constexpr std::size_t max_page_listeners = 1000;

// The operations of the call table, by the names of the permission set.
// Every other operation that admission lets through is answered with one
// rejection: "<operation> is not provided by this shell".
std::vector<std::string_view> provided_operations();

// The shell's end of one web view's bridge.
class BridgeEndpoint {
 public:
  // `opener`: the program that receives allowed addresses, an absolute path.
  // `deep_links`: what the launch-address query answers from; a query holds
  // its share on the worker thread until it has answered, so the service
  // outlives every query whatever ends first. `tokens`: where the
  // stored-token operations keep the tokens; they outlive the endpoint.
  BridgeEndpoint(const PermissionSet& permissions, const BridgeKey& key, std::string opener,
                 std::shared_ptr<DeepLinkService> deep_links, TokenStoragePorts tokens);

  // What is refused before the message is converted or read, cheapest
  // first: a page whose origin may call nothing, a message that is not a
  // text, a text past max_message_bytes (`length` gives it in UTF-16 code
  // units, never more than its bytes of UTF-8; asked only for a text the
  // origin may send).
  Result<void> check_unread(const CallSite& site, bool is_text,
                            const std::function<std::size_t()>& length) const;

  CallAnswer answer(const CallSite& site, std::string_view message_json, PlatformPorts& ports);

  // The script that delivers an event to the page's listeners, or empty when
  // the page may not receive events (it may not subscribe: another origin
  // or window) or the event cannot be built (an invalid name).
  std::optional<std::string> event_delivery(const CallSite& site, std::string_view event,
                                            const nlohmann::json& payload) const;

  // A new document committed in the view, in page life `life`
  // (DeepLinkService::page_began): the calls that follow are its, and the
  // listeners of the page before are gone with it.
  void page_began(PageLife life);
  // The page's process ended: its listeners are gone with it.
  void page_ended();
  // The view began loading its first page: the stored tokens are read
  // meanwhile, for the page's first read (StoredTokens::prefetch).
  void first_load_began();
  // The page's life while it listens for `event` (it subscribed and has not
  // ended that subscription), for the deep-link service's delivered rule.
  std::optional<PageLife> listening(std::string_view event) const;

 private:
  const PermissionSet& permissions_;
  BridgeKey key_;
  std::string opener_;
  std::shared_ptr<DeepLinkService> deep_links_;
  StoredTokens stored_tokens_;
  std::uint64_t next_listener_ = 1;
  PageLife page_ = 0;  // none issued: before the first commit
  // The page's subscriptions, as it entered them in its own listener table:
  // event name -> listener ids.
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
};

}  // namespace kova
