/*
 * Parses a URL host and serializes it the way the URL standard's host parser does. Bracketed text
 * goes to the IPv6 parser and its compressed serializer. Opaque hosts are checked for forbidden
 * code points and percent-encoded without decoding. Any other host is percent-decoded and mapped
 * to ASCII: plain ASCII is lower-cased, and the rest goes through ICU's UTS #46. The result is
 * then rejected if it contains forbidden domain code points, and reparsed as IPv4 into dotted
 * decimal when its last label looks numeric. Every failure gives an empty optional. The ICU
 * converter is opened on the first call and reused afterwards.
 */
#include "core/addresses/url/host.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/addresses/url/code_points.h"
#include "core/addresses/url/percent_encoding.h"
#include "core/utf8.h"

namespace kova::url {
namespace {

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

// Domains also forbid C0 controls, "%" and DEL. This is checked on the converted ASCII, after
// percent-decoding.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// --- IPv6 -----------------------------------------------------------------------

// IPv6 pieces, compressed and in lower-case hex, in brackets.
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  // best starts at 1, so a single zero piece is never compressed, and the strict ">" keeps the
  // first of equally long runs. Example: 1:0:0:2:0:0:0:3 compresses the run at index 4 and gives
  // "[1:0:0:2::3]".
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
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "[";
  // ignore0 skips the rest of the compressed run. The ":" written after the previous piece plus
  // the one added here form "::"; at index 0 both colons are written.
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    std::uint16_t v = address[i];
    // The do-while writes "0" for a zero piece; digits are prepended, so there are no leading
    // zeros.
    do {
      piece.insert(piece.begin(), hex[v & 0xF]);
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
  int compress = -1;
  std::size_t pointer = 0;
  // at answers end_of_input past the end, so the parser can peek without bounds checks.
  const auto at = [&](std::size_t p) { return p < input.size() ? input[p] : end_of_input; };
  // A leading ":" must be "::". compress records the piece index where the zero run will later be
  // spread.
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    compress = ++piece_index;
  }
  while (at(pointer) != end_of_input) {
    // A ninth piece fails.
    if (piece_index == 8) return std::nullopt;
    if (at(pointer) == ':') {
      // Reaching a ":" here means "::", and a second "::" fails.
      if (compress != -1) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits are read per piece; a fifth digit falls to the last branch and
    // fails.
    while (length < 4 && is_ascii_hex(at(pointer))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(pointer)));
      ++pointer;
      ++length;
    }
    // An IPv4 tail begins here. The digits just read are rewound and read again as decimal, and
    // the tail needs two free pieces, so the piece index may be at most 6.
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      pointer -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != end_of_input) {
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
      if (numbers_seen != 4) return std::nullopt;
      // The IPv4 tail must end the input; break skips storing value.
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      // A single trailing ":" fails.
      if (at(pointer) == end_of_input) return std::nullopt;
    } else if (at(pointer) != end_of_input) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces written after the compression point to the end and leaves zeros in the gap.
  // Example: "1::2" ends with piece_index 3 and compress 2, so one swap moves address[2] to
  // address[7], giving 1:0:0:0:0:0:0:2.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return serialize_ipv6(address);
}

// --- IPv4 -----------------------------------------------------------------------

std::vector<std::string_view> split_dots(std::string_view text) {
  // Always yields at least one part; an empty input or a trailing dot gives an empty last part.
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
  // Only "0x" or "0X" leaves nothing after its prefix, and it counts as 0; a lone "0" stays
  // decimal.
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
      // Octal refuses 8 and 9, so "09" fails.
      if (digit >= radix) return std::nullopt;
    }
    // Saturating at 2^32 keeps the value from overflowing on long inputs, while it still exceeds
    // every range the callers allow.
    value = std::min(value * radix + digit, kCap);
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
  auto parts = split_dots(input);
  // One trailing dot is ignored, so "a.1." ends in a number; an empty input does not.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) {
        return is_ascii_digit(static_cast<unsigned char>(c));
      }))
    return true;
  // A last label that is not all digits counts only if it parses as an IPv4 number, such as
  // "0x1f".
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  // A single trailing dot is dropped, and more than four parts fail.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  // Every number except the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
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

// --- domains and opaque hosts ---------------------------------------------------

bool starts_with_xn(std::string_view label) {
  // OR with 0x20 folds ASCII letters to lower case, so "XN--" is recognised too.
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// UTS #46 processing as the standard configures it: nontransitional, Bidi
// and ContextJ checked, STD3 rules off, and neither hyphens nor DNS lengths
// checked (those errors are reported by the library and ignored here).
std::optional<std::string> uts46_to_ascii(const std::string& domain) {
  // If opening fails the pointer stays null, and every call answers empty.
  static const std::unique_ptr<UIDNA, decltype(&uidna_close)> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return std::unique_ptr<UIDNA, decltype(&uidna_close)>(U_SUCCESS(status) ? opened : nullptr,
                                                          &uidna_close);
  }();
  if (!idna) return std::nullopt;
  // Hyphen and length errors reported by the library are masked out; any other reported error
  // rejects the domain.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // Starts from a guess of four bytes per input byte plus slack. On overflow the library answers
  // the length it needs, the buffer is resized and the call is made once more.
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
  // Reached only when the second attempt overflows as well.
  return std::nullopt;
}

// Domain to ASCII, not strict: an ASCII domain without Punycode labels is
// only lower-cased, anything else goes through UTS #46.
std::optional<std::string> domain_to_ascii(std::u32string_view domain) {
  std::string bytes = encode_utf8(domain);
  std::string result;
  const bool ascii = std::all_of(domain.begin(), domain.end(), [](char32_t c) { return c < 0x80; });
  // Plain ASCII is lower-cased here; non-ASCII is left for the UTS #46 mapping.
  if (ascii) {
    std::transform(bytes.begin(), bytes.end(), bytes.begin(), [](char c) {
      return static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    });
  }
  const auto labels = split_dots(bytes);
  // ASCII with an "xn--" label still goes through UTS #46, so the library checks its Punycode.
  if (ascii && std::none_of(labels.begin(), labels.end(), starts_with_xn)) {
    result = std::move(bytes);
  } else {
    auto converted = uts46_to_ascii(bytes);
    if (!converted) return std::nullopt;
    result = std::move(*converted);
  }
  // An empty result, as from an empty host, is refused.
  if (result.empty()) return std::nullopt;
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

std::optional<std::string> parse_opaque_host(std::u32string_view input) {
  std::string out;
  for (char32_t c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
    // Opaque hosts are neither decoded nor lower-cased; each permitted code point goes through the
    // C0-control encode set.
    append_percent_encoded(out, c, EncodeSet::c0_control);
  }
  return out;
}

}  // namespace

std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque) {
  // A leading "[" commits the host to IPv6: a lone "[" or a missing "]" fails, and "[]" fails
  // inside the IPv6 parser.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);
  // Percent-decoding works on the UTF-8 bytes, which are decoded back to code points for the ASCII
  // conversion.
  const std::u32string domain = decode_utf8(percent_decode(encode_utf8(input)));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  // A host whose last label is numeric must be a valid IPv4 address; "a.1" reaches parse_ipv4 and
  // fails on "a".
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace kova::url
