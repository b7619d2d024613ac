#include "core/bridge/permissions.h"

#include <array>
#include <initializer_list>
#include <string>

#include "core/addresses/glob.h"
#include "core/addresses/open_address.h"
#include "core/bridge/skeletons.h"
#include "core/bridge/stored_tokens.h"
#include "core/product.h"
#include "kova/build_config.h"

namespace kova {
namespace {

// Joins build settings into one constant text at compile time.
template <const std::string_view&... parts>
struct Joined {
  static constexpr auto buffer = [] {
    std::array<char, (parts.size() + ... + 0)> out{};
    std::size_t i = 0;
    for (std::string_view part : {parts...}) {
      for (char c : part) out[i++] = c;
    }
    return out;
  }();
  static constexpr std::string_view value{buffer.data(), buffer.size()};
};

constexpr std::string_view https = "https://";
constexpr std::string_view any_page = "/*";

// Operation scope 1: the address allow-list, every pattern built here from
// the build settings. Every entry leaves `app` absent: the address is opened
// only with the default handler.
constexpr AddressEntry allow_list[] = {
    {Joined<https, build::telegram_link_host, any_page>::value},  // Telegram links
    {Joined<https, build::api_host, any_page>::value},            // the service's API host
    {Joined<https, build::site_host, any_page>::value},           // the service's web site
    {Joined<https, build::code_host, any_page>::value},           // the code-hosting site
    {Joined<build::dev_service, any_page>::value},                // http://127.0.0.1:3000/*
};

constexpr OperationScope scopes[] = {
    {.id = 1, .allow = allow_list, .deny = {}},
};

constexpr std::string_view window_labels[] = {product::main_window_label};

// The granted operations, by service, as the permission table lists them.
constexpr Grant granted[] = {
    // open-address service (1)
    {open_address_operation, 1},
    // deep-link service (1)
    {launch_addresses_operation},
    // event service (4)
    {"event:emit"},
    {"event:emit-to"},
    {listen_operation},
    {"event:unlisten"},
    // application (8)
    {"app:version"},
    {"app:name"},
    {"app:identifier"},
    {"app:bundle-type"},
    {"app:supports-multiple-windows"},
    {"app:shell-version"},
    {"app:register-listener"},
    {"app:remove-listener"},
    // image (5)
    {"image:new"},
    {"image:from-bytes"},
    {"image:from-path"},
    {"image:rgba"},
    {"image:size"},
    // menu (22)
    {"menu:new"},
    {"menu:create-default"},
    {"menu:append"},
    {"menu:prepend"},
    {"menu:insert"},
    {"menu:remove"},
    {"menu:remove-at"},
    {"menu:items"},
    {"menu:get"},
    {"menu:popup"},
    {"menu:set-as-app-menu"},
    {"menu:set-as-window-menu"},
    {"menu:set-as-windows-menu-for-nsapp"},
    {"menu:set-as-help-menu-for-nsapp"},
    {"menu:text"},
    {"menu:set-text"},
    {"menu:is-enabled"},
    {"menu:set-enabled"},
    {"menu:is-checked"},
    {"menu:set-checked"},
    {"menu:set-accelerator"},
    {"menu:set-icon"},
    // path (8)
    {"path:resolve-directory"},
    {"path:resolve"},
    {"path:normalize"},
    {"path:join"},
    {"path:dirname"},
    {"path:extname"},
    {"path:basename"},
    {"path:is-absolute"},
    // resources (1)
    {"resources:close"},
    // stored sign-in tokens (3): the page's, in the desktop's secret store
    {stored_tokens_read_operation},
    {stored_tokens_write_operation},
    {stored_tokens_remove_operation},
    // text (1): the confusable skeletons the sign-in question compares names by
    {skeletons_operation},
    // status-bar item (12)
    {"tray:new"},
    {"tray:get-by-id"},
    {"tray:remove-by-id"},
    {"tray:set-icon"},
    {"tray:set-icon-as-template"},
    {"tray:set-icon-with-as-template"},
    {"tray:set-menu"},
    {"tray:set-tooltip"},
    {"tray:set-title"},
    {"tray:set-visible"},
    {"tray:set-temp-dir-path"},
    {"tray:set-show-menu-on-left-click"},
    // web view (4)
    {"webview:get-all-webviews"},
    {"webview:position"},
    {"webview:size"},
    {"webview:toggle-devtools"},
    // window (28)
    {"window:get-all-windows"},
    {"window:scale-factor"},
    {"window:inner-position"},
    {"window:outer-position"},
    {"window:inner-size"},
    {"window:outer-size"},
    {"window:is-fullscreen"},
    {"window:is-minimized"},
    {"window:is-maximized"},
    {"window:is-focused"},
    {"window:is-decorated"},
    {"window:is-resizable"},
    {"window:is-maximizable"},
    {"window:is-minimizable"},
    {"window:is-closable"},
    {"window:is-visible"},
    {"window:is-enabled"},
    {"window:is-always-on-top"},
    {"window:title"},
    {"window:current-monitor"},
    {"window:primary-monitor"},
    {"window:monitor-from-point"},
    {"window:available-monitors"},
    {"window:cursor-position"},
    {"window:theme"},
    {"window:activity-name"},
    {"window:scene-identifier"},
    {"window:toggle-maximize"},
};
static_assert(std::size(granted) == 98, "the permission table lists 98 operations");

constexpr PermissionSet main_window_set = {
    .window_labels = window_labels,
    .webview_labels = {},
    .local_origin_only = true,
    .granted = granted,
    .refused = {},
    .scopes = scopes,
    .service_scopes = {},
};

bool any_label_matches(std::span<const std::string_view> patterns, std::string_view label) {
  for (std::string_view pattern : patterns) {
    if (glob_match(pattern, label)) return true;
  }
  return false;
}

std::string_view service_of(std::string_view operation) {
  return operation.substr(0, operation.find(':'));
}

}  // namespace

const PermissionSet& main_window_permissions() { return main_window_set; }

Result<ScopeEntries> admit_call(const PermissionSet& set, const CallSite& site,
                                std::string_view operation) {
  const bool window_matches = any_label_matches(set.window_labels, site.window_label) ||
                              any_label_matches(set.webview_labels, site.webview_label);
  const auto refuse = [&](std::string_view why) {
    return Failure{std::string(operation) + " is not allowed" + std::string(why)};
  };
  for (std::string_view refused : set.refused) {
    if (refused == operation && window_matches) return refuse("");
  }
  const Grant* grant = nullptr;
  for (const Grant& candidate : set.granted) {
    if (candidate.operation == operation) {
      grant = &candidate;
      break;
    }
  }
  if (grant == nullptr) return refuse("");
  if (!window_matches) return refuse(" in this window");
  if (set.local_origin_only && !site.local_origin) return refuse(" for this page's origin");

  ScopeEntries entries;
  if (grant->scope != 0) {
    for (const OperationScope& scope : set.scopes) {
      if (scope.id == grant->scope) {
        entries.operation_allow = scope.allow;
        entries.operation_deny = scope.deny;
      }
    }
  }
  const std::string_view service = service_of(operation);
  for (const ServiceScope& scope : set.service_scopes) {
    if (scope.service == service) {
      entries.service_allow = scope.allow;
      entries.service_deny = scope.deny;
    }
  }
  return entries;
}

}  // namespace kova
