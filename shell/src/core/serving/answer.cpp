#include "core/serving/answer.h"

#include <utility>

#include "core/serving/resolve.h"

namespace kova {
namespace {

// The address up to its first "?" or "#", without the origin; empty when the address does not
// begin with the origin.
std::string_view request_path(std::string_view origin, std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  return address.starts_with(origin) ? address.substr(origin.size()) : std::string_view{};
}

AssetResponse failure(std::string_view origin, std::string text) {
  return {500,
          {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(origin)}},
          std::move(text)};
}

}  // namespace

AssetResponse answer_request(AssetTable table, std::string_view origin, std::string_view address) {
  // A response that could not be built is answered as a failure too.
  auto answered = catching([&] {
    auto asset = resolve_asset(table, request_path(origin, address));
    if (!asset) return failure(origin, asset.error());
    return AssetResponse{200,
                         {{"Access-Control-Allow-Origin", std::string(origin)},
                          {"Content-Type", std::string(asset.value().content_type)}},
                         std::move(asset.value().bytes)};
  });
  if (!answered) return failure(origin, answered.error());
  return std::move(*answered);
}

}  // namespace kova
