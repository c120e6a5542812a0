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

}  // namespace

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

extern "C" void Orv$isftoupper(void* p, int32_t n) {
  uint8_t* s = static_cast<uint8_t*>(p);
  for (int32_t i = 0; i < n; ++i) s[i] = Upper(s[i]);
}
