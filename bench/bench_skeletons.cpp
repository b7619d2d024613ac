// The text:skeletons operation at its largest (eight texts of 1024 bytes) and
// at the sign-in question's size, through the bridge as the page calls it:
// what the main thread spends, which decides that the operation is answered
// on it. Texts of several kinds, ﷺ (U+FDFA) among them, whose skeleton is
// ten times its length.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/bridge/skeletons.h"

namespace {

std::string filled(std::string_view character, std::size_t bytes) {
  std::string text;
  while (text.size() + character.size() <= bytes) text += character;
  return text;
}

void skeletons(benchmark::State& state, nlohmann::json texts) {
  std::size_t in = 0;
  for (const auto& text : texts) in += text.get_ref<const std::string&>().size();
  const kova::BridgeCall call{"text", "skeletons", {{"texts", std::move(texts)}}};
  std::size_t out = 0;
  for (auto _ : state) {
    auto answer = kova::text_skeletons(call);
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      return;
    }
    out = 0;
    for (const auto& skeleton : *answer) out += skeleton.get_ref<const std::string&>().size();
    benchmark::DoNotOptimize(answer);
  }
  state.SetLabel(std::to_string(in) + " B in, " + std::to_string(out) + " B out");
}

void eight_of(benchmark::State& state, std::string character) {
  skeletons(state, nlohmann::json::array_t(kova::max_skeleton_texts,
                                           filled(character, kova::max_skeleton_text_bytes)));
}

}  // namespace

BENCHMARK_CAPTURE(skeletons, question,
                  {"typed2@ex\u0430mple.com", "typed2@example.com", "53", "52"});
BENCHMARK_CAPTURE(eight_of, ascii, "a");
BENCHMARK_CAPTURE(eight_of, cyrillic, "\u0430");
BENCHMARK_CAPTURE(eight_of, han, "\u5b57");
BENCHMARK_CAPTURE(eight_of, full_width, "\uff54");
BENCHMARK_CAPTURE(eight_of, growing, "\ufdfa");

BENCHMARK_MAIN();
