/*
 * Compiles glob patterns into a list of tokens and matches whole subjects against that list. Both
 * sides are first turned into Unicode scalar values, and invalid bytes stay distinct from one
 * another. compile turns each run of stars, each "?", each bracket set and each literal into one
 * token. Set ranges go into a shared ranges_ vector, and each token indexes it by offset and
 * count. matches walks the tokens and the subject together and remembers only the last star to
 * retry from. glob_match compiles and matches in one call.
 */
#include "core/addresses/glob.h"

#include "core/utf8.h"

namespace kova {

std::u32string glob_characters(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Sequence sequence = first_utf8_sequence(text);
    if (sequence.valid) {
      out.push_back(sequence.scalar);
      text.remove_prefix(sequence.length);
    } else {
      // A stray byte 0x80 becomes U+DC80, so two different invalid bytes never compare equal to
      // each other or to a valid scalar.
      out.push_back(0xDC00 + static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
    }
  }
  return out;
}

std::optional<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  const std::u32string p = glob_characters(pattern);
  GlobPattern glob;
  std::size_t i = 0;
  while (i < p.size()) {
    const char32_t c = p[i];
    if (c == U'*') {
      // A run of stars is one star.
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Token::Kind::any_run) {
        glob.tokens_.push_back({Token::Kind::any_run});
      }
      ++i;
    } else if (c == U'?') {
      glob.tokens_.push_back({Token::Kind::any_one});
      ++i;
    } else if (c == U'[') {
      Token token{Token::Kind::set};
      std::size_t j = i + 1;
      // "!" directly after "[" negates the set; a later "!" is an ordinary member.
      if (j < p.size() && p[j] == U'!') {
        token.negated = true;
        ++j;
      }
      token.first_range = static_cast<std::uint32_t>(glob.ranges_.size());
      bool first = true;
      bool closed = false;
      while (j < p.size()) {
        const char32_t low = p[j];
        // A "]" in first position is a member, so "[]a]" holds "]" and "a".
        if (low == U']' && !first) {
          closed = true;
          ++j;
          break;
        }
        first = false;
        // A range needs a third character that is not "]". In "[a-]" the "-" is therefore taken as
        // a literal on the next pass, and the "]" closes the set.
        if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
          const char32_t high = p[j + 2];
          // A reversed range such as "[z-a]" makes the whole pattern fail to compile.
          if (high < low) return std::nullopt;
          glob.ranges_.push_back({low, high});
          j += 3;
        } else {
          glob.ranges_.push_back({low, low});
          ++j;
        }
      }
      // Reaching the end inside a set, as in "[abc", fails compilation rather than treating "[" as
      // a literal.
      if (!closed) return std::nullopt;
      token.range_count = static_cast<std::uint32_t>(glob.ranges_.size()) - token.first_range;
      glob.tokens_.push_back(token);
      i = j;
    } else {
      Token token{Token::Kind::literal};
      token.literal = c;
      glob.tokens_.push_back(token);
      ++i;
    }
  }
  return glob;
}

bool GlobPattern::token_matches(const Token& token, char32_t c) const {
  switch (token.kind) {
    case Token::Kind::literal:
      return token.literal == c;
    case Token::Kind::any_one:
      return true;
    case Token::Kind::set: {
      bool in_set = false;
      for (std::uint32_t r = 0; r < token.range_count && !in_set; ++r) {
        const Range& range = ranges_[token.first_range + r];
        in_set = range.low <= c && c <= range.high;
      }
      // Comparing with negated flips the result for "[!…]" sets.
      return in_set != token.negated;
    }
    case Token::Kind::any_run:
      // Stars are never matched one character at a time; matches handles them by moving its
      // indices.
      break;
  }
  return false;
}

bool GlobPattern::matches(std::string_view subject) const {
  // Every token but "*" consumes exactly one character, so after a "*" the
  // only choice is how many characters it takes; resuming from the most
  // recent "*" is enough (an earlier star can never help more than a later
  // one), which bounds the work by pattern length × subject length.
  const std::u32string s = glob_characters(subject);
  std::size_t t = 0;  // token index
  std::size_t k = 0;  // subject index
  // SIZE_MAX marks that no star has been seen yet, so a mismatch fails at once.
  std::size_t star_token = SIZE_MAX;
  std::size_t star_subject = 0;
  while (k < s.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::any_run) {
      star_token = t++;
      star_subject = k;
    } else if (t < tokens_.size() && token_matches(tokens_[t], s[k])) {
      ++t;
      ++k;
    } else if (star_token != SIZE_MAX) {
      // On a mismatch after a star, the star takes one more subject character and the tokens after
      // it are tried again. Example: "a*c" on "abc": the star first takes nothing, "b" fails
      // against "c", the star takes "b", then "c" matches and t reaches 3.
      t = star_token + 1;
      k = ++star_subject;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::any_run) ++t;
  return t == tokens_.size();
}

bool glob_match(std::string_view pattern, std::string_view subject) {
  const auto glob = GlobPattern::compile(pattern);
  return glob && glob->matches(subject);
}

}  // namespace kova
