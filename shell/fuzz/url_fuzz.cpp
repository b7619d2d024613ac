// libFuzzer target: any bytes through the URL parser. Beyond not crashing,
// an address that parses must serialize to ASCII and read back as the same
// components, so parsing its serialization again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/addresses/url/url.h"

namespace {

bool same(const kova::url::Url& a, const kova::url::Url& b) {
  return a.scheme == b.scheme && a.username == b.username && a.password == b.password &&
         a.host == b.host && a.port == b.port && a.has_opaque_path == b.has_opaque_path &&
         a.opaque_path == b.opaque_path && a.path == b.path && a.query == b.query &&
         a.fragment == b.fragment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto url = kova::url::parse(input);
  if (!url) return 0;
  const std::string href = url->serialize();
  for (char c : href) {
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII only; opaque paths keep their spaces.
    if (byte < 0x20 || byte >= 0x7F) __builtin_trap();
  }
  const auto again = kova::url::parse(href);
  if (!again) __builtin_trap();                      // its own serialization fails
  if (!same(*url, *again)) __builtin_trap();         // reads back as another address
  if (again->serialize() != href) __builtin_trap();  // not idempotent
  if (kova::url::parse_and_serialize(input) != href) __builtin_trap();
  return 0;
}
