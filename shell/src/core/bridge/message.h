#pragma once
// Decoding of one script-bridge message: what the page posts for an
// operation call, checked for shape and for the bridge key.
//
// The page posts one JSON text of an object whose first member is the key:
//   {"key":"<32 lower-case hex digits>","service":"open-address",
//    "operation":"open","args":{ ... }}
// `args` may be left out or null (an empty object); anything else is refused.
// The cheap checks come first: the length, then the key where the page
// script puts it, and only then is the text parsed, so a message without
// the key costs a comparison, not a parse.
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kova {

// The random key that authenticates calls of the injected bridge. The page's
// own code cannot read it (the injected script keeps it in a closure), so
// a frame without the bridge cannot call the shell.
using BridgeKey = std::array<std::uint8_t, 16>;

// 32 lower-case hex digits.
std::string key_text(const BridgeKey& key);

// True when `presented` is the key's text; the time taken does not depend
// on where the texts differ.
bool key_matches(const BridgeKey& key, std::string_view presented);

struct BridgeCall {
  std::string service;    // lower-case letters, digits and "-"
  std::string operation;  // the same
  nlohmann::json args;    // always an object

  // "<service>:<operation>", the name the permission set uses.
  std::string full_name() const { return service + ":" + operation; }
};

// The rejection of a call for one of its arguments: "argument `<name>` of
// <service>:<operation> " and the problem.
Failure argument_failure(const BridgeCall& call, std::string_view argument,
                         std::string_view problem);

// The longest message the shell reads, in bytes of UTF-8. The page script's
// calls are a few hundred bytes; the bound keeps a hostile page from making
// the shell convert or parse megabytes.
inline constexpr std::size_t max_message_bytes = 64 * 1024;

// A refusal of a message before its call is known: "bridge call refused: "
// and why.
Failure message_refused(std::string_view why);

// The call, or why the message was refused ("bridge call refused: …").
Result<BridgeCall> decode_bridge_message(std::string_view json_text, const BridgeKey& key);

// Event names: letters, digits, "-", "/", ":" and "_", not empty.
bool is_event_name(std::string_view name);

}  // namespace kova
