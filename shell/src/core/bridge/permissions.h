#pragma once
// The main window's permission set (compiled data) and the admission of an
// operation call against it. Default-deny: an operation that the set does
// not grant to the calling window, web view and origin is refused before it
// runs.
#include <optional>
#include <span>
#include <string_view>

#include "core/result.h"

namespace kova {

// An address entry of a scope: `url` is a glob pattern over the whole
// address (absent for a file-path entry, which never matches an address);
// `app` says which program choice (`with`) the entry admits.
struct AppRule {
  enum class Kind { absent, flag, program } kind = Kind::absent;
  bool flag = false;              // Kind::flag
  std::string_view program = {};  // Kind::program

  static constexpr AppRule any_program(bool allowed) { return {Kind::flag, allowed, {}}; }
  static constexpr AppRule only(std::string_view name) { return {Kind::program, false, name}; }
};

struct AddressEntry {
  std::optional<std::string_view> url;
  AppRule app = {};
};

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

// The one set of this application: the window labelled "main", the
// application's own content, 94 operations.
const PermissionSet& main_window_permissions();

// Who makes a call: the labels of the window and web view, and whether the
// calling page belongs to the application's own content. The GTK layer
// fills this from the view it owns, never from what the page sends.
struct CallSite {
  std::string_view window_label;
  std::string_view webview_label;
  bool local_origin;
};

// The entries an admitted operation receives: its operation scope's, then
// its service's service-wide entries appended.
struct ScopeEntries {
  std::span<const AddressEntry> operation_allow, operation_deny;
  std::span<const AddressEntry> service_allow, service_deny;
};

// Admits the call of `operation`, the full name "<service>:<operation>", and
// answers the entries it receives; else the refusal, which names the
// operation.
Result<ScopeEntries> admit_call(const PermissionSet& set, const CallSite& site,
                                std::string_view operation);

}  // namespace kova
