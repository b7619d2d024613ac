#pragma once
// The embedded asset table: asset key -> Brotli-compressed bytes.
#include <cstddef>
#include <span>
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

}  // namespace kova
