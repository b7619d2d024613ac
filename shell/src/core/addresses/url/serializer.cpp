// The URL serializer: what the shell passes on of a parsed address.
#include "core/addresses/url/url.h"

namespace kova::url {

std::string Url::serialize_path() const {
  if (has_opaque_path) return opaque_path;
  std::string out;
  for (const std::string& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::serialize(bool exclude_fragment) const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
    // Without it "foo:/.//x" would read back with "x" as its host.
    out += "/.";
  }
  out += serialize_path();
  if (query) out += "?" + *query;
  if (!exclude_fragment && fragment) out += "#" + *fragment;
  return out;
}

std::optional<std::string> parse_and_serialize(std::string_view input) {
  auto url = parse(input);
  if (!url) return std::nullopt;
  return url->serialize();
}

}  // namespace kova::url
