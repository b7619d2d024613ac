#pragma once
// The main window's permission set (compiled data) and the admission of an
// operation call against it. Default-deny: an operation that the set does
// not grant to the calling window, web view and origin is refused before it
// runs.
#include <span>
#include <string_view>

#include "core/addresses/scope.h"
#include "core/result.h"

namespace kova {

struct OperationScope {
  int id;
  std::span<const AddressEntry> allow;
  std::span<const AddressEntry> deny;
};

struct ServiceScope {
  std::string_view service;
  std::span<const AddressEntry> allow;
  std::span<const AddressEntry> deny;
};

// A granted operation by its full name ("<service>:<operation>"), with the
// id of its operation scope (0: none).
struct Grant {
  std::string_view operation;
  int scope = 0;
};

struct PermissionSet {
  std::span<const std::string_view> window_labels;   // glob patterns
  std::span<const std::string_view> webview_labels;  // glob patterns
  bool local_origin_only;
  std::span<const Grant> granted;
  std::span<const std::string_view> refused;
  std::span<const OperationScope> scopes;
  std::span<const ServiceScope> service_scopes;
};

// The operations that more than the permission table names: the call table
// runs them, and the shell delivers events only to a page that may listen.
inline constexpr std::string_view launch_addresses_operation = "deep-link:get-current";
inline constexpr std::string_view listen_operation = "event:listen";

// The one set of this application: the window labelled "main", the
// application's own content, 98 operations.
const PermissionSet& main_window_permissions();

// Who makes a call: the labels of the window and web view, and whether the
// calling page belongs to the application's own content. The GTK layer
// fills this from the view it owns, never from what the page sends.
struct CallSite {
  std::string_view window_label;
  std::string_view webview_label;
  bool local_origin;
};

// Admits the call of `operation`, the full name "<service>:<operation>", and
// answers the entries it receives; else the refusal, which names the
// operation.
Result<ScopeEntries> admit_call(const PermissionSet& set, const CallSite& site,
                                std::string_view operation);

}  // namespace kova
