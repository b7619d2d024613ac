#include "core/bridge/calls.h"

#include "core/addresses/open_address.h"
#include "core/bridge/page_scripts.h"
#include "core/bridge/skeletons.h"
#include "core/product.h"

namespace kova {
namespace {

// What an admitted operation runs with.
struct Invocation {
  const BridgeCall& call;
  const ScopeEntries& scope;
  PlatformPorts& ports;
  const std::string& opener;
  const std::shared_ptr<DeepLinkService>& deep_links;
  std::uint64_t& next_listener;
  PageLife page;
  std::map<std::string, std::set<std::uint64_t>, std::less<>>& listeners;
  StoredTokens& stored_tokens;
};

// --- reading arguments -------------------------------------------------------

// `event`: an event name.
Result<std::string> event_argument(const BridgeCall& call) {
  const auto event = call.args.find("event");
  if (event == call.args.end() || !event->is_string() ||
      !is_event_name(event->get_ref<const std::string&>()))
    return argument_failure(call, "event", "must be an event name");
  return event->get<std::string>();
}

// A callback or listener id: a whole number, not negative.
Result<std::uint64_t> id_argument(const BridgeCall& call, std::string_view name,
                                  std::string_view problem) {
  const auto value = call.args.find(name);
  if (value != call.args.end()) {
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
      return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return argument_failure(call, name, problem);
}

// `url` required text, `with` optional text (null counts as absent); other
// keys are ignored.
Result<OpenAddressRequest> open_address_arguments(const BridgeCall& call) {
  const auto url = call.args.find("url");
  if (url == call.args.end() || url->is_null()) return argument_failure(call, "url", "is missing");
  if (!url->is_string()) return argument_failure(call, "url", "must be a text");
  OpenAddressRequest request{url->get<std::string>(), std::nullopt};
  const auto with = call.args.find("with");
  if (with != call.args.end() && !with->is_null()) {
    if (!with->is_string()) return argument_failure(call, "with", "must be a text");
    request.with = with->get<std::string>();
  }
  return request;
}

// --- the operations ------------------------------------------------------------

CallAnswer open_address(const Invocation& in) {
  const auto request = open_address_arguments(in.call);
  if (!request) return {request.failure()};
  if (auto admitted = admit_address(in.scope, *request); !admitted) return {admitted.failure()};
  // Started off the main thread, which would otherwise stall for each
  // opening; the page's promise settles once the opener has started.
  return CallAnswer::on_worker([start = in.ports.detached_starter(),
                                argv = opener_command(in.opener, *request)]() -> CallResult {
    if (auto started = start(argv); !started) return started.failure();
    return nlohmann::json(nullptr);
  });
}

// Answered off the main thread: the batch is copied under its lock, which
// the main thread takes while a new batch arrives. Answered to the page that
// asked, in the life it asked in.
CallAnswer launch_addresses(const Invocation& in) {
  return CallAnswer::on_worker(
      [service = in.deep_links, page = in.page]() -> CallResult { return service->current(page); });
}

// Arguments: `event` (name), `target` (an object, e.g. {"kind": "Any"}),
// `handler` (a callback id of the page). Answers the new listener id. A
// subscription to the new-addresses event also receives the batch that no
// page has received: one that arrived after this page's launch-address query
// was answered and before it subscribed.
CallAnswer listen(const Invocation& in) {
  const auto event = event_argument(in.call);
  if (!event) return {event.failure()};
  const auto target = in.call.args.find("target");
  const bool any_target = target == in.call.args.end() || target->is_null();
  if (!any_target && !target->is_object())
    return {argument_failure(in.call, "target", "must be an object")};
  const auto callback = id_argument(in.call, "handler", "must be a callback id");
  if (!callback) return {callback.failure()};
  std::size_t held = 0;
  for (const auto& [name, ids] : in.listeners) held += ids.size();
  if (held >= max_page_listeners)
    return {Failure{"the page already holds " + std::to_string(max_page_listeners) +
                    " subscriptions: end one first"}};
  const std::uint64_t listener = in.next_listener++;
  in.ports.add_page_listener(*event, listener, *callback,
                             any_target ? nlohmann::json{{"kind", "Any"}} : *target);
  in.listeners[*event].insert(listener);
  if (*event == new_addresses_event)
    if (auto batch = in.deep_links->unreceived(in.page)) in.ports.deliver_to_page(*event, *batch);
  return {nlohmann::json(listener)};
}

// Arguments: `event` (name), `listener` (the id `event:listen` answered).
CallAnswer unlisten(const Invocation& in) {
  const auto event = event_argument(in.call);
  if (!event) return {event.failure()};
  const auto listener = id_argument(in.call, "listener", "must be a listener id");
  if (!listener) return {listener.failure()};
  in.ports.remove_page_listener(*event, *listener);
  if (const auto entered = in.listeners.find(*event); entered != in.listeners.end()) {
    entered->second.erase(*listener);
    if (entered->second.empty()) in.listeners.erase(entered);
  }
  return {nlohmann::json(nullptr)};
}

// Read-only facts of the application; the interface does not use them.
CallAnswer app_version(const Invocation&) {
  return {nlohmann::json(std::string(product::app.identity.version))};
}
CallAnswer app_name(const Invocation&) {
  return {nlohmann::json(std::string(product::app.identity.product_name))};
}
CallAnswer app_identifier(const Invocation&) {
  return {nlohmann::json(std::string(product::app.identity.bundle_identifier))};
}

// The stored-token operations (core/bridge/stored_tokens.h), answered once
// the secret store has. The start runs while the endpoint, which holds
// `stored_tokens`, answers the call.
CallAnswer read_stored_tokens(const Invocation& in) {
  if (auto checked = read_arguments(in.call); !checked) return {checked.failure()};
  return CallAnswer::later(
      [&tokens = in.stored_tokens](CallCompletion done) { tokens.read(std::move(done)); });
}

CallAnswer write_stored_token(const Invocation& in) {
  auto request = write_arguments(in.call);
  if (!request) return {request.failure()};
  return CallAnswer::later(
      [&tokens = in.stored_tokens, request = std::move(*request)](CallCompletion done) mutable {
        tokens.write(std::move(request), std::move(done));
      });
}

CallAnswer remove_stored_tokens(const Invocation& in) {
  auto keys = remove_arguments(in.call);
  if (!keys) return {keys.failure()};
  return CallAnswer::later(
      [&tokens = in.stored_tokens, keys = std::move(*keys)](CallCompletion done) mutable {
        tokens.remove(std::move(keys), std::move(done));
      });
}

// The confusable skeletons of a few short texts (core/bridge/skeletons.h).
CallAnswer skeletons(const Invocation& in) { return {text_skeletons(in.call)}; }

struct Operation {
  std::string_view name;
  CallAnswer (*run)(const Invocation&);
};

// The operations this shell provides, by the names of the permission set.
constexpr Operation call_table[] = {
    {open_address_operation, open_address},
    {launch_addresses_operation, launch_addresses},
    {listen_operation, listen},
    {"event:unlisten", unlisten},
    {"app:version", app_version},
    {"app:name", app_name},
    {"app:identifier", app_identifier},
    {stored_tokens_read_operation, read_stored_tokens},
    {stored_tokens_write_operation, write_stored_token},
    {stored_tokens_remove_operation, remove_stored_tokens},
    {skeletons_operation, skeletons},
};

}  // namespace

std::vector<std::string_view> provided_operations() {
  std::vector<std::string_view> names;
  for (const Operation& operation : call_table) names.push_back(operation.name);
  return names;
}

BridgeEndpoint::BridgeEndpoint(const PermissionSet& permissions, const BridgeKey& key,
                               std::string opener, std::shared_ptr<DeepLinkService> deep_links,
                               TokenStoragePorts tokens)
    : permissions_(permissions),
      key_(key),
      opener_(std::move(opener)),
      deep_links_(std::move(deep_links)),
      stored_tokens_(tokens) {}

Result<void> BridgeEndpoint::check_unread(const CallSite& site, bool is_text,
                                          const std::function<std::size_t()>& length) const {
  if (permissions_.local_origin_only && !site.local_origin)
    return message_refused("this page's origin may not call the shell");
  if (!is_text) return message_refused("the message is not a text");
  if (length() > max_message_bytes) return message_refused("the message is too long");
  return {};
}

CallAnswer BridgeEndpoint::answer(const CallSite& site, std::string_view message_json,
                                  PlatformPorts& ports) {
  const auto call = decode_bridge_message(message_json, key_);
  if (!call) return {call.failure()};
  const std::string name = call->full_name();
  const auto scope = admit_call(permissions_, site, name);
  if (!scope) return {scope.failure()};
  for (const Operation& operation : call_table) {
    if (operation.name == name)
      return operation.run(Invocation{*call, *scope, ports, opener_, deep_links_, next_listener_,
                                      page_, listeners_, stored_tokens_});
  }
  return {Failure{name + " is not provided by this shell"}};
}

std::optional<std::string> BridgeEndpoint::event_delivery(const CallSite& site,
                                                          std::string_view event,
                                                          const nlohmann::json& payload) const {
  if (!admit_call(permissions_, site, listen_operation)) return std::nullopt;
  return event_delivery_call(event, payload);
}

void BridgeEndpoint::page_began(PageLife life) {
  page_ = life;
  listeners_.clear();
}

void BridgeEndpoint::page_ended() { listeners_.clear(); }

void BridgeEndpoint::first_load_began() { stored_tokens_.prefetch(); }

std::optional<PageLife> BridgeEndpoint::listening(std::string_view event) const {
  if (listeners_.find(event) == listeners_.end()) return std::nullopt;
  return page_;
}

}  // namespace kova
