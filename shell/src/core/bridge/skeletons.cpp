#include "core/bridge/skeletons.h"

#include <string>

#include "core/text/skeleton.h"
#include "core/utf8.h"

namespace kova {

Result<nlohmann::json> text_skeletons(const BridgeCall& call) {
  const auto texts = call.args.find("texts");
  if (texts == call.args.end() || !texts->is_array() || texts->empty() ||
      texts->size() > max_skeleton_texts)
    return argument_failure(
        call, "texts", "must be a list of 1 to " + std::to_string(max_skeleton_texts) + " texts");
  for (const auto& [name, value] : call.args.items())
    if (name != "texts") return argument_failure(call, name, "is not known");
  nlohmann::json skeletons = nlohmann::json::array();
  for (const nlohmann::json& text : *texts) {
    if (!text.is_string()) return argument_failure(call, "texts", "must hold only texts");
    const auto& bytes = text.get_ref<const std::string&>();
    if (bytes.size() > max_skeleton_text_bytes)
      return argument_failure(
          call, "texts",
          "must hold texts of at most " + std::to_string(max_skeleton_text_bytes) + " bytes");
    if (!is_valid_utf8(bytes)) return argument_failure(call, "texts", "must hold only valid UTF-8");
    auto skeleton = confusable_skeleton(bytes);
    if (!skeleton) return skeleton.failure();
    skeletons.push_back(std::move(*skeleton));
  }
  return skeletons;
}

}  // namespace kova
