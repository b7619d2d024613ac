// Secrets: randomness from the operating system (getrandom) for tokens and
// codes, and the digest under which a token is stored, never the token itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace devservice {

std::string random_hex(std::size_t bytes);                 // 2 × bytes hex digits
std::string random_token(std::string_view prefix);         // prefix + 64 hex digits
std::string random_digits(std::size_t count);              // uniformly drawn decimal digits
bool same_secret(std::string_view a, std::string_view b);  // comparison that does not stop early
std::string digest(std::string_view secret);               // SHA-256 in hex, as tokens are stored

}  // namespace devservice
