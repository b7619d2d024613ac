#include "core/bridge/calls.h"

#include "core/addresses/open_address.h"
#include "core/bridge/page_scripts.h"
#include "core/product.h"

namespace kova {
namespace {

std::optional<std::uint64_t> read_id(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

CallAnswer argument_error(const BridgeCall& call, std::string_view argument,
                          std::string_view problem) {
  return CallAnswer::reject("argument `" + std::string(argument) + "` of " + call.full_name() +
                            " " + std::string(problem));
}

}  // namespace

// The operations this shell provides, by the names of the permission set.
const BridgeEndpoint::Provided BridgeEndpoint::operations_[] = {
    {open_address_operation, &BridgeEndpoint::open_address},
    {"deep-link:get-current", &BridgeEndpoint::launch_addresses},
    {"event:listen", &BridgeEndpoint::listen},
    {"event:unlisten", &BridgeEndpoint::unlisten},
    // Read-only facts of the application; the interface does not use them.
    {"app:version", &BridgeEndpoint::app_version},
    {"app:name", &BridgeEndpoint::app_name},
    {"app:identifier", &BridgeEndpoint::app_identifier},
};

std::vector<std::string_view> provided_operations() {
  std::vector<std::string_view> names;
  for (const auto& op : BridgeEndpoint::operations_) names.push_back(op.name);
  return names;
}

BridgeEndpoint::BridgeEndpoint(const PermissionSet& permissions, const BridgeKey& key,
                               std::string opener)
    : permissions_(permissions), key_(key), opener_(std::move(opener)) {}

std::optional<std::string> BridgeEndpoint::refuse_unread(
    const CallSite& site, bool is_text, const std::function<std::size_t()>& length) const {
  if (permissions_.local_origin_only && !site.local_origin)
    return "bridge call refused: this page's origin may not call the shell";
  if (!is_text) return "bridge call refused: the message is not a text";
  if (length() > max_message_bytes) return "bridge call refused: the message is too long";
  return std::nullopt;
}

CallAnswer BridgeEndpoint::answer(const CallSite& site, std::string_view message_json,
                                  ShellPorts& ports) {
  DecodedMessage decoded = decode_bridge_message(message_json, key_);
  if (!decoded.call) return CallAnswer::reject(std::move(decoded.error));
  const BridgeCall& call = *decoded.call;
  const std::string name = call.full_name();
  const Admission admission = admit_call(permissions_, site, name);
  if (!admission.admitted) return CallAnswer::reject(admission.refusal);
  for (const Provided& op : operations_) {
    if (op.name == name) return (this->*op.run)(Invocation{call, admission.entries, ports});
  }
  return CallAnswer::reject(name + " is not provided by this shell");
}

std::optional<std::string> BridgeEndpoint::event_delivery(const CallSite& site,
                                                          std::string_view event,
                                                          const nlohmann::json& payload) const {
  if (!admit_call(permissions_, site, "event:listen").admitted) return std::nullopt;
  return event_delivery_call(event, payload);
}

CallAnswer BridgeEndpoint::open_address(const Invocation& in) {
  OpenAddressArguments args = read_open_address_arguments(in.call.args);
  if (!args.request) return CallAnswer::reject(args.error);
  if (auto refusal = refuse_address(in.scope, *args.request)) return CallAnswer::reject(*refusal);
  // Started off the main thread, which would otherwise stall for each
  // opening; the page's promise settles once the opener has started.
  return CallAnswer::on_worker(
      [start = in.ports.detached_starter(), argv = opener_command(opener_, *args.request)] {
        if (auto failure = start(argv)) return CallAnswer::reject(*failure);
        return CallAnswer::resolve(nullptr);
      });
}

// Answered off the main thread: the batch is copied under its lock, which
// the main thread takes while a new batch arrives.
CallAnswer BridgeEndpoint::launch_addresses(const Invocation& in) {
  const DeepLinkService& service = in.ports.deep_links();
  return CallAnswer::on_worker([&service] { return CallAnswer::resolve(service.current()); });
}

// Arguments: `event` (name), `target` (an object, e.g. {"kind": "Any"}),
// `handler` (a callback id of the page). Answers the new listener id.
CallAnswer BridgeEndpoint::listen(const Invocation& in) {
  const nlohmann::json& args = in.call.args;
  const auto event = args.find("event");
  if (event == args.end() || !event->is_string() ||
      !is_event_name(event->get_ref<const std::string&>())) {
    return argument_error(in.call, "event", "must be an event name");
  }
  const auto target = args.find("target");
  if (target != args.end() && !target->is_null() && !target->is_object()) {
    return argument_error(in.call, "target", "must be an object");
  }
  const auto handler = args.find("handler");
  const auto callback = handler == args.end() ? std::nullopt : read_id(*handler);
  if (!callback) return argument_error(in.call, "handler", "must be a callback id");
  const std::uint64_t listener = next_listener_++;
  const nlohmann::json any_target = {{"kind", "Any"}};
  in.ports.add_page_listener(event->get<std::string>(), listener, *callback,
                             target == args.end() || target->is_null() ? any_target : *target);
  return CallAnswer::resolve(listener);
}

// Arguments: `event` (name), `listener` (the id `event:listen` answered).
CallAnswer BridgeEndpoint::unlisten(const Invocation& in) {
  const nlohmann::json& args = in.call.args;
  const auto event = args.find("event");
  if (event == args.end() || !event->is_string() ||
      !is_event_name(event->get_ref<const std::string&>())) {
    return argument_error(in.call, "event", "must be an event name");
  }
  const auto listener = args.find("listener");
  const auto id = listener == args.end() ? std::nullopt : read_id(*listener);
  if (!id) return argument_error(in.call, "listener", "must be a listener id");
  in.ports.remove_page_listener(event->get<std::string>(), *id);
  return CallAnswer::resolve(nullptr);
}

CallAnswer BridgeEndpoint::app_version(const Invocation&) {
  return CallAnswer::resolve(std::string(product::app.identity.version));
}

CallAnswer BridgeEndpoint::app_name(const Invocation&) {
  return CallAnswer::resolve(std::string(product::app.identity.product_name));
}

CallAnswer BridgeEndpoint::app_identifier(const Invocation&) {
  return CallAnswer::resolve(std::string(product::app.identity.bundle_identifier));
}

}  // namespace kova
