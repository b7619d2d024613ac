// The basic URL parser's state machine, without a base URL or a state
// override: how the shell reads an address.
#include <algorithm>
#include <cstdint>

#include "core/addresses/url/code_points.h"
#include "core/addresses/url/host.h"
#include "core/addresses/url/percent_encoding.h"
#include "core/addresses/url/url.h"
#include "core/utf8.h"

namespace kova::url {
namespace {

// --- schemes and paths -----------------------------------------------------------------

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  // A scheme missing here keeps any port it is given: the port state compares this optional with
  // the number, and an empty optional never equals one.
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// For these schemes a backslash counts as a slash, an empty host fails and the path starts with a
// slash. "file" is among them but has no default port.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Compares byte by byte after ASCII lower-casing, so "%2E" and "%2e" match; strings of different
// length never match.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(static_cast<unsigned char>(x)) ==
                  ascii_lower(static_cast<unsigned char>(y));
         });
}

// A segment reaches these tests percent-encoded as typed, so a dot written as "%2e" in either case
// counts as a dot.
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// Two bytes, an ASCII letter then ':' or '|': "C|" counts, while "C:/" and "1:" do not.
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

// Each case in parse consumes one code point and may step the pointer back, so that the next state
// sees the same code point again.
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

std::optional<Url> parse(std::string_view bytes) {
  // Invalid UTF-8 becomes U+FFFD first, so every later state works on whole code points.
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
      // Other controls inside the string stay here and are percent-encoded later by the state that
      // takes them.
      if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
    }
    input = std::move(cleaned);
  }

  Url url;
  State state = State::scheme_start;
  std::u32string buffer;  // code points of the authority, host, port and file host states
  std::string segment;    // the path segment being read, already percent-encoded
  // at_sign_seen makes a later '@' keep the earlier text as "%40". inside_brackets keeps IPv6
  // colons from starting the port. password_token_seen sends everything after the first userinfo
  // ':' to the password.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const auto size = static_cast<std::ptrdiff_t>(input.size());
  // Is false at the last code point, so it never reads past the input.
  const auto remaining_starts_with = [&](std::ptrdiff_t pointer, char32_t c) {
    return pointer + 1 < size && input[pointer + 1] == c;
  };

  // The loop runs once more with pointer == size and hands the state end_of_input. A state that
  // steps back at that point gets end_of_input again in its next state, because the exit test only
  // sees the pointer after the switch.
  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    const char32_t c = pointer < size ? input[pointer] : end_of_input;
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
          // A string without ':', such as "abc", reaches end_of_input in the branch below and
          // fails, as does a name holding any other code point, such as "a b:".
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
        // Two slashes are consumed here. Otherwise stepping back lets the next state skip any run
        // of slashes and backslashes, so both "http:x" and "http:\\\\x" reach the authority at
        // "x".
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
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t cp : buffer) {
            // Only the first ':' splits username from password; later ones go into the password as
            // "%3A".
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_percent_encoded(password_token_seen ? url.password : url.username, cp,
                                   EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (c == end_of_input || c == '/' || c == '?' || c == '#' ||
                   (url.is_special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::host:
        // Brackets are tracked so that the colons inside "[::1]" stay in the host instead of
        // starting a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          url.host = parse_host(buffer, !url.is_special());
          if (!url.host) return std::nullopt;
          buffer.clear();
          state = State::port;
        } else if (c == end_of_input || c == '/' || c == '?' || c == '#' ||
                   (url.is_special() && c == '\\')) {
          // Stepping back lets path_start see the terminator.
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
        } else if (c == end_of_input || c == '/' || c == '?' || c == '#' ||
                   (url.is_special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t d : buffer) {
              // The bound is checked on each digit, so a long run of digits fails before the value
              // could wrap.
              port = port * 10 + (d - '0');
              if (port > 65535) return std::nullopt;
            }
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
        // A file URL always has a host, empty unless file_host finds one.
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::file_slash:
        // Only a second slash or backslash reaches the host, so "file:/p" and "file:p" both end
        // with an empty host and the path "p".
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::file_host:
        if (c == end_of_input || c == '/' || c == '\\' || c == '?' || c == '#') {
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
          // Special paths begin with a slash, so one leading slash or backslash is eaten here and
          // anything else is reread as the first segment.
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          url.query = "";
          state = State::query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        } else if (c != end_of_input) {
          state = State::path;
          if (c != '/') --pointer;
        }
        break;

      case State::path:
        if (c == end_of_input || c == '/' || (url.is_special() && c == '\\') || c == '?' ||
            c == '#') {
          const bool slash = c == '/' || (url.is_special() && c == '\\');
          if (is_double_dot(segment)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(segment)) {
            // A trailing "." likewise leaves an empty segment, so "/a/." serializes as "/a/".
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
          append_percent_encoded(segment, c, EncodeSet::path);
        }
        break;

      case State::opaque_path:
        if (c == '?') {
          url.query = "";
          state = State::query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        } else if (c != end_of_input) {
          // An opaque path encodes only controls, DEL and non-ASCII; '%', spaces and slashes stay
          // as typed.
          append_percent_encoded(url.opaque_path, c, EncodeSet::c0_control);
        }
        break;

      case State::query:
        if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        } else if (c != end_of_input) {
          // Special schemes also encode the apostrophe in the query.
          append_percent_encoded(*url.query, c,
                                 url.is_special() ? EncodeSet::special_query : EncodeSet::query);
        }
        break;

      case State::fragment:
        // The fragment takes every remaining code point, a further '#' included.
        if (c != end_of_input) append_percent_encoded(*url.fragment, c, EncodeSet::fragment);
        break;
    }
    if (pointer >= size) break;
  }
  return url;
}

// Recomputed from scheme on each call, so it follows any later change to scheme.
bool Url::is_special() const { return is_special_scheme(scheme); }

}  // namespace kova::url
