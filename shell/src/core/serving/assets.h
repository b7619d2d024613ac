#pragma once
// The embedded asset table: asset key -> Brotli-compressed bytes.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kova {

struct AssetEntry {
  std::string_view key;  // "/" + path relative to dist/, case kept
  const unsigned char* data;
  std::size_t size;      // compressed size
  std::size_t raw_size;  // size before compression (reporting only)
};

using AssetTable = std::span<const AssetEntry>;

// Defined by the generated source that the build makes from dist/.
AssetTable embedded_assets();

// The decompressed bytes of the entry whose key is exactly `key`, decoded anew on every call;
// nothing when there is no such entry or its content fails to decode.
std::optional<std::string> lookup_asset(AssetTable table, std::string_view key);

}  // namespace kova
