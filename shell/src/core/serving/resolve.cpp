#include "core/serving/resolve.h"

#include <utility>

#include "core/addresses/url/percent_encoding.h"
#include "core/serving/content_type.h"
#include "core/utf8.h"

namespace kova {
namespace {

constexpr std::string_view kDocumentKey = "/index.html";

}  // namespace

std::string decode_path(std::string_view path) { return repair_utf8(url::percent_decode(path)); }

Result<ResolvedAsset> resolve_asset(AssetTable table, std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = decode_path(path);
  const std::string name = decoded.empty()            ? std::string("index.html")
                           : decoded.starts_with('/') ? decoded.substr(1)
                                                      : decoded;
  const std::string key = name.starts_with('/') ? name : "/" + name;
  for (const std::string& candidate :
       {key, key + ".html", key + "/index.html", std::string(kDocumentKey)}) {
    if (auto bytes = lookup_asset(table, candidate)) {
      const std::string_view type = content_type_for(name, *bytes);
      return ResolvedAsset{std::move(*bytes), type};
    }
  }
  return Failure{"asset not found: " + name};
}

}  // namespace kova
