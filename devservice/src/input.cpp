#include "input.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "store.h"

namespace devservice {
namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Characters that show as nothing or as a blank, or that reorder the text
// around them: an address holding one looks like another address. Format
// characters (Cf), spaces and separators other than ASCII (Zs, Zl, Zp), C1
// controls, fillers and variation selectors.
bool is_invisible(char32_t c) {
  static constexpr char32_t ranges[][2] = {
      {0x0080, 0x00A0},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},
      {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},
      {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x1680, 0x1680},   {0x17B4, 0x17B5},
      {0x180B, 0x180F},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x206F},
      {0x2800, 0x2800},   {0x3000, 0x3000},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
      {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0000, 0xE0FFF}};
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [c](const auto& range) { return c >= range[0] && c <= range[1]; });
}

// Whether `text` is well-formed UTF-8 without control or invisible characters.
bool visible_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80                   ? 1
                         : lead >= 0xC2 && lead < 0xE0 ? 2
                         : lead >= 0xE0 && lead < 0xF0 ? 3
                         : lead >= 0xF0 && lead < 0xF5 ? 4
                                                       : 0;
    if (length == 0 || i + length > text.size()) return false;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < shortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (is_control(static_cast<unsigned char>(c < 0x80 ? c : 0x20)) || is_invisible(c))
      return false;
    i += length;
  }
  return true;
}

}  // namespace

std::string trim(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string normalise_email(std::string_view text) {
  auto email = trim(text);
  std::transform(email.begin(), email.end(), email.begin(), lower);
  auto at = email.find('@');
  bool ok = email.size() <= 254 && at != std::string::npos && at > 0 && at + 1 < email.size() &&
            email.find('@', at + 1) == std::string::npos && email.find(' ') == std::string::npos &&
            visible_utf8(email);
  if (!ok) throw Refused(400, "Invalid email address");
  return email;
}

std::string display_name(std::string_view text, std::string_view fallback) {
  auto name = trim(text);
  if (name.empty()) name = trim(fallback);
  if (name.size() > 100) throw Refused(400, "Name is too long (at most 100 bytes)");
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return is_control(static_cast<unsigned char>(c)); }))
    throw Refused(400, "Name holds control characters");
  return name;
}

std::string telegram_id(std::string_view text) {
  auto id = trim(text);
  if (id.empty() || id.size() > 20 || id[0] == '0' || !std::all_of(id.begin(), id.end(), is_digit))
    throw Refused(400, "A Telegram id is a positive number");
  return id;
}

std::string wallet_address(std::string_view text) {
  auto address = trim(text);
  if (address.size() != 42 || address[0] != '0' || lower(address[1]) != 'x' ||
      !std::all_of(address.begin() + 2, address.end(), is_hex))
    throw Refused(400, "Invalid wallet signature: the address must be 0x and 40 hex digits");
  std::transform(address.begin(), address.end(), address.begin(), lower);
  return address;
}

std::int64_t chain_id(std::string_view text) {
  auto digits = trim(text);
  if (digits.empty() || digits.size() > 15 || digits[0] == '0' ||
      !std::all_of(digits.begin(), digits.end(), is_digit))
    throw Refused(400, "A chain id is a positive number");
  return std::stoll(digits);
}

std::optional<std::string> sign_in_state(std::string_view text) {
  if (text.size() < 16 || text.size() > 128) return std::nullopt;
  for (char c : text)
    if (!is_digit(c) && !(lower(c) >= 'a' && lower(c) <= 'z') && c != '_' && c != '-')
      return std::nullopt;
  return std::string(text);
}

std::string percent_encoded(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace devservice
