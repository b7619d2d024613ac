#pragma once
// The open-address operation's rules: the allow/deny decision over address
// entries, and the command that hands an allowed address to the system's
// opener. Nothing here starts a process; the call table reads the arguments.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/addresses/scope.h"
#include "core/result.h"

namespace kova {

inline constexpr std::string_view open_address_operation = "open-address:open";

struct OpenAddressRequest {
  std::string url;
  std::optional<std::string> with;  // a program; null counts as absent
};

// Does one entry admit the address with this program choice?
bool entry_matches(const AddressEntry& entry, std::string_view url,
                   const std::optional<std::string>& with);

// An address or program with a control character (C0, DEL, C1) or an
// invisible formatting character (the bidirectional controls, U+2028/2029,
// U+FEFF) is refused first, with a text that does not repeat it. Then deny
// entries first (operation scope, then service-wide); then the allow entries
// in order, the first match deciding. Refused with a text that repeats the
// address (and " with <program>").
Result<void> admit_address(const ScopeEntries& entries, const OpenAddressRequest& request);

// The argument vector that opens an allowed address: the opener and the
// address as one element each (no shell, no "--": xdg-open refuses it);
// with a program, that program and the address.
std::vector<std::string> opener_command(std::string_view opener, const OpenAddressRequest& request);

}  // namespace kova
