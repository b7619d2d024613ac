#pragma once
// The content type of an answered asset: by signature or by the extension of its name.
#include <string_view>

namespace kova {

// The type for the extension of `name` (the text after its last ".", or the whole name),
// compared exactly; "text/html" for any other extension.
std::string_view type_by_extension(std::string_view name);

// The type of `bytes` answered for `name`: by extension for ".svg"; else the sniffed type
// unless it is "text/plain"; else by extension.
std::string_view content_type_for(std::string_view name, std::string_view bytes);

}  // namespace kova
