#include "core/serving/content_type.h"

#include "core/serving/sniff.h"

namespace kova {
namespace {

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

constexpr ExtensionType kTypesByExtension[] = {
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

constexpr std::string_view kDefaultType = "text/html";

}  // namespace

std::string_view type_by_extension(std::string_view name) {
  const std::string_view extension = name.substr(name.rfind('.') + 1);  // npos + 1 == 0
  for (const auto& [candidate, type] : kTypesByExtension) {
    if (candidate == extension) return type;
  }
  return kDefaultType;
}

std::string_view content_type_for(std::string_view name, std::string_view bytes) {
  if (name.ends_with(".svg")) return type_by_extension(name);
  if (const auto sniffed = sniff_content_type(bytes); sniffed && *sniffed != "text/plain") {
    return *sniffed;
  }
  return type_by_extension(name);
}

}  // namespace kova
