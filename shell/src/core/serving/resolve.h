#pragma once
// Turns the path of a request of the application scheme into an asset of the table.
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/serving/assets.h"

namespace kova {

struct ResolvedAsset {
  std::string bytes;
  std::string_view content_type;  // one of the static type tables' texts
};

// Percent-decodes `path` ("%" without two hex digits stays as it is) and replaces each maximal
// invalid UTF-8 subsequence with U+FFFD, as the WHATWG "UTF-8 decode" does.
std::string decode_path(std::string_view path);

// Finds the asset for a request path: the name, its ".html" form, its "/index.html" form, and
// then the document "/index.html". Fails with "asset not found: <name>".
Result<ResolvedAsset> resolve_asset(AssetTable table, std::string_view path);

}  // namespace kova
