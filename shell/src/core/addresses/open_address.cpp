#include "core/addresses/open_address.h"

#include <span>

#include "core/addresses/glob.h"

namespace kova {
namespace {

bool any_matches(std::span<const AddressEntry> entries, std::string_view url,
                 const std::optional<std::string>& with) {
  for (const AddressEntry& entry : entries) {
    if (entry_matches(entry, url, with)) return true;
  }
  return false;
}

// C0 controls, DEL and C1 controls (U+0080..U+009F, in UTF-8 0xC2 0x80..0x9F).
// A NUL would cut the address where the opener receives it, after the whole
// of it was checked; line breaks and the rest change what it shows.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// The bidirectional controls (U+061C, U+200E/200F, U+202A..U+202E,
// U+2066..U+2069), the line and paragraph separators (U+2028/2029) and the
// byte order mark (U+FEFF), as UTF-8: they show nothing themselves, but
// reorder or break what the opener and the browser show of the address.
// Percent-encoded, they reach the opener as such and stay visible.
bool has_invisible_format_character(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(text[i + 1]);
    if (a == 0xD8 && b == 0x9C) return true;  // U+061C
    if (i + 2 >= text.size()) continue;
    const auto c = static_cast<unsigned char>(text[i + 2]);
    if (a == 0xE2 && b == 0x80 && (c == 0x8E || c == 0x8F || (c >= 0xA8 && c <= 0xAE)))
      return true;  // U+200E/200F, U+2028..U+202E
    if (a == 0xE2 && b == 0x81 && c >= 0xA6 && c <= 0xA9) return true;  // U+2066..U+2069
    if (a == 0xEF && b == 0xBB && c == 0xBF) return true;               // U+FEFF
  }
  return false;
}

}  // namespace

bool entry_matches(const AddressEntry& entry, std::string_view url,
                   const std::optional<std::string>& with) {
  if (!entry.url) return false;  // a file-path entry
  if (!glob_match(*entry.url, url)) return false;
  switch (entry.app.kind) {
    case AppRule::Kind::absent:
      return !with.has_value();
    case AppRule::Kind::flag:
      return entry.app.flag;
    case AppRule::Kind::program:
      return with.has_value() && *with == entry.app.program;
  }
  return false;
}

Result<void> admit_address(const ScopeEntries& entries, const OpenAddressRequest& request) {
  if (has_control_character(request.url) ||
      (request.with && has_control_character(*request.with))) {
    return Failure{"this address may not be opened: it contains a control character"};
  }
  if (has_invisible_format_character(request.url) ||
      (request.with && has_invisible_format_character(*request.with))) {
    return Failure{"this address may not be opened: it contains an invisible formatting character"};
  }
  const bool denied = any_matches(entries.operation_deny, request.url, request.with) ||
                      any_matches(entries.service_deny, request.url, request.with);
  const bool allowed =
      !denied && (any_matches(entries.operation_allow, request.url, request.with) ||
                  any_matches(entries.service_allow, request.url, request.with));
  if (allowed) return {};
  std::string text = "this address may not be opened: " + request.url;
  if (request.with) text += " with " + *request.with;
  return Failure{std::move(text)};
}

std::vector<std::string> opener_command(std::string_view opener,
                                        const OpenAddressRequest& request) {
  if (request.with) return {*request.with, request.url};
  return {std::string(opener), request.url};
}

}  // namespace kova
