/*
 * Implements the URL standard's parsing and serializing of addresses. Bytes are decoded to code
 * points and cleaned, then run through a state machine that fills a Url's scheme, userinfo, host,
 * port, path, query and fragment, percent-encoding each part with its own set as it goes. Host
 * text goes to parse_host, which picks IPv6, opaque or domain handling; domains pass through ICU's
 * UTS #46 and then an IPv4 check when they end in a number. The ICU handle is opened on first use
 * and shared by all later calls. serialize joins the stored, already encoded parts without
 * encoding them again.
 */
#include "core/addresses/url/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace kova::url {
namespace {

// Lies beyond U+10FFFF, the largest value decode_utf8 yields, so it cannot be mistaken for input.
constexpr char32_t kEof = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;

// --- UTF-8 ----------------------------------------------------------------

// Decodes as a browser does: each maximal invalid subsequence becomes one
// U+FFFD (surrogates and overlong forms included).
std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int needed = 0;
    char32_t cp = 0;
    // These bounds apply only to the first continuation byte; after it they go back to 80..BF.
    unsigned char lower = 0x80, upper = 0xBF;
    // C0 and C1 are left out because they could only encode ASCII, as overlong two-byte forms.
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      // E0 needs A0 or more, which rules out overlong forms. ED allows at most 9F, which rules out
      // the surrogates D800..DFFF.
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
      needed = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      // F0 needs 90 or more against overlong forms, and F4 allows at most 8F, so nothing exceeds
      // U+10FFFF.
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
      needed = 3;
      cp = b & 0x07;
    } else {
      // Stray continuation bytes and the lead bytes F5..FF give one U+FFFD each.
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    ++i;
    bool ok = true;
    for (int k = 0; k < needed; ++k) {
      if (i >= n) {
        ok = false;
        break;
      }
      const auto c = static_cast<unsigned char>(bytes[i]);
      // A bad continuation byte is left unread and starts the next sequence: "\xE0\x80" gives two
      // U+FFFD, one for E0 and one for the stray 80.
      if (c < lower || c > upper) {
        ok = false;
        break;
      }
      lower = 0x80;
      upper = 0xBF;
      // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      cp = (cp << 6) | (c & 0x3F);
      ++i;
    }
    out.push_back(ok ? cp : kReplacement);
  }
  return out;
}

// Writes one to four bytes depending on the value; U+20AC falls in the three-byte branch and gives
// E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

// --- code point classes -------------------------------------------------------

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
// Expects a hex digit, and every caller here checks is_ascii_hex first; any other input gives a
// meaningless value.
int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(ascii_lower(c) - 'a' + 10);
}

// Code points an opaque host may not contain. '%' is absent, so an opaque host keeps its escapes
// as typed.
bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// A domain also refuses C0 controls, '%' and DEL; domain_to_ascii applies this test to the final
// ASCII form.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// --- percent-encoding -------------------------------------------------------------

bool in_encode_set(char32_t c, EncodeSet set) {
  if (c <= 0x1F || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::form:
      if (c == '!' || (c >= '\'' && c <= ')') || c == '~') return true;
      [[fallthrough]];
    case EncodeSet::component:
      if ((c >= '$' && c <= '&') || c == '+' || c == ',') return true;
      [[fallthrough]];
    case EncodeSet::userinfo:
      if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
          c == '|')
        return true;
      [[fallthrough]];
    case EncodeSet::path:
      if (c == '?' || c == '`' || c == '{' || c == '}') return true;
      // The recursive call gives path the query set's characters without falling through into
      // special_query's apostrophe.
      return in_encode_set(c, EncodeSet::query);
    case EncodeSet::special_query:
      if (c == '\'') return true;
      [[fallthrough]];
    case EncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::c0_control:
      return false;
  }
  return false;
}

void append_encoded(std::string& out, char32_t c, EncodeSet set) {
  // Code points that are not encoded are ASCII, since every set holds U+007F and above.
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  append_utf8(bytes, c);
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
}

// --- hosts ----------------------------------------------------------------------

// IPv6 pieces, compressed and in lower-case hex, in brackets.
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  // best starts at 1, so only runs of two or more zeros qualify, and the strict > keeps the first
  // of equal runs. For 1:0:0:2:0:0:0:3 the run at piece 4 wins, giving "[1:0:0:2::3]".
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) best = j - i, compress = i;
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    // After the compressed run, zero pieces are skipped until the first nonzero piece.
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // At piece 0 the run writes both colons; elsewhere the previous piece already wrote one. So
      // all zeros give "[::]" and 0:0:0:0:0:0:0:1 gives "[::1]".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    std::uint16_t v = address[i];
    // Digits are built from the low end with no leading zeros; a zero piece writes "0".
    do {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

std::optional<std::string> parse_ipv6(std::u32string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  // compress is the piece index where "::" stood, or -1 when there was none.
  int compress = -1;
  std::size_t pointer = 0;
  const auto at = [&](std::size_t p) { return p < input.size() ? input[p] : kEof; };
  // A lone leading ':' fails; "::" consumes two code points and records where the compression
  // goes.
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    compress = ++piece_index;
  }
  while (at(pointer) != kEof) {
    // More input once eight pieces are filled fails.
    if (piece_index == 8) return std::nullopt;
    // Single colons after a piece are consumed below, so a colon seen here is the second of "::".
    // A second compression, as in "1::2::3", fails.
    if (at(pointer) == ':') {
      if (compress != -1) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits form a piece. A fifth digit then meets the checks below and fails,
    // as in "12345::".
    while (length < 4 && is_ascii_hex(at(pointer))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(pointer)));
      ++pointer;
      ++length;
    }
    // A '.' after digits means the rest is an embedded IPv4 address. Its digits are reread as
    // decimal and need two free pieces, so it can start at piece 6 at the latest.
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      pointer -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(pointer))) return std::nullopt;
        while (is_ascii_digit(at(pointer))) {
          const int number = static_cast<int>(at(pointer) - '0');
          if (ipv4_piece == -1) {
            // An octet starting with 0 may not continue: "01" fails while "0" is fine.
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      // Fewer than four octets, as in "::1.2.3", fail. The IPv4 part always ends the address.
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      // A trailing single colon, as in "1:", fails.
      if (at(pointer) == kEof) return std::nullopt;
    } else if (at(pointer) != kEof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // Moves the pieces written after the compression point to the end, starting from the last one.
    // For "1::2" the 2 at piece 2 swaps with piece 7, which leaves zeros between.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // Without "::", all eight pieces must be present.
    return std::nullopt;
  }
  return serialize_ipv6(address);
}

// Always yields at least one part, plus an empty part for each leading, doubled or trailing dot:
// "a..b." gives "a", "", "b", "".
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// An IPv4 number: decimal, octal with a leading "0", hex after "0x". Values
// beyond 2^32 are capped there: every caller only asks whether they are too big.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  // "0x" with nothing after it is 0, as is "0". "08" fails, since 8 is not an octal digit.
  if (input.empty()) return 0;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 32;
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit;
    if (radix == 16) {
      if (!is_ascii_hex(static_cast<unsigned char>(c))) return std::nullopt;
      digit = static_cast<unsigned>(hex_value(static_cast<unsigned char>(c)));
    } else {
      if (!is_ascii_digit(static_cast<unsigned char>(c))) return std::nullopt;
      digit = static_cast<unsigned>(c - '0');
      if (digit >= radix) return std::nullopt;
    }
    // The cap keeps value * radix inside 64 bits for input of any length.
    value = std::min(value * radix + digit, kCap);
  }
  return value;
}

// One trailing dot is ignored: "1.2.3." tests "3" and ends in a number, "example.com" does not,
// and "." alone leaves an empty part that no number parses.
bool ends_in_a_number(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // An all-decimal last part counts even when it is too large, so "99999999999" goes to parse_ipv4
  // and fails there instead of staying a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) {
        return is_ascii_digit(static_cast<unsigned char>(c));
      }))
    return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  // One trailing dot is dropped, as in ends_in_a_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    // Every part but the last must fit in one byte.
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills the remaining bytes: with n parts it must be below 2^(8*(5-n)). So one
  // part may use 32 bits, four parts one byte each, and a single part capped at 2^32 fails here.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// Matches "xn--" in either case by setting the ASCII lower-case bit on the two letters.
bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// UTS #46 processing as the standard configures it: nontransitional, Bidi
// and ContextJ checked, STD3 rules off, and neither hyphens nor DNS lengths
// checked (those errors are reported by the library and ignored here).
std::optional<std::string> uts46_to_ascii(const std::string& domain) {
  // Opened once, on the first call. If opening fails, the null handle stays, and every later call
  // that needs UTS #46 fails.
  static const std::unique_ptr<UIDNA, decltype(&uidna_close)> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return std::unique_ptr<UIDNA, decltype(&uidna_close)>(U_SUCCESS(status) ? opened : nullptr,
                                                          &uidna_close);
  }();
  if (!idna) return std::nullopt;
  // These are the checks the standard leaves off; any other error flag rejects the domain.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // On overflow ICU reports the length it needs, and the buffer is resized to it for one more
  // attempt; a second overflow ends in failure.
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                               out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// Domain to ASCII, not strict: an ASCII domain without Punycode labels is
// only lower-cased, anything else goes through UTS #46.
std::optional<std::string> domain_to_ascii(std::u32string_view domain) {
  std::string bytes = encode_utf8(domain);
  std::string result;
  const bool ascii = std::all_of(domain.begin(), domain.end(), [](char32_t c) { return c < 0x80; });
  if (ascii) {
    std::transform(bytes.begin(), bytes.end(), bytes.begin(), [](char c) {
      return static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    });
  }
  const auto labels = split_dots(bytes);
  // Only an all-ASCII domain with no "xn--" label skips ICU. An ASCII domain with a Punycode label
  // goes through it, as does every non-ASCII domain.
  if (ascii && std::none_of(labels.begin(), labels.end(), starts_with_xn)) {
    result = std::move(bytes);
  } else {
    auto converted = uts46_to_ascii(bytes);
    if (!converted) return std::nullopt;
    result = std::move(*converted);
  }
  // An empty result fails, whether the host was empty or mapped to nothing.
  if (result.empty()) return std::nullopt;
  // The test runs on the final ASCII form, so "a%25b", decoded earlier to "a%b", fails here.
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

// No percent-decoding happens here: escapes are kept, and only controls, DEL and non-ASCII are
// encoded.
std::optional<std::string> parse_opaque_host(std::u32string_view input) {
  std::string out;
  for (char32_t c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
    append_encoded(out, c, EncodeSet::c0_control);
  }
  return out;
}

std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque) {
  // Brackets always mean IPv6, for opaque hosts too; "[" alone or a missing ']' fails.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);
  // Domains are percent-decoded before IDNA, so "%41.com" ends as "a.com"; invalid UTF-8 produced
  // by decoding turns into U+FFFD.
  const std::u32string domain = decode_utf8(percent_decode(encode_utf8(input)));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// --- schemes and paths -----------------------------------------------------------------

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(static_cast<unsigned char>(x)) ==
                  ascii_lower(static_cast<unsigned char>(y));
         });
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0]))
    return;
  if (!url.path.empty()) url.path.pop_back();
}

enum class State {
  scheme_start,
  scheme,
  special_authority_slashes,
  special_authority_ignore_slashes,
  path_or_authority,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

}  // namespace

// --- the basic URL parser, without a base URL or a state override -----------------------

std::optional<Url> parse(std::string_view bytes) {
  std::u32string input = decode_utf8(bytes);
  {
    // Leading and trailing C0 controls and spaces go, and every tab and newline.
    std::size_t begin = 0, end = input.size();
    while (begin < end && input[begin] <= 0x20) ++begin;
    while (end > begin && input[end - 1] <= 0x20) --end;
    std::u32string cleaned;
    cleaned.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
      const char32_t c = input[i];
      if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
    }
    input = std::move(cleaned);
  }

  Url url;
  State state = State::scheme_start;
  std::u32string buffer;  // code points of the authority, host, port and file host states
  std::string segment;    // the path segment being read, already percent-encoded
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const auto size = static_cast<std::ptrdiff_t>(input.size());
  const auto remaining_starts_with = [&](std::ptrdiff_t pointer, char32_t c) {
    return pointer + 1 < size && input[pointer + 1] == c;
  };

  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    // kEof reaches the current state once the pointer is past the end.
    const char32_t c = pointer < size ? input[pointer] : kEof;
    switch (state) {
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          url.scheme.push_back(static_cast<char>(ascii_lower(c)));
          state = State::scheme;
        } else {
          return std::nullopt;  // no scheme, and there is no base to lean on
        }
        break;

      case State::scheme:
        if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
          url.scheme.push_back(static_cast<char>(ascii_lower(c)));
        } else if (c == ':') {
          if (url.scheme == "file") {
            state = State::file;
          } else if (url.is_special()) {
            state = State::special_authority_slashes;
          } else if (remaining_starts_with(pointer, '/')) {
            state = State::path_or_authority;
            ++pointer;
          } else {
            url.has_opaque_path = true;
            state = State::opaque_path;
          }
        } else {
          return std::nullopt;
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining_starts_with(pointer, '/')) {
          ++pointer;
        } else {
          --pointer;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --pointer;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::authority:
        if (c == '@') {
          // The earlier userinfo text is kept, with the extra '@' written as "%40".
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t cp : buffer) {
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, cp,
                           EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                   (url.is_special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // The host state rereads only what followed the last '@'.
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          url.host = parse_host(buffer, !url.is_special());
          if (!url.host) return std::nullopt;
          buffer.clear();
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                   (url.is_special() && c == '\\')) {
          --pointer;
          if (url.is_special() && buffer.empty()) return std::nullopt;
          url.host = parse_host(buffer, !url.is_special());
          if (!url.host) return std::nullopt;
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::port:
        if (is_ascii_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                   (url.is_special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              if (port > 65535) return std::nullopt;
            }
            // Non-special schemes have no default, so they keep every port, including 0.
            if (default_port(url.scheme) != port) url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::path_start;
          --pointer;
        } else {
          return std::nullopt;
        }
        break;

      case State::file:
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          const std::string text = encode_utf8(buffer);
          if (is_windows_drive_letter(text)) {
            // A drive letter is no host: it becomes the first path segment.
            segment = text;
            buffer.clear();
            state = State::path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::path_start;
          } else {
            url.host = parse_host(buffer, false);
            if (!url.host) return std::nullopt;
            // The name is compared after host parsing, so "LOCALHOST" also becomes empty.
            if (*url.host == "localhost") url.host = "";
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::path_start:
        if (url.is_special()) {
          state = State::path;
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          url.query = "";
          state = State::query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --pointer;
        }
        break;

      case State::path:
        if (c == kEof || c == '/' || (url.is_special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (url.is_special() && c == '\\');
          if (is_double_dot(segment)) {
            shorten_path(url);
            // The empty segment keeps the trailing slash when ".." ends the path.
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(segment)) {
            if (!slash) url.path.emplace_back();
          } else {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(segment)) {
              segment[1] = ':';
            }
            url.path.push_back(segment);
          }
          segment.clear();
          if (c == '?') {
            url.query = "";
            state = State::query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::fragment;
          }
        } else {
          append_encoded(segment, c, EncodeSet::path);
        }
        break;

      case State::opaque_path:
        if (c == '?') {
          url.query = "";
          state = State::query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        } else if (c != kEof) {
          append_encoded(url.opaque_path, c, EncodeSet::c0_control);
        }
        break;

      case State::query:
        if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        } else if (c != kEof) {
          append_encoded(*url.query, c,
                         url.is_special() ? EncodeSet::special_query : EncodeSet::query);
        }
        break;

      case State::fragment:
        if (c != kEof) append_encoded(*url.fragment, c, EncodeSet::fragment);
        break;
    }
    if (pointer >= size) break;
  }
  return url;
}

// --- the serializer ----------------------------------------------------------------------

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::serialize_path() const {
  // An opaque path is returned as stored. Otherwise each segment gets its own leading slash, so an
  // empty path adds nothing and ["a", ""] gives "/a/".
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
    // The '@' appears only with a username or password, and ':' only before a nonempty password.
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    // An absent port is either one never given or one equal to the scheme's default.
    if (port) out += ":" + std::to_string(*port);
  } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
    // Without it "foo:/.//x" would read back with "x" as its host.
    out += "/.";
  }
  out += serialize_path();
  // A present but empty query still writes "?"; only an absent query is skipped.
  if (query) out += "?" + *query;
  if (!exclude_fragment && fragment) out += "#" + *fragment;
  return out;
}

std::optional<std::string> parse_and_serialize(std::string_view input) {
  auto url = parse(input);
  // Any parse failure is passed on as nullopt.
  if (!url) return std::nullopt;
  return url->serialize();
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  // Invalid UTF-8 becomes U+FFFD, which every set encodes as "%EF%BF%BD".
  for (char32_t c : decode_utf8(text)) append_encoded(out, c, set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // i + 2 < size means both digits exist, so a trailing "%" or "%4" is copied.
    if (text[i] == '%' && i + 2 < text.size() &&
        is_ascii_hex(static_cast<unsigned char>(text[i + 1])) &&
        is_ascii_hex(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(text[i + 2]))));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace kova::url
