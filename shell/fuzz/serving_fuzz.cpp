// libFuzzer target: any request address of the application scheme through
// path decoding, lookup, sniffing and the answer. On every run the answer
// must carry the cross-origin header for the application's origin alone,
// and a success may serve nothing but the bytes of one asset of the table.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/serving/answer.h"
#include "core/serving/resolve.h"
#include "core/serving/sniff.h"

namespace {

constexpr std::string_view origin = "kova://localhost";

std::string brotli(std::string_view raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             raw.size(), reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    __builtin_trap();
  out.resize(size);
  return out;
}

// A small table like the embedded one: a document, nested indexes, a name
// outside ASCII, content to sniff and entries that fail to decode.
struct Table {
  std::vector<std::string> raw;
  std::vector<std::string> packed;
  std::vector<kova::AssetEntry> entries;

  Table() {
    const std::pair<std::string_view, std::string> files[] = {
        {"/index.html", "<!doctype html><title>Kova</title>"},
        {"/assets/index.js", "export const a = 1;"},
        {"/assets/index.css",
         "\xEF\xBB\xBF"
         "body{margin:0}"},
        {"/docs/index.html", "<html>docs</html>"},
        {"/about.html", "<p>about</p>"},
        {"/caf\xC3\xA9.txt", "menu"},
        {"/logo.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)},
        {"/run", "#!/bin/sh\necho hi\n"},
        {"/icon.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
    };
    for (const auto& [key, bytes] : files) {
      raw.push_back(bytes);
      packed.push_back(brotli(bytes));
    }
    packed.push_back(brotli("lost").substr(0, 3));  // fails to decode
    packed.push_back(brotli("x") + "stray");        // trailing bytes
    std::size_t i = 0;
    for (const auto& [key, bytes] : files) add(key, packed[i++]);
    add("/broken.js", packed[i++]);
    add("/trailing.js", packed[i++]);
  }

  void add(std::string_view key, const std::string& bytes) {
    entries.push_back({key, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0});
  }

  bool holds(const std::string& body) const {
    for (const std::string& bytes : raw) {
      if (bytes == body) return true;
    }
    return false;
  }
};

const Table& table() {
  static const Table* built = new Table;
  return *built;
}

void check(const kova::AssetResponse& response) {
  int cross_origin = 0;
  for (const kova::Header& header : response.headers) {
    if (header.name == "Access-Control-Allow-Origin") {
      if (header.value != origin) __builtin_trap();  // another origin named
      ++cross_origin;
    }
    if (header.name == "Content-Type" && header.value.empty()) __builtin_trap();
  }
  if (cross_origin != 1) __builtin_trap();
  if (response.status == 200) {
    if (!table().holds(response.body)) __builtin_trap();  // bytes from outside the table
  } else if (response.status != 500 || response.body.empty()) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const kova::AssetTable assets(table().entries);
  // The input as the path of the application's origin, and as a whole address.
  check(kova::answer_request(assets, origin, std::string(origin) + std::string(input)));
  check(kova::answer_request(assets, origin, input));
  (void)kova::decode_path(input);
  if (auto asset = kova::resolve_asset(assets, input)) {
    if (!table().holds(asset.value().bytes) || asset.value().content_type.empty()) __builtin_trap();
  }
  if (auto type = kova::sniff_content_type(input); type && type->empty()) __builtin_trap();
  return 0;
}
