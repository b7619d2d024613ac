// Checks and normal forms of what people type: e-mail addresses, names,
// Telegram ids, wallet addresses. Each throws Refused (400) on bad input.
// And the form any value takes inside an address the service builds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devservice {

std::string trim(std::string_view text);
// Trimmed and lower-cased; must hold one "@" with text on both sides, be
// UTF-8 and hold no blanks, control or invisible characters (no-break and
// zero-width spaces, bidirectional controls, other format characters), so
// that no address looks like another; at most 254 bytes.
std::string normalise_email(std::string_view text);
// Trimmed; `fallback` when empty; at most 100 bytes; no control characters.
std::string display_name(std::string_view text, std::string_view fallback);
// 1 to 20 digits, no leading zero.
std::string telegram_id(std::string_view text);
// "0x" and 40 hex digits, answered in lower case.
std::string wallet_address(std::string_view text);
// A positive decimal chain id that fits a JSON number exactly.
std::int64_t chain_id(std::string_view text);

// The state a browser sign-in's start page carries through to the kova:
// address it ends on: 16 to 128 characters of A-Z, a-z, 0-9, "_" and "-".
// Anything else is dropped (nullopt), not refused: the sign-in goes on
// without it, as for a client that sends none.
std::optional<std::string> sign_in_state(std::string_view text);

// Unreserved characters stay; everything else is %XX, so a value cannot add
// a path, a query or another host to the address.
std::string percent_encoded(std::string_view value);

}  // namespace devservice
