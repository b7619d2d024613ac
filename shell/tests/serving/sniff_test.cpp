// The content sniffer's signature table: one row per signature, and the beginnings that it must
// not recognise (the delivered script, stylesheet and SVG among them).
#include "core/serving/sniff.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace kova {
namespace {

using namespace std::string_literals;

struct Case {
  const char* name;
  std::string bytes;
  std::optional<std::string_view> type;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

const Case kCases[] = {
    // HTML: case-insensitive tags after leading whitespace, ended by " " or ">".
    {"Doctype", "<!doctype html>\n<html>", "text/html"},
    {"HtmlTagAfterWhitespace", " \t\r\n\f<HTML lang=en>", "text/html"},
    {"HeadTag", "<head>", "text/html"},
    {"ScriptTag", "<script type=module>", "text/html"},
    {"IframeTag", "<iframe src=x>", "text/html"},
    {"H1Tag", "<h1>", "text/html"},
    {"DivTag", "<div class=x>", "text/html"},
    {"FontTag", "<font>", "text/html"},
    {"TableTag", "<table>", "text/html"},
    {"ATag", "<a href=x>", "text/html"},
    {"StyleTag", "<style>", "text/html"},
    {"TitleTag", "<title>", "text/html"},
    {"BTag", "<b>", "text/html"},
    {"BodyTag", "<body>", "text/html"},
    {"BrTag", "<br>", "text/html"},
    {"PTag", "<p>", "text/html"},
    {"Comment", "<!-- x -->", "text/html"},
    {"TagNotTerminated", "<divx>", std::nullopt},
    {"TagEndedByNewline", "<html\n>", std::nullopt},
    {"TagEndedBySlash", "<br/>", std::nullopt},
    {"TagAtEnd", "<html", std::nullopt},
    {"CommentNotTerminated", "<!--x-->", std::nullopt},
    {"OtherTag", "<h2>", std::nullopt},
    {"WhitespaceWithinHeader", std::string(1430, ' ') + "<html>", "text/html"},
    {"TagBeyondHeader", std::string(1445, ' ') + "<html>", std::nullopt},
    // XML, PDF, PostScript.
    {"Xml", "  <?xml version=\"1.0\"?>", "text/xml"},
    {"XmlIsCaseSensitive", "<?XML version=\"1.0\"?>", std::nullopt},
    {"Pdf", "%PDF-1.7", "application/pdf"},
    {"PostScript", "%!PS-Adobe-3.0", "application/postscript"},
    // Byte-order marks are plain text, which the resolution never takes.
    {"Utf16BeBom", "\xFE\xFF\0k"s, "text/plain"},
    {"Utf16LeBom", "\xFF\xFEk\0"s, "text/plain"},
    {"Utf8Bom",
     "\xEF\xBB\xBF"
     "body{}",
     "text/plain"},
    {"Utf8BomAlone", "\xEF\xBB\xBF", std::nullopt},  // a pattern of four bytes
    {"ShellScript", "#!/bin/sh\n", "text/x-shellscript"},
    {"ShellScriptNoWhitespaceSkip", " #!/bin/sh\n", std::nullopt},
    // Images.
    {"Icon", "\0\0\1\0\1\0"s, "image/x-icon"},
    {"Cursor", "\0\0\2\0\1\0"s, "image/x-icon"},
    {"Bmp", "BM6\0\0\0"s, "image/bmp"},
    {"Gif87a", "GIF87a", "image/gif"},
    {"Gif89a", "GIF89a", "image/gif"},
    {"OtherGif", "GIF88a", std::nullopt},
    {"Webp", "RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
    {"RiffOther", "RIFF\x24\0\0\0WEBPXX"s, std::nullopt},
    {"Png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
    {"Jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
    // Audio and video.
    {"Au", ".snd", "audio/basic"},
    {"Aiff", "FORM\0\0\0\0AIFF"s, "audio/aiff"},
    {"Mp3Id3", "ID3\4\0", "audio/mpeg"},
    {"Ogg", "OggS\0\2"s, "application/ogg"},
    {"Midi", "MThd\0\0\0\6\0\1"s, "audio/midi"},
    {"Avi", "RIFF\0\0\0\0AVI LIST"s, "video/avi"},
    {"Wave", "RIFF\x24\0\0\0WAVEfmt "s, "audio/wave"},
    {"Mp4",
     "\0\0\0\x18"
     "ftypmp42"s,
     "video/mp4"},
    {"WebM", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01", "video/webm"},
    // Fonts.
    {"TrueType", "\0\1\0\0\0\x10"s, "font/ttf"},
    {"OpenType", "OTTO\0\x0B"s, "font/otf"},
    {"Collection", "ttcf\0\1"s, "font/collection"},
    {"Woff", "wOFF\0\1\0\0"s, "font/woff"},
    {"Woff2", "wOF2\0\1\0\0"s, "font/woff2"},
    // Archives.
    {"Gzip", "\x1F\x8B\x08\0"s, "application/x-gzip"},
    {"Zip", "PK\3\4\x14\0"s, "application/zip"},
    {"Rar4", "Rar!\x1A\x07\0\xCF"s, "application/x-rar-compressed"},
    {"Rar5", "Rar!\x1A\x07\1\0"s, "application/x-rar-compressed"},
    // Nothing to recognise.
    {"Empty", "", std::nullopt},
    {"DeliveredScript", "var e=(e,t)=>()=>(t||(e((t={exports:{}}).exports,t)", std::nullopt},
    {"ModuleScript", "import{a as e}from\"./vendor.js\";", std::nullopt},
    {"DeliveredStylesheet", ":root{--accent:#1478db}body{margin:0}", std::nullopt},
    {"DeliveredSvg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\">", std::nullopt},
    {"Json", "{\"version\":\"0.9.1\"}", std::nullopt},
};

class Sniffer : public testing::TestWithParam<Case> {};

TEST_P(Sniffer, RecognisesSignature) {
  EXPECT_EQ(sniff_content_type(GetParam().bytes), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Signatures, Sniffer, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kova
