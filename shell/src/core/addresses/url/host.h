#pragma once
// Host parsing by the URL standard: IPv6 in brackets, domains through UTS #46
// (IDNA) and, when they end in a number, IPv4; opaque hosts for addresses
// that are not special.
#include <optional>
#include <string>
#include <string_view>

namespace kova::url {

// The serialized host, or nothing when the standard's host parser fails.
std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque);

}  // namespace kova::url
