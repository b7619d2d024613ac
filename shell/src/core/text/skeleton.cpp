#include "core/text/skeleton.h"

#include <unicode/uspoof.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "core/utf8.h"

namespace kova {
namespace {

using SpoofChecker = std::unique_ptr<USpoofChecker, decltype(&uspoof_close)>;

// Opened on first use and kept: ICU lets any thread ask one checker for
// skeletons.
const USpoofChecker* spoof_checker() {
  static const SpoofChecker checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    SpoofChecker opened(uspoof_open(&status), &uspoof_close);
    if (U_FAILURE(status)) opened.reset();
    return opened;
  }();
  return checker.get();
}

}  // namespace

Result<std::string> confusable_skeleton(std::string_view text) {
  // ICU would read an ill-formed sequence as U+FFFD, and two different
  // texts would then share a skeleton.
  if (!is_valid_utf8(text)) return Failure{"the text is not valid UTF-8"};
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return Failure{"the text is too long"};
  const USpoofChecker* checker = spoof_checker();
  if (checker == nullptr) return Failure{"the spoof checker could not be opened"};
  // Most texts keep their length; a few characters map to several.
  std::string skeleton(text.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = uspoof_getSkeletonUTF8(
        checker, 0, text.data(), static_cast<std::int32_t>(text.size()), skeleton.data(),
        static_cast<std::int32_t>(skeleton.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      skeleton.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status))
      return Failure{std::string("the skeleton could not be made: ") + u_errorName(status)};
    skeleton.resize(static_cast<std::size_t>(length));
    return skeleton;
  }
  return Failure{"the skeleton could not be made"};
}

}  // namespace kova
