// libFuzzer target: the glob matcher, with pattern and subject split from
// the input at the first NUL byte (no NUL: the first half is the pattern).
// The answer is checked against a plain dynamic-programming matcher of the
// same rules, so a wrong answer is a finding as much as a crash is.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/addresses/glob.h"

namespace {

// Reference: does the set starting at p[i] ("[" ... "]") match c? Sets end
// at the first "]" that is not first; ranges "a-b" as in glob.h. Answers the
// index after the set, or 0 when the set is not closed or a range is reversed.
std::size_t reference_set(const std::u32string& p, std::size_t i, char32_t c, bool& matched) {
  std::size_t j = i + 1;
  bool negated = false;
  if (j < p.size() && p[j] == U'!') negated = true, ++j;
  bool in = false;
  bool first = true;
  while (j < p.size()) {
    if (p[j] == U']' && !first) {
      matched = in != negated;
      return j + 1;
    }
    first = false;
    if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
      if (p[j + 2] < p[j]) return 0;
      in = in || (p[j] <= c && c <= p[j + 2]);
      j += 3;
    } else {
      in = in || p[j] == c;
      ++j;
    }
  }
  return 0;
}

// Reference matcher: table[i][k] = pattern from i matches subject from k.
// Answers -1 when the pattern does not compile.
int reference_match(const std::u32string& p, const std::u32string& s) {
  const std::size_t n = p.size(), m = s.size();
  std::vector<std::vector<char>> table(n + 1, std::vector<char>(m + 1, 0));
  table[n][m] = 1;
  // The pattern compiles when every set, read from the start, is closed.
  for (std::size_t i = 0; i < n;) {
    if (p[i] != U'[') {
      ++i;
      continue;
    }
    bool unused = false;
    i = reference_set(p, i, 0, unused);
    if (i == 0) return -1;
  }
  // Rows at positions inside a set are computed too but never read.
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t k = m + 1; k-- > 0;) {
      char result = 0;
      if (p[i] == U'*') {
        result = table[i + 1][k] || (k < m && table[i][k + 1]);
      } else if (k < m) {
        if (p[i] == U'?') {
          result = table[i + 1][k + 1];
        } else if (p[i] == U'[') {
          bool matched = false;
          const std::size_t next = reference_set(p, i, s[k], matched);
          result = matched && table[next][k + 1];
        } else {
          result = p[i] == s[k] && table[i + 1][k + 1];
        }
      }
      table[i][k] = result;
    }
  }
  return table[0][0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\0');
  std::string_view pattern, subject;
  if (split == std::string_view::npos) {
    split = size / 2;
    pattern = input.substr(0, split);
    subject = input.substr(split);
  } else {
    pattern = input.substr(0, split);
    subject = input.substr(split + 1);
  }
  const auto compiled = kova::GlobPattern::compile(pattern);
  const int expected =
      reference_match(kova::glob_characters(pattern), kova::glob_characters(subject));
  if (!compiled) {
    if (expected != -1) __builtin_trap();  // refused a pattern that compiles
    return 0;
  }
  if (expected == -1) __builtin_trap();  // compiled a broken pattern
  if (compiled->matches(subject) != (expected == 1)) __builtin_trap();
  return 0;
}
