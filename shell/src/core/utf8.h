#pragma once
// UTF-8 read as a browser reads it, for the whole shell (the URL parser, the
// glob, request paths): a well-formed sequence is one scalar value; anything
// else is cut at its maximal ill-formed subpart (a valid beginning cut short,
// or one stray byte). Surrogates and overlong forms are ill-formed.
#include <cstddef>
#include <string>
#include <string_view>

namespace kova {

inline constexpr char32_t replacement_character = 0xFFFD;

struct Utf8Sequence {
  char32_t scalar;     // when valid
  std::size_t length;  // in bytes, at least 1
  bool valid;
};

// The first sequence of `bytes`, which must not be empty.
Utf8Sequence first_utf8_sequence(std::string_view bytes);

// Whether `bytes` holds no ill-formed sequence.
bool is_valid_utf8(std::string_view bytes);

// Each maximal ill-formed subpart becomes one U+FFFD.
std::u32string decode_utf8(std::string_view bytes);
// The same, as UTF-8: the bytes with their ill-formed parts repaired.
std::string repair_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t scalar);
std::string encode_utf8(std::u32string_view text);

}  // namespace kova
