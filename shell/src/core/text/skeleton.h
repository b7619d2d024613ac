#pragma once
// Confusable detection of Unicode TR #39: two texts whose skeletons are equal
// may be taken for each other on screen (Cyrillic а for a, é written with a
// combining mark for the precomposed é). The skeleton is ICU's spoof
// checker's, with its default checks; it is for comparing, never for
// showing.
#include <string>
#include <string_view>

#include "core/result.h"

namespace kova {

// The skeleton of `text`, which must be UTF-8 without an ill-formed
// sequence; else why not.
Result<std::string> confusable_skeleton(std::string_view text);

}  // namespace kova
