#pragma once
// Content-type sniffing by file signatures, after the WHATWG MIME Sniffing standard.
#include <optional>
#include <string_view>

namespace kova {

// The type of the first signature that the beginning of `bytes` matches, or nothing.
std::optional<std::string_view> sniff_content_type(std::string_view bytes);

}  // namespace kova
