#pragma once
// The address entries of a scope, and the entries an admitted call
// receives: the permission set lists them, the open-address rules read them.
#include <optional>
#include <span>
#include <string_view>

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

// The entries an admitted operation receives: its operation scope's, then
// its service's service-wide entries appended.
struct ScopeEntries {
  std::span<const AddressEntry> operation_allow, operation_deny;
  std::span<const AddressEntry> service_allow, service_deny;
};

}  // namespace kova
