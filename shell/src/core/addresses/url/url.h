#pragma once
// Addresses by the WHATWG URL Standard: the basic URL parser (absolute
// addresses only, no base) and the URL serializer. Used wherever the shell
// must read an address the way a browser does: kova: addresses handed over
// by the desktop, and the checks on addresses the page asks to open.
//
// Input is UTF-8. Bytes that are not valid UTF-8 are read as U+FFFD, one per
// maximal invalid subsequence, as a browser decodes UTF-8 text; an encoded
// surrogate counts as invalid. The serialization is always ASCII.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::url {

// Parses `input` as an absolute address and answers its serialization, or
// nothing when the standard's parser fails on it.
std::optional<std::string> parse_and_serialize(std::string_view input);

// A parsed address, each component already in its serialized form.
struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  // The serialized host: a domain, an IPv4 address in dotted decimal, an IPv6
  // address in brackets, an opaque host, or empty ("file:///x", "foo://").
  // Absent for addresses without an authority ("mailto:x", "foo:/x").
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // absent also when it is the scheme's default
  // The path: an opaque path ("mailto:a@b" has "a@b") or a list of segments.
  bool has_opaque_path = false;
  std::string opaque_path;
  std::vector<std::string> path;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // http, https, ws, wss, ftp and file.
  bool is_special() const;
  std::string serialize(bool exclude_fragment = false) const;
  // "/a/b" for a list path, the opaque path as is.
  std::string serialize_path() const;
};

std::optional<Url> parse(std::string_view input);

// The standard's percent-encode sets. Each holds the C0 controls and every
// code point above U+007E, and besides:
//   fragment       space " < > `
//   query          space " # < >
//   special_query  the query set and '
//   path           the query set and ? ` { }
//   userinfo       the path set and / : ; = @ [ \ ] ^ |
//   component      the userinfo set and $ % & + ,
//   form           the component set and ! ' ( ) ~
enum class EncodeSet : std::uint8_t {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form,  // application/x-www-form-urlencoded, without its "+" for a space
};

// UTF-8 percent-encodes `text` (invalid UTF-8 read as U+FFFD) with `set`.
std::string percent_encode(std::string_view text, EncodeSet set);
// Replaces each "%" followed by two hex digits with its byte; a "%" that is
// not followed by two hex digits stays. The result may be invalid UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace kova::url
