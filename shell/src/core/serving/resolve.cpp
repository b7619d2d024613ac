#include "core/serving/resolve.h"

#include <optional>
#include <utility>

#include "core/serving/content_type.h"

namespace kova {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kDocumentKey = "/index.html";

std::optional<int> hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto high = hex_value(text[i + 1]);
      const auto low = hex_value(text[i + 2]);
      if (high && low) {
        out += static_cast<char>(*high * 16 + *low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The first UTF-8 sequence of non-empty `bytes`: its length and whether it is valid. An invalid
// one is a maximal subpart (a valid beginning cut short, or one stray byte), which becomes one
// U+FFFD.
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence first_sequence(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t needed = 0;  // continuation bytes
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead < 0x80) {
    return {1, true};
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;  // no overlong forms
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;  // no overlong forms
    if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};
  }
  std::size_t length = 1;
  while (length <= needed && length < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[length]);
    if (byte < lower || byte > upper) break;
    ++length;
    lower = 0x80;
    upper = 0xBF;
  }
  return {length, length == needed + 1};
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto [length, valid] = first_sequence(bytes);
    out.append(valid ? bytes.substr(0, length) : kReplacementCharacter);
    bytes.remove_prefix(length);
  }
  return out;
}

}  // namespace

std::string decode_path(std::string_view path) { return to_valid_utf8(percent_decode(path)); }

Result<ResolvedAsset> resolve_asset(AssetTable table, std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = decode_path(path);
  const std::string name = decoded.empty()            ? std::string("index.html")
                           : decoded.starts_with('/') ? decoded.substr(1)
                                                      : decoded;
  const std::string key = name.starts_with('/') ? name : "/" + name;
  for (const std::string& candidate :
       {key, key + ".html", key + "/index.html", std::string(kDocumentKey)}) {
    if (auto bytes = lookup_asset(table, candidate)) {
      const std::string_view type = content_type_for(name, *bytes);
      return ResolvedAsset{std::move(*bytes), type};
    }
  }
  return Failure{"asset not found: " + name};
}

}  // namespace kova
