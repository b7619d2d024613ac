// The type-by-extension table: exact, case-sensitive, the text after the last ".".
#include "core/serving/content_type.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kova {
namespace {

struct Case {
  const char* name;
  std::string_view asset_name;
  std::string_view type;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

const Case kCases[] = {
    {"Css", "assets/index.css", "text/css"},
    {"Less", "theme.less", "text/css"},
    {"Sass", "theme.sass", "text/css"},
    {"Styl", "theme.styl", "text/css"},
    {"Csv", "data.csv", "text/csv"},
    {"Html", "index.html", "text/html"},
    {"Ico", "favicon.ico", "image/vnd.microsoft.icon"},
    {"Js", "assets/index-D41Ik41b.js", "text/javascript"},
    {"Mjs", "worker.mjs", "text/javascript"},
    {"Json", "manifest.json", "application/json"},
    {"JsonLd", "site.jsonld", "application/ld+json"},
    {"Mp4", "intro.mp4", "video/mp4"},
    {"Bin", "blob.bin", "application/octet-stream"},
    {"Rtf", "terms.rtf", "application/rtf"},
    {"Svg", "vite.svg", "image/svg+xml"},
    {"Txt", "robots.txt", "text/plain"},
    {"UnknownExtension", "image.png", "text/html"},
    {"CaseSensitive", "STYLE.CSS", "text/html"},
    {"LastDotCounts", "bundle.css.map", "text/html"},
    {"LastOfSeveralDots", "archive.v2.json", "application/json"},
    {"NoDotIsWholeName", "css", "text/css"},
    {"NoDotUnknown", "overview", "text/html"},
    {"DotInFolder", "assets.v2/readme", "text/html"},
    {"TrailingDot", "index.", "text/html"},
    {"OnlyExtension", ".js", "text/javascript"},
    {"Empty", "", "text/html"},
};

class TypeByExtension : public testing::TestWithParam<Case> {};

TEST_P(TypeByExtension, Maps) {
  EXPECT_EQ(type_by_extension(GetParam().asset_name), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Table, TypeByExtension, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kova
