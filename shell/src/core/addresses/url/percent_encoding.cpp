/*
 * Turns code points into percent-encoded UTF-8 according to the encode set asked for, and turns
 * "%XX" escapes back into bytes. append_percent_encoded is the single step that both the parser
 * and percent_encode go through.
 */
#include "core/addresses/url/percent_encoding.h"

#include "core/addresses/url/code_points.h"
#include "core/utf8.h"

namespace kova::url {
namespace {

bool in_encode_set(char32_t c, EncodeSet set) {
  // Controls, DEL and everything above ASCII belong to every set, c0_control included. The switch
  // then adds each set's own characters, falling through from the wider sets into the narrower
  // ones they contain.
  if (c <= 0x1F || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::form:
      if (c == '!' || (c >= '\'' && c <= ')') || c == '~') return true;
      [[fallthrough]];
    case EncodeSet::component:
      if ((c >= '$' && c <= '&') || c == '+' || c == ',') return true;
      [[fallthrough]];
    case EncodeSet::userinfo:
      if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
          c == '|')
        return true;
      [[fallthrough]];
    case EncodeSet::path:
      if (c == '?' || c == '`' || c == '{' || c == '}') return true;
      return in_encode_set(c, EncodeSet::query);
    case EncodeSet::special_query:
      if (c == '\'') return true;
      [[fallthrough]];
    case EncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::c0_control:
      return false;
  }
  return false;
}

}  // namespace

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  // Code points that are not encoded are always ASCII here, since every set holds U+007F and
  // above, so one byte each is enough.
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  // Each UTF-8 byte becomes uppercase hex: U+00E9 becomes "%C3%A9".
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string bytes;
  append_utf8(bytes, c);
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 0xF]);
  }
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  for (char32_t c : decode_utf8(text)) append_percent_encoded(out, c, set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Past the end a digit reads as 0, which is not hex, so a trailing "%" or "%4" is copied as it
    // is.
    const auto high = static_cast<unsigned char>(i + 1 < text.size() ? text[i + 1] : 0);
    const auto low = static_cast<unsigned char>(i + 2 < text.size() ? text[i + 2] : 0);
    if (text[i] == '%' && is_ascii_hex(high) && is_ascii_hex(low)) {
      out.push_back(static_cast<char>(hex_value(high) * 16 + hex_value(low)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace kova::url
