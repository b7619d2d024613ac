#pragma once
// The standard's percent-encode sets, percent-encoding and the one
// percent-decoder of the shell (request paths are decoded with it too).
#include <cstdint>
#include <string>
#include <string_view>

namespace kova::url {

// Each set holds the C0 controls and every code point above U+007E, and
// besides:
//   fragment       space " < > `
//   query          space " # < >
//   special_query  the query set and '
//   path           the query set and ? ` { }
//   userinfo       the path set and / : ; = @ [ \ ] ^ |
//   component      the userinfo set and $ % & + ,
//   form           the component set and ! ' ( ) ~
enum class EncodeSet : std::uint8_t {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form,  // application/x-www-form-urlencoded, without its "+" for a space
};

// Appends `c`, UTF-8 percent-encoded when `set` holds it.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

// UTF-8 percent-encodes `text` (invalid UTF-8 read as U+FFFD) with `set`.
std::string percent_encode(std::string_view text, EncodeSet set);

// Replaces each "%" followed by two hex digits with its byte; a "%" that is
// not followed by two hex digits stays. The result may be invalid UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace kova::url
