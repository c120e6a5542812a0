// Orv$CompareField: the one comparison of field values by host type that
// the queues and the driver's key comparer share.
//
// Every value is read inside its size: a zero-terminated string may fill
// its field with no terminator, a length byte is bounded by the field, and
// a number field smaller than its type compares its bytes. Floating values
// compare in a total order: a NaN is above every number and equal to any
// other NaN, so sorting and binary searches stay consistent.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/compare.h"
#include "host/records.h"
#include "runtime/core/decimal_value.h"

namespace {

template <typename T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
int32_t Three(T a, T b) {
  return (a > b) - (a < b);
}

int32_t CompareReal(double a, double b) {
  bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) return Three(na, nb);
  return Three(a, b);
}

int32_t CompareBytes(const void* a, const void* b, uint32_t n, bool nocase) {
  if (n == 0) return 0;
  int32_t len = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  int32_t r = nocase ? Orv$isficompare(a, b, len) : Orv$isfcompare(a, b, len);
  if (r == 0 && n > INT32_MAX) {
    const uint8_t* p = static_cast<const uint8_t*>(a) + len;
    const uint8_t* q = static_cast<const uint8_t*>(b) + len;
    return CompareBytes(p, q, n - INT32_MAX, nocase);
  }
  return r;
}

// A zero-terminated string inside its field: the text ends at the first
// zero byte or at the end of the field, whichever comes first.
int32_t CompareTerminated(const char* a, const char* b, uint32_t size, bool nocase) {
  size_t la = strnlen(a, size), lb = strnlen(b, size);
  size_t n = la < lb ? la : lb;
  int32_t r = CompareBytes(a, b, static_cast<uint32_t>(n), nocase);
  if (r != 0) return r;
  return Three(la, lb);
}

}  // namespace

extern "C" int32_t Orv$CompareField(uint8_t type, const void* a, const void* b, uint32_t size,
                                    int32_t nocase) {
  bool ci = nocase != 0;
  switch (type) {
    case TYPE_CSTRING:
      return CompareTerminated(static_cast<const char*>(a), static_cast<const char*>(b), size, ci);
    case TYPE_PSTRING: {
      if (size == 0) return 0;
      const uint8_t* p = static_cast<const uint8_t*>(a);
      const uint8_t* q = static_cast<const uint8_t*>(b);
      uint32_t la = p[0] < size - 1 ? p[0] : size - 1;
      uint32_t lb = q[0] < size - 1 ? q[0] : size - 1;
      int32_t r = CompareBytes(p + 1, q + 1, la < lb ? la : lb, ci);
      if (r != 0) return r;
      return Three(la, lb);
    }
    case TYPE_STRING:
      return CompareBytes(a, b, size, ci);
    default:
      break;
  }
  // Numbers: a field too small for its type compares its bytes instead of
  // reading beyond them.
  switch (type) {
    case TYPE_BYTE:
      if (size >= 1) return Three(Load<uint8_t>(a), Load<uint8_t>(b));
      break;
    case TYPE_SHORT:
      if (size >= 2) return Three(Load<int16_t>(a), Load<int16_t>(b));
      break;
    case TYPE_USHORT:
      if (size >= 2) return Three(Load<uint16_t>(a), Load<uint16_t>(b));
      break;
    case TYPE_DATE:
    case TYPE_TIME:
    case TYPE_LONG:
      if (size >= 4) return Three(Load<int32_t>(a), Load<int32_t>(b));
      break;
    case TYPE_ULONG:
      if (size >= 4) return Three(Load<uint32_t>(a), Load<uint32_t>(b));
      break;
    case TYPE_SREAL:
      if (size >= 4) return CompareReal(Load<float>(a), Load<float>(b));
      break;
    case TYPE_REAL:
      if (size >= 8) return CompareReal(Load<double>(a), Load<double>(b));
      break;
    case TYPE_BFLOAT4:
      if (size >= 4) return CompareReal(Orv$bloadfloat4(a), Orv$bloadfloat4(b));
      break;
    case TYPE_BFLOAT8:
      if (size >= 8) return CompareReal(Orv$bloadfloat(a), Orv$bloadfloat(b));
      break;
    case TYPE_DECIMAL:
    case TYPE_PDECIMAL:
      return orv_decimal::ComparePacked(type, a, b, size);
    default:
      break;
  }
  return CompareBytes(a, b, size, ci);
}
