// The host's own floating formats, types 13 and 14: Microsoft Binary
// Format single (4 bytes) and double (8 bytes), stored little-endian.
//
//   single: bytes 0-2 mantissa (byte 2 bit 7 is the sign), byte 3 exponent
//   double: bytes 0-6 mantissa (byte 6 bit 7 is the sign), byte 7 exponent
//
// Exponent 0 is the value zero whatever the other bytes hold. Otherwise
// value = (1 + m / 2^k) * 2^(e - 129), k = 23 (single) or 55 (double):
// the mantissa has a hidden leading 1 and the exponent is biased by 128
// with the binary point before the hidden bit. There is no infinity, NaN
// or subnormal. See docs/numbers.md for how stores round and saturate.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/compare.h"

namespace {

// Decomposes a finite non-zero magnitude into an MBF exponent and a
// mantissa of `bits` significant bits (hidden bit included), rounded to
// nearest, ties to even. Returns false when the value is below the
// smallest MBF magnitude (stores zero).
bool Decompose(double v, int bits, int* exponent, uint64_t* mantissa) {
  int x;
  double f = std::frexp(v, &x);  // v = f * 2^x, 0.5 <= f < 1
  double scaled = std::ldexp(f, bits);
  uint64_t m = static_cast<uint64_t>(std::nearbyint(scaled));
  if (m >> bits) {  // rounding carried into a new bit
    m >>= 1;
    ++x;
  }
  int e = x + 128;
  if (e < 1) return false;
  if (e > 255) {  // beyond the format: the largest magnitude
    e = 255;
    m = (uint64_t{1} << bits) - 1;
  }
  *exponent = e;
  *mantissa = m;
  return true;
}

}  // namespace

extern "C" double Orv$bloadfloat4(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  if (b[3] == 0) return 0.0;
  uint32_t m = uint32_t{b[2] & 0x7Fu} << 16 | uint32_t{b[1]} << 8 | b[0];
  double v = std::ldexp(static_cast<double>(m | 0x800000u), b[3] - 129 - 23);
  return (b[2] & 0x80) ? -v : v;
}

extern "C" double Orv$bloadfloat(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  if (b[7] == 0) return 0.0;
  uint64_t m = uint64_t{b[6] & 0x7Fu} << 48;
  for (int i = 5; i >= 0; --i) m |= uint64_t{b[i]} << (8 * i);
  double v = std::ldexp(static_cast<double>(m | uint64_t{1} << 55), b[7] - 129 - 55);
  return (b[6] & 0x80) ? -v : v;
}

extern "C" void Orv$bstorefloat4(void* p, double v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  std::memset(b, 0, 4);
  if (v == 0.0 || std::isnan(v)) return;
  bool neg = std::signbit(v);
  double mag = std::isinf(v) ? 1e300 : std::fabs(v);
  int e;
  uint64_t m;
  if (!Decompose(mag, 24, &e, &m)) return;
  b[0] = static_cast<uint8_t>(m);
  b[1] = static_cast<uint8_t>(m >> 8);
  b[2] = static_cast<uint8_t>((m >> 16) & 0x7F) | (neg ? 0x80 : 0);
  b[3] = static_cast<uint8_t>(e);
}

extern "C" void Orv$bstorefloat(void* p, double v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  std::memset(b, 0, 8);
  if (v == 0.0 || std::isnan(v)) return;
  bool neg = std::signbit(v);
  double mag = std::isinf(v) ? 1e300 : std::fabs(v);
  int e;
  uint64_t m;
  if (!Decompose(mag, 56, &e, &m)) return;
  for (int i = 0; i < 6; ++i) b[i] = static_cast<uint8_t>(m >> (8 * i));
  b[6] = static_cast<uint8_t>((m >> 48) & 0x7F) | (neg ? 0x80 : 0);
  b[7] = static_cast<uint8_t>(e);
}
