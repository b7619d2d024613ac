// The request rules of the application scheme, as one table of requests over small asset tables
// built here (compressed like the real one, entry by entry).
#include "core/serving/answer.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kova {
namespace {

constexpr std::string_view kOrigin = "kova://localhost";

constexpr std::string_view kDocument =
    "<!doctype html>\n<html lang=\"zh-CN\"><head><title>Kova</title></head></html>\n";
constexpr std::string_view kScript =
    "var e=(e,t)=>()=>(t||e((t={exports:{}}).exports,t),t.exports);";
constexpr std::string_view kStylesheet = ":root{color-scheme:light}body{margin:0}";
constexpr std::string_view kIcon = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
constexpr std::string_view kXmlIcon = "<?xml version=\"1.0\"?><svg/>";
constexpr std::string_view kAboutPage = "<p>about</p>";
constexpr std::string_view kDocsPage = "<div class=\"docs\"></div>";
constexpr std::string_view kShellScript = "#!/bin/sh\necho kova\n";
constexpr std::string_view kBomStylesheet =
    "\xEF\xBB\xBF"
    "body{margin:0}";
constexpr std::string_view kMenu = "menu";

std::string brotli(std::string_view raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    raw.size(), reinterpret_cast<const uint8_t*>(raw.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

std::string truncated(std::string packed) { return packed.substr(0, packed.size() / 2); }

// An asset table over compressed bytes that it owns.
class TestTable {
 public:
  TestTable(std::initializer_list<std::pair<std::string_view, std::string>> files) {
    for (const auto& [key, packed] : files) packed_.push_back(packed);
    std::size_t i = 0;
    for (const auto& [key, packed] : files) {
      const std::string& bytes = packed_[i++];
      entries_.push_back(
          {key, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0});
    }
  }
  AssetTable table() const { return entries_; }

 private:
  std::vector<std::string> packed_;
  std::vector<AssetEntry> entries_;
};

enum class Table { kFull, kNoDocument, kCorruptDocument };

AssetTable table(Table which) {
  static const TestTable full{
      {"/index.html", brotli(kDocument)},
      {"/assets/index-D41Ik41b.js", brotli(kScript)},
      {"/assets/index-C7SO0neD.css", brotli(kStylesheet)},
      {"/vite.svg", brotli(kIcon)},
      {"/logo.svg", brotli(kXmlIcon)},
      {"/about.html", brotli(kAboutPage)},
      {"/docs/index.html", brotli(kDocsPage)},
      {"/run.txt", brotli(kShellScript)},
      {"/bom.css", brotli(kBomStylesheet)},
      {"/caf\xC3\xA9.txt", brotli(kMenu)},
      {"/broken", truncated(brotli(kScript))},
      {"/broken.html", brotli(kAboutPage)},
      {"/trailing.js", brotli(kScript) + "stray"},
  };
  static const TestTable no_document{{"/assets/index-D41Ik41b.js", brotli(kScript)}};
  static const TestTable corrupt_document{{"/index.html", truncated(brotli(kDocument))}};
  switch (which) {
    case Table::kFull:
      return full.table();
    case Table::kNoDocument:
      return no_document.table();
    case Table::kCorruptDocument:
      return corrupt_document.table();
  }
  return {};
}

struct Case {
  const char* name;
  Table table;
  std::string_view address;
  int status;
  std::string_view content_type;
  std::string_view body;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

#define FFFD "\xEF\xBF\xBD"  // U+FFFD in UTF-8

const Case kCases[] = {
    // The window address and the document.
    {"BareOrigin", Table::kFull, "kova://localhost", 200, "text/html", kDocument},
    {"OriginWithSlash", Table::kFull, "kova://localhost/", 200, "text/html", kDocument},
    {"DocumentPath", Table::kFull, "kova://localhost/index.html", 200, "text/html", kDocument},
    {"OtherOriginIsEmptyPath", Table::kFull, "https://example.com/vite.svg", 200, "text/html",
     kDocument},
    // Query, fragment, trailing "/", percent-encoding.
    {"QueryIgnored", Table::kFull, "kova://localhost/assets/index-D41Ik41b.js?x=1", 200,
     "text/javascript", kScript},
    {"FragmentIgnored", Table::kFull, "kova://localhost/assets/index-D41Ik41b.js#top", 200,
     "text/javascript", kScript},
    {"FragmentBeforeQuery", Table::kFull, "kova://localhost/assets/index-D41Ik41b.js#a?b/c", 200,
     "text/javascript", kScript},
    {"OneTrailingSlash", Table::kFull, "kova://localhost/assets/index-D41Ik41b.js/", 200,
     "text/javascript", kScript},
    {"PercentEncodedHyphen", Table::kFull, "kova://localhost/assets/index%2DD41Ik41b.js", 200,
     "text/javascript", kScript},
    {"PercentEncodedSlash", Table::kFull, "kova://localhost/assets%2findex-D41Ik41b.js", 200,
     "text/javascript", kScript},
    {"PercentEncodedUtf8", Table::kFull, "kova://localhost/caf%C3%A9.txt", 200, "text/plain",
     kMenu},
    // Content types: by extension unless a signature other than text/plain is recognised.
    {"Stylesheet", Table::kFull, "kova://localhost/assets/index-C7SO0neD.css", 200, "text/css",
     kStylesheet},
    {"SvgByExtension", Table::kFull, "kova://localhost/vite.svg", 200, "image/svg+xml", kIcon},
    {"SvgNotSniffedAsXml", Table::kFull, "kova://localhost/logo.svg", 200, "image/svg+xml",
     kXmlIcon},
    {"SignatureBeatsExtension", Table::kFull, "kova://localhost/run.txt", 200, "text/x-shellscript",
     kShellScript},
    {"SniffedPlainTextNotTaken", Table::kFull, "kova://localhost/bom.css", 200, "text/css",
     kBomStylesheet},
    // The fallbacks, typed from the name and the answered bytes.
    {"HtmlForm", Table::kFull, "kova://localhost/about", 200, "text/html", kAboutPage},
    {"IndexForm", Table::kFull, "kova://localhost/docs/", 200, "text/html", kDocsPage},
    {"KeysAreCaseSensitive", Table::kFull, "kova://localhost/Index.html", 200, "text/html",
     kDocument},
    {"UnknownPath", Table::kFull, "kova://localhost/overview", 200, "text/html", kDocument},
    {"MissingStylesheet", Table::kFull, "kova://localhost/assets/missing.css", 200, "text/html",
     kDocument},
    {"MissingSvgTypedByName", Table::kFull, "kova://localhost/missing.svg", 200, "image/svg+xml",
     kDocument},
    {"InvalidUtf8", Table::kFull, "kova://localhost/%FF%FE", 200, "text/html", kDocument},
    // Undecodable entries count as absent.
    {"TruncatedEntryIsAbsent", Table::kFull, "kova://localhost/broken", 200, "text/html",
     kAboutPage},
    {"StrayBytesEntryIsAbsent", Table::kFull, "kova://localhost/trailing.js", 200, "text/html",
     kDocument},
    {"CorruptDocumentIsAbsent", Table::kCorruptDocument, "kova://localhost/", 500, "text/plain",
     "asset not found: index.html"},
    // No document: the failure names the name.
    {"NoDocument", Table::kNoDocument, "kova://localhost", 500, "text/plain",
     "asset not found: index.html"},
    {"NoDocumentUnknownPath", Table::kNoDocument, "kova://localhost/account/?tab=1", 500,
     "text/plain", "asset not found: account"},
    {"OnlyOneLeadingSlashStripped", Table::kNoDocument, "kova://localhost//x", 500, "text/plain",
     "asset not found: /x"},
    {"InvalidEscapesKept", Table::kNoDocument, "kova://localhost/%zz%4%", 500, "text/plain",
     "asset not found: %zz%4%"},
    {"ValidUtf8Kept", Table::kNoDocument, "kova://localhost/%E4%BD%A0%F0%9F%98%80", 500,
     "text/plain", "asset not found: \xE4\xBD\xA0\xF0\x9F\x98\x80"},
    {"MaximalSubpartsReplaced", Table::kNoDocument,
     "kova://localhost/a%C3%28b%E2%82%28c%F0%9F%98d%80e%F0%9F%98", 500, "text/plain",
     "asset not found: a" FFFD "(b" FFFD "(c" FFFD "d" FFFD "e" FFFD},
    {"OverlongSurrogateAndTooLargeReplacedByteByByte", Table::kNoDocument,
     "kova://localhost/%C0%AF%ED%A0%80%F4%90%80%80", 500, "text/plain",
     "asset not found: " FFFD FFFD FFFD FFFD FFFD FFFD FFFD FFFD FFFD},
};

class AssetResolution : public testing::TestWithParam<Case> {};

TEST_P(AssetResolution, Answers) {
  const Case& c = GetParam();
  const AssetResponse response = answer_request(table(c.table), kOrigin, c.address);
  const std::vector<std::pair<std::string, std::string>> expected_headers =
      c.status == 200
          ? std::vector<std::pair<std::string, std::string>>{{"Access-Control-Allow-Origin",
                                                              std::string(kOrigin)},
                                                             {"Content-Type",
                                                              std::string(c.content_type)}}
          : std::vector<std::pair<std::string, std::string>>{
                {"Content-Type", "text/plain"},
                {"Access-Control-Allow-Origin", std::string(kOrigin)}};
  std::vector<std::pair<std::string, std::string>> headers;
  for (const Header& header : response.headers) headers.emplace_back(header.name, header.value);
  EXPECT_EQ(response.status, c.status);
  EXPECT_EQ(headers, expected_headers);
  EXPECT_EQ(response.body, c.body);
}

INSTANTIATE_TEST_SUITE_P(Rules, AssetResolution, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kova
