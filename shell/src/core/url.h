#pragma once
// Addresses by the WHATWG URL Standard: the basic URL parser (absolute
// addresses only, no base) and the URL serializer. Used wherever the shell
// must read an address the way a browser does: kova: addresses handed over
// by the desktop, and the checks on addresses the page asks to open.
#include <optional>
#include <string>
#include <string_view>

namespace kova::url {

// Parses `input` as an absolute address and answers its serialization, or
// nothing when the standard's parser fails on it.
std::optional<std::string> parse_and_serialize(std::string_view input);

}  // namespace kova::url
