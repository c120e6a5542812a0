// The host's collation: byte order, with an ASCII-only case fold.
//
// Bytes compare as unsigned values. The case-insensitive forms fold the
// ASCII letters a-z onto A-Z and nothing else: letters beyond ASCII have
// no single meaning without a code page, so they compare by byte, and
// upper-casing leaves them as they are.
#include <cstdint>
#include <cstring>

#include "host/compare.h"

namespace {

inline uint8_t Upper(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

extern "C" int32_t Orv$isfcompare(const void* a, const void* b, int32_t n) {
  if (n <= 0) return 0;
  int r = std::memcmp(a, b, static_cast<size_t>(n));
  return (r > 0) - (r < 0);
}

extern "C" int32_t Orv$isficompare(const void* a, const void* b, int32_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(a);
  const uint8_t* q = static_cast<const uint8_t*>(b);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t x = Upper(p[i]), y = Upper(q[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Upper(c) for each of the eight bytes of w at once: a byte is a-z when
// its low seven bits plus 0x1F carry into bit 7 (>= 'a'), plus 0x05 do not
// (<= 'z'), and its own bit 7 is clear; those bytes lose bit 5.
inline uint64_t UpperWord(uint64_t w) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t low = w & kLow7;
  const uint64_t at_least_a = low + 0x1F1F1F1F1F1F1F1Full;
  const uint64_t above_z = low + 0x0505050505050505ull;
  const uint64_t lower = at_least_a & ~above_z & ~w & kHigh;
  return w ^ (lower >> 2);
}

}  // namespace

extern "C" void Orv$isftoupper(void* p, int32_t n) {
  // Key values are upper-cased on every build and lookup of a
  // case-insensitive key: eight bytes a step, the tail byte by byte.
  uint8_t* s = static_cast<uint8_t*>(p);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, sizeof w);
    w = UpperWord(w);
    std::memcpy(s + i, &w, sizeof w);
  }
  for (; i < n; ++i) s[i] = Upper(s[i]);
}
