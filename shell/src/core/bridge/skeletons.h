#pragma once
// The "text" service's one operation: the confusable skeletons (core/text/
// skeleton.h) of a few short texts, in their order.
//
//   text:skeletons  {"texts": [t, ...]}  -> [skeleton of t, ...]
//
// One to max_skeleton_texts texts, each of at most max_skeleton_text_bytes
// bytes of valid UTF-8; anything else, another member included, is refused
// with an argument text (which never holds a text). Answered at once, on the
// calling thread: the sign-in question's call takes microseconds, the
// largest one under a millisecond (bench/bench_skeletons).
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/bridge/message.h"
#include "core/result.h"

namespace kova {

inline constexpr std::string_view skeletons_operation = "text:skeletons";

// The sign-in question compares two accounts' identities and ids.
inline constexpr std::size_t max_skeleton_texts = 8;
inline constexpr std::size_t max_skeleton_text_bytes = 1024;

Result<nlohmann::json> text_skeletons(const BridgeCall& call);

}  // namespace kova
