#pragma once
// Deterministic test data that is not periodic at any small stride, so a lost,
// doubled or shifted chunk shows up as a mismatch.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quor::clip::test {

inline std::string pattern_bytes(std::size_t n, std::uint32_t seed = 1) {
  std::string out(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x & 0xff);
  }
  return out;
}

// Printable variant: valid UTF-8 text of n bytes.
inline std::string pattern_text(std::size_t n, std::uint32_t seed = 1) {
  std::string out = pattern_bytes(n, seed);
  for (char& c : out) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
  return out;
}

}  // namespace quor::clip::test
