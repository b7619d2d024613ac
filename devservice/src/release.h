// The latest-release reply, read from a small JSON file the developer edits.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

namespace devservice {

// Compares dotted numeric versions ("0.9.10" > "0.9.2"); missing parts count
// as 0 and a suffix after '-' or '+' is ignored. Answers <0, 0 or >0.
int compare_versions(std::string_view a, std::string_view b);

// What the client says about itself when it asks for the latest release.
struct ReleaseQuery {
  std::string_view current_version;
  std::string_view platform;
  std::string_view arch;
};

// The ReleaseInfo record for the asking client: the file's latestVersion,
// notes, downloadUrl and mandatory, with updateAvailable taken from the file
// when it sets it, else latestVersion > current_version. "{platform}" and
// "{arch}" in downloadUrl become the query's values, percent-encoded.
// Throws Refused (500) when the file is missing or malformed.
nlohmann::json latest_release(const std::filesystem::path& file, const ReleaseQuery& query);

}  // namespace devservice
