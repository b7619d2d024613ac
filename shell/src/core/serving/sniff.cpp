#include "core/serving/sniff.h"

#include <algorithm>

namespace kova {
namespace {

using namespace std::string_view_literals;

enum Flags : unsigned {
  kSkipWhitespace = 1,  // leading whitespace bytes (HT LF FF CR SP) are ignored
  kIgnoreCase = 2,      // a letter of the pattern also matches its lower-case form (mask 0xDF)
  kTagTerminated = 4,   // the pattern must be followed by a tag-terminating byte (SP or ">")
  kHtmlTag = kSkipWhitespace | kIgnoreCase | kTagTerminated,
};

struct Signature {
  std::string_view type;
  std::string_view pattern;
  std::string_view mask = {};  // same length as the pattern: "x" compares, "." takes any byte
  unsigned flags = 0;
};

// The standard's tables in its order: scriptable text, PostScript and byte-order marks, images,
// audio and video, fonts, archives; plus shell scripts. Simplified where the standard runs an
// algorithm: any "ftyp" box counts as MP4 (brands not checked), any EBML header as WebM, and MP3
// only with an ID3 tag.
constexpr Signature kSignatures[] = {
    {"text/html", "<!DOCTYPE HTML", {}, kHtmlTag},
    {"text/html", "<HTML", {}, kHtmlTag},
    {"text/html", "<HEAD", {}, kHtmlTag},
    {"text/html", "<SCRIPT", {}, kHtmlTag},
    {"text/html", "<IFRAME", {}, kHtmlTag},
    {"text/html", "<H1", {}, kHtmlTag},
    {"text/html", "<DIV", {}, kHtmlTag},
    {"text/html", "<FONT", {}, kHtmlTag},
    {"text/html", "<TABLE", {}, kHtmlTag},
    {"text/html", "<A", {}, kHtmlTag},
    {"text/html", "<STYLE", {}, kHtmlTag},
    {"text/html", "<TITLE", {}, kHtmlTag},
    {"text/html", "<B", {}, kHtmlTag},
    {"text/html", "<BODY", {}, kHtmlTag},
    {"text/html", "<BR", {}, kHtmlTag},
    {"text/html", "<P", {}, kHtmlTag},
    {"text/html", "<!--", {}, kSkipWhitespace | kTagTerminated},
    {"text/xml", "<?xml", {}, kSkipWhitespace},
    {"application/pdf", "%PDF-"},
    {"application/postscript", "%!PS-Adobe-"},
    {"text/plain", "\xFE\xFF..", "xx.."},     // UTF-16BE byte-order mark
    {"text/plain", "\xFF\xFE..", "xx.."},     // UTF-16LE byte-order mark
    {"text/plain", "\xEF\xBB\xBF.", "xxx."},  // UTF-8 byte-order mark
    {"text/x-shellscript", "#!"},
    {"image/x-icon", "\0\0\1\0"sv},
    {"image/x-icon", "\0\0\2\0"sv},  // cursor
    {"image/bmp", "BM"},
    {"image/gif", "GIF87a"},
    {"image/gif", "GIF89a"},
    {"image/webp", "RIFF....WEBPVP", "xxxx....xxxxxx"},
    {"image/png", "\x89PNG\r\n\x1A\n"},
    {"image/jpeg", "\xFF\xD8\xFF"},
    {"audio/basic", ".snd"},
    {"audio/aiff", "FORM....AIFF", "xxxx....xxxx"},
    {"audio/mpeg", "ID3"},
    {"application/ogg", "OggS\0"sv},
    {"audio/midi", "MThd\0\0\0\x06"sv},
    {"video/avi", "RIFF....AVI ", "xxxx....xxxx"},
    {"audio/wave", "RIFF....WAVE", "xxxx....xxxx"},
    {"video/mp4", "....ftyp", "....xxxx"},
    {"video/webm", "\x1A\x45\xDF\xA3"},
    {"font/ttf", "\0\1\0\0"sv},
    {"font/otf", "OTTO"},
    {"font/collection", "ttcf"},
    {"font/woff", "wOFF"},
    {"font/woff2", "wOF2"},
    {"application/x-gzip", "\x1F\x8B\x08"},
    {"application/zip", "PK\3\4"},
    {"application/x-rar-compressed", "Rar!\x1A\x07\0"sv},    // RAR 1.5 to 4
    {"application/x-rar-compressed", "Rar!\x1A\x07\1\0"sv},  // RAR 5
};

// The standard looks at no more than the first 1445 bytes (the resource header).
constexpr std::size_t kHeaderSize = 1445;
constexpr std::string_view kWhitespaceBytes = "\t\n\f\r ";

bool matches(const Signature& signature, std::string_view header) {
  if (signature.flags & kSkipWhitespace) {
    header.remove_prefix(std::min(header.find_first_not_of(kWhitespaceBytes), header.size()));
  }
  const std::string_view pattern = signature.pattern;
  if (header.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (!signature.mask.empty() && signature.mask[i] == '.') continue;
    char c = header[i];
    if ((signature.flags & kIgnoreCase) && pattern[i] >= 'A' && pattern[i] <= 'Z') {
      c = static_cast<char>(c & 0xDF);
    }
    if (c != pattern[i]) return false;
  }
  if (!(signature.flags & kTagTerminated)) return true;
  return header.size() > pattern.size() &&
         (header[pattern.size()] == ' ' || header[pattern.size()] == '>');
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::string_view bytes) {
  const std::string_view header = bytes.substr(0, kHeaderSize);
  for (const Signature& signature : kSignatures) {
    if (matches(signature, header)) return signature.type;
  }
  return std::nullopt;
}

}  // namespace kova
