#include "release.h"

#include <fstream>
#include <string>
#include <vector>

#include "input.h"
#include "store.h"

namespace devservice {
namespace {

std::vector<long> version_parts(std::string_view version) {
  version = version.substr(0, version.find_first_of("-+"));
  std::vector<long> parts;
  while (true) {
    auto dot = version.find('.');
    long value = 0;
    for (char c : version.substr(0, dot)) {
      if (c < '0' || c > '9' || value > 100'000'000) break;
      value = value * 10 + (c - '0');
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) return parts;
    version.remove_prefix(dot + 1);
  }
}

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

// A download page per platform and processor, when the file asks for one.
nlohmann::json download_url(const nlohmann::json& release, const ReleaseQuery& query) {
  auto url = release.value("downloadUrl", nlohmann::json());
  if (!url.is_string()) return url;
  auto text = url.get<std::string>();
  replace_all(text, "{platform}", percent_encoded(query.platform));
  replace_all(text, "{arch}", percent_encoded(query.arch));
  return text;
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  auto x = version_parts(a), y = version_parts(b);
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

nlohmann::json latest_release(const std::filesystem::path& file, const ReleaseQuery& query) {
  std::ifstream in(file);
  auto release = nlohmann::json::parse(in, nullptr, false);
  if (!in.is_open() || release.is_discarded() || !release.is_object() ||
      !release.contains("latestVersion") || !release["latestVersion"].is_string())
    throw Refused(500, "release file " + file.string() + " is missing or has no latestVersion");

  auto latest = release["latestVersion"].get<std::string>();
  auto update = release.value("updateAvailable", nlohmann::json());
  return {
      {"updateAvailable", update.is_boolean()
                              ? update.get<bool>()
                              : compare_versions(latest, query.current_version) > 0},
      {"latestVersion", latest},
      {"notes", release.value("notes", nlohmann::json())},
      {"downloadUrl", download_url(release, query)},
      {"mandatory", release.value("mandatory", false)},
  };
}

}  // namespace devservice
