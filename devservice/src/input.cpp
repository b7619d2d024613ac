#include "input.h"

#include <algorithm>

#include "store.h"

namespace devservice {
namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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
  bool ok =
      email.size() <= 254 && at != std::string::npos && at > 0 && at + 1 < email.size() &&
      email.find('@', at + 1) == std::string::npos &&
      std::none_of(email.begin(), email.end(), [](char c) { return c == ' ' || is_control(c); });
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

}  // namespace devservice
