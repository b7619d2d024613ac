#include "core/serving/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace kova {
namespace {

// Decodes one Brotli stream into a new buffer; nothing when the data is corrupt, truncated or
// followed by stray bytes.
std::optional<std::string> brotli_decode(const unsigned char* data, std::size_t size) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  const uint8_t* next_in = data;
  std::size_t available_in = size;
  for (;;) {
    std::size_t available_out = 0;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
    std::size_t chunk_size = 0;
    const uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &chunk_size);
    out.append(reinterpret_cast<const char*>(chunk), chunk_size);
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    if (result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0) return out;
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> lookup_asset(AssetTable table, std::string_view key) {
  const auto entry = std::ranges::find(table, key, &AssetEntry::key);
  if (entry == table.end()) return std::nullopt;
  return brotli_decode(entry->data, entry->size);
}

}  // namespace kova
