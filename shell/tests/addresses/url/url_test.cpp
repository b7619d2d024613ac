// What the differential corpus (url_corpus_test.cpp) cannot say: bytes that are not
// UTF-8, the parsed components, and the encode sets the parser itself never
// uses.
#include "core/addresses/url/url.h"

#include <gtest/gtest.h>

#include <string>

#include "core/addresses/url/percent_encoding.h"

namespace kova::url {
namespace {

struct Utf8Case {
  const char* name;
  std::string input;
  std::optional<std::string> href;
};

const Utf8Case utf8_cases[] = {
    {"a stray continuation byte is one U+FFFD", "http://a/\x80", "http://a/%EF%BF%BD"},
    {"a truncated sequence is one U+FFFD", "http://a/\xE2\x82?x", "http://a/%EF%BF%BD?x"},
    {"an encoded surrogate is three U+FFFD", "foo:\xED\xA0\x80", "foo:%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
    {"an overlong slash is no slash", "http://a/b\xC0\xAF..", "http://a/b%EF%BF%BD%EF%BF%BD.."},
    {"a byte beyond U+10FFFF", "http://a/#\xF4\x90\x80\x80",
     "http://a/#%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
    {"valid text next to invalid", "http://a/?\xFF\xC3\xA9", "http://a/?%EF%BF%BD%C3%A9"},
    {"U+FFFD is no valid host", "http://a\xFF/", std::nullopt},
    {"an opaque host encodes it", "foo://a\xFF/", "foo://a%EF%BF%BD/"},
    {"a percent-encoded invalid host byte is refused too", "http://a%FF/", std::nullopt},
    {"a NUL byte inside the path", std::string("foo:/a\0b", 8), "foo:/a%00b"},
};

TEST(UrlInvalidUtf8, ReadsAsReplacementCharacters) {
  for (const auto& c : utf8_cases) {
    EXPECT_EQ(parse_and_serialize(c.input), c.href) << c.name;
  }
}

TEST(UrlComponents, SpecialAddressWithEveryPart) {
  const auto url = parse(" HTTPS://Us%65r:p@ss@[0:0::1]:8443/a/./b/../c?q=%7e'#frag ");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "Us%65r");
  EXPECT_EQ(url->password, "p%40ss");
  EXPECT_EQ(url->host, "[::1]");
  EXPECT_EQ(url->port, 8443);
  EXPECT_FALSE(url->has_opaque_path);
  EXPECT_EQ(url->path, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(url->query, "q=%7e%27");
  EXPECT_EQ(url->fragment, "frag");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->serialize(true), "https://Us%65r:p%40ss@[::1]:8443/a/c?q=%7e%27");
  EXPECT_EQ(url->serialize_path(), "/a/c");
}

TEST(UrlComponents, DefaultPortAndEmptyPartsAreTold) {
  const auto url = parse("wss://h:443?#");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->port, std::nullopt);
  EXPECT_EQ(url->path, std::vector<std::string>{""});
  EXPECT_EQ(url->query, "");
  EXPECT_EQ(url->fragment, "");
}

TEST(UrlComponents, KovaCallbackKeepsItsOpaqueHostAndQuery) {
  const auto url = parse("kova://Auth/callback?token=a+b%2Fc&x=1 2");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "kova");
  EXPECT_EQ(url->host, "Auth");  // not lower-cased: the host of a non-special address is opaque
  EXPECT_EQ(url->port, std::nullopt);
  EXPECT_EQ(url->path, std::vector<std::string>{"callback"});
  EXPECT_EQ(url->query, "token=a+b%2Fc&x=1%202");
  EXPECT_EQ(url->fragment, std::nullopt);
  EXPECT_FALSE(url->is_special());
}

TEST(UrlComponents, HostAbsentEmptyAndOpaquePath) {
  const auto mail = parse("mailto:a b@c?s");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->host, std::nullopt);
  EXPECT_TRUE(mail->has_opaque_path);
  EXPECT_EQ(mail->opaque_path, "a b@c");
  EXPECT_TRUE(mail->path.empty());

  const auto file = parse("file://localhost/C|/x");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->host, "");
  EXPECT_EQ(file->path, (std::vector<std::string>{"C:", "x"}));

  const auto no_authority = parse("foo:/x");
  ASSERT_TRUE(no_authority);
  EXPECT_EQ(no_authority->host, std::nullopt);
  EXPECT_FALSE(no_authority->has_opaque_path);
}

// Every printable ASCII character and what each set encodes of it.
TEST(UrlPercentEncode, EachSetEncodesItsCharacters) {
  const std::string printable = " !\"#$%&'()*+,-./0123456789:;<=>?@ABCXYZ[\\]^_`abcxyz{|}~";
  const struct {
    EncodeSet set;
    const char* encoded;
  } sets[] = {
      {EncodeSet::c0_control, ""},
      {EncodeSet::fragment, " \"<>`"},
      {EncodeSet::query, " \"#<>"},
      {EncodeSet::special_query, " \"#'<>"},
      {EncodeSet::path, " \"#<>?`{}"},
      {EncodeSet::userinfo, " \"#/:;<=>?@[\\]^`{|}"},
      {EncodeSet::component, " \"#$%&+,/:;<=>?@[\\]^`{|}"},
      {EncodeSet::form, " !\"#$%&'()+,/:;<=>?@[\\]^`{|}~"},
  };
  for (const auto& s : sets) {
    std::string encoded;
    for (char c : printable) {
      if (percent_encode(std::string(1, c), s.set) != std::string(1, c)) encoded += c;
    }
    EXPECT_EQ(encoded, s.encoded) << "set " << static_cast<int>(s.set);
    EXPECT_EQ(percent_encode("\x7F\x1F\xC3\xA9", s.set), "%7F%1F%C3%A9");
  }
  EXPECT_EQ(percent_encode("a b", EncodeSet::form), "a%20b");
}

TEST(UrlPercentDecode, DecodesOnlyWholeEscapes) {
  EXPECT_EQ(percent_decode("%41%7a%2F"), "Az/");
  EXPECT_EQ(percent_decode("%%4%zz%4"), "%%4%zz%4");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%C3%A9%FF"), "\xC3\xA9\xFF");
}

}  // namespace
}  // namespace kova::url
