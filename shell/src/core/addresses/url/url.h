#pragma once
// Addresses by the WHATWG URL Standard: the basic URL parser (absolute
// addresses only, no base) and the URL serializer. The shell reads with it
// the kova: addresses the desktop hands over, and passes them on in their
// serialized form. (The addresses a page asks to open are matched as given,
// never parsed: core/addresses/open_address.h.)
//
// Input is UTF-8. Bytes that are not valid UTF-8 are read as U+FFFD, one per
// maximal invalid subsequence, as a browser decodes UTF-8 text; an encoded
// surrogate counts as invalid. The serialization is always ASCII.
//
// The parts, as in mature parsers: the state machine (parser.cpp), hosts
// (host.h), percent-encoding (percent_encoding.h) and the serializer
// (serializer.cpp).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::url {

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

// Nothing when the standard's parser fails on `input`.
std::optional<Url> parse(std::string_view input);

// Parses `input` as an absolute address and answers its serialization, or
// nothing when the standard's parser fails on it.
std::optional<std::string> parse_and_serialize(std::string_view input);

}  // namespace kova::url
