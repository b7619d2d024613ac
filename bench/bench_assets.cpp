// One request per real asset of the embedded table, as the scheme handler makes it: cut, resolve,
// look up, Brotli-decode into a new buffer, type and build the response.
#include <benchmark/benchmark.h>

#include <string>

#include "core/serving/answer.h"
#include "core/serving/assets.h"
#include "core/serving/sniff.h"
#include "gtk/process.h"

namespace {

constexpr std::string_view kOrigin = "kova://localhost";

void answer(benchmark::State& state, std::string path, std::string label) {
  const std::string address = std::string(kOrigin) + path;
  for (auto _ : state) {
    kova::AssetResponse response = kova::answer_request(kova::embedded_assets(), kOrigin, address);
    benchmark::DoNotOptimize(response);
  }
  state.SetLabel(label);
}

// "raw -> compressed B, <content type>, sniffed <type or nothing>"
std::string describe(const kova::AssetEntry& entry) {
  const kova::AssetResponse response = kova::answer_request(kova::embedded_assets(), kOrigin,
                                                            std::string(kOrigin).append(entry.key));
  const auto sniffed = kova::sniff_content_type(response.body);
  return std::to_string(entry.raw_size) + " -> " + std::to_string(entry.size) + " B, " +
         response.headers.at(1).value + ", sniffed " + std::string(sniffed.value_or("nothing"));
}

}  // namespace

int main(int argc, char** argv) {
  kova::gtk::keep_freed_buffers();  // as the shell does
  for (const kova::AssetEntry& entry : kova::embedded_assets()) {
    benchmark::RegisterBenchmark(("answer" + std::string(entry.key)).c_str(), answer,
                                 std::string(entry.key), describe(entry));
  }
  benchmark::RegisterBenchmark("answer/overview (unknown path, last fallback)", answer,
                               std::string("/overview"), std::string("4 lookups, 1 decode"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
