#pragma once
// Answers requests of the application scheme from the embedded asset table.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/serving/assets.h"

namespace kova {

struct Header {
  std::string name;
  std::string value;
};

struct AssetResponse {
  int status = 200;
  std::vector<Header> headers;
  std::string body;
};

// `address` is the full request address; `origin` the application origin
// ("<scheme>://localhost").
AssetResponse answer_request(AssetTable table, std::string_view origin, std::string_view address);

}  // namespace kova
