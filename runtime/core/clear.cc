// CLEAR of a record by its type description, and CLEAR of a string.
//
// The record is walked in description order. Fields that take space are
// laid out one after the other at each level, so a field that starts
// below the end of what was cleared before it lies over another field and
// is skipped: the bytes it shares are cleared once, by the type of the
// field that owns them. An array of groups is cleared in its first
// element (where the members are described) and that element is copied
// over the others.

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>

#include "host/clear.h"
#include "host/compare.h"
#include "host/records.h"
#include "host/result_codes.h"
#include "host/typedesc.h"

namespace {

template <typename T>
void FillNumber(uint8_t* p, uint64_t size, int32_t v) {
  T value = 0;
  if (v < 0) value = std::numeric_limits<T>::lowest();
  if (v > 0) value = std::numeric_limits<T>::max();
  for (uint64_t at = 0; at + sizeof(T) <= size; at += sizeof(T)) memcpy(p + at, &value, sizeof(T));
}

// One element of a decimal: zero, or every digit 9 with the sign of v.
void FillDecimal(uint8_t type, uint8_t* p, uint32_t n, int32_t v) {
  if (n == 0) return;
  if (v == 0) {
    memset(p, 0, n);
    return;
  }
  memset(p, 0x99, n);
  const uint8_t sign = v < 0 ? 0xD : (type == TYPE_DECIMAL ? 0x0 : 0xC);
  if (type == TYPE_DECIMAL) {
    p[0] = static_cast<uint8_t>((sign << 4) | 0x9);
  } else {
    p[n - 1] = static_cast<uint8_t>(0x90 | sign);
  }
}

void FillHostFloat(uint8_t type, uint8_t* p, uint64_t size, int32_t v) {
  const double value = v < 0 ? -DBL_MAX : (v > 0 ? DBL_MAX : 0.0);
  const uint64_t width = type == TYPE_BFLOAT4 ? 4 : 8;
  for (uint64_t at = 0; at + width <= size; at += width) {
    if (type == TYPE_BFLOAT4) {
      Orv$bstorefloat4(p + at, value);
    } else {
      Orv$bstorefloat(p + at, value);
    }
  }
}

// Clears one field that takes space: size bytes of elements of elem bytes.
void ClearField(const FieldDesc* fd, uint8_t* p, uint64_t size, int32_t v) {
  const uint64_t elem = fd->element_size ? fd->element_size : size;
  switch (fd->type) {
    case TYPE_BYTE:
      FillNumber<uint8_t>(p, size, v);
      break;
    case TYPE_SHORT:
      FillNumber<int16_t>(p, size, v);
      break;
    case TYPE_USHORT:
      FillNumber<uint16_t>(p, size, v);
      break;
    case TYPE_DATE:
    case TYPE_TIME:
    case TYPE_LONG:
      FillNumber<int32_t>(p, size, v);
      break;
    case TYPE_ULONG:
      FillNumber<uint32_t>(p, size, v);
      break;
    case TYPE_SREAL:
      FillNumber<float>(p, size, v);
      break;
    case TYPE_REAL:
      FillNumber<double>(p, size, v);
      break;
    case TYPE_BFLOAT4:
    case TYPE_BFLOAT8:
      FillHostFloat(fd->type, p, size, v);
      break;
    case TYPE_DECIMAL:
    case TYPE_PDECIMAL:
      for (uint64_t at = 0; elem > 0 && at + elem <= size; at += elem) {
        FillDecimal(fd->type, p + at, static_cast<uint32_t>(elem), v);
      }
      break;
    case TYPE_STRING:
      memset(p, v == 0 ? ' ' : (v < 0 ? 0x00 : 0xFF), size);
      break;
    case TYPE_CSTRING:
      if (v > 0) {
        memset(p, 0xFF, size);
        for (uint64_t at = elem; elem > 0 && at <= size; at += elem) p[at - 1] = 0;
      } else {
        memset(p, 0, size);
      }
      break;
    case TYPE_PSTRING:
      if (v > 0) {
        memset(p, 0xFF, size);
        for (uint64_t at = 0; elem > 0 && at + elem <= size; at += elem) {
          p[at] = static_cast<uint8_t>(elem - 1 > 255 ? 255 : elem - 1);
        }
      } else {
        memset(p, 0, size);
      }
      break;
    default:
      // A type the host gives no value to: its bytes become zero.
      memset(p, 0, size);
      break;
  }
}

struct Walk {
  const ClassDesc* cd;
  uint8_t* rec;
  uint64_t len;
  int32_t v;
};

// Clears fields first .. end-1 of one level, starting where the level
// starts (*mark); returns with *mark at the end of what was cleared.
void ClearLevel(const Walk& w, uint32_t first, uint32_t end, uint64_t* mark) {
  uint32_t n = first;
  while (n < end) {
    const FieldDesc* fd = w.cd->Field(n);
    if (fd == nullptr) return;
    const uint64_t offset = fd->offset;
    const uint64_t size = w.cd->FieldSize(n);
    const bool over = offset < *mark;
    const bool inside = offset + size <= w.len;
    if (fd->type == TYPE_GROUP) {
      const uint32_t next = n + 1 + fd->members;
      if (!over && inside) {
        uint64_t inner = offset;
        ClearLevel(w, n + 1, next < end ? next : end, &inner);
        const uint64_t elem = fd->element_size;
        for (uint64_t at = offset + elem; elem > 0 && at + elem <= offset + size; at += elem) {
          memcpy(w.rec + at, w.rec + offset, elem);
        }
        *mark = offset + size;
      }
      n = next;
      continue;
    }
    if (!over && inside) {
      ClearField(fd, w.rec + offset, size, w.v);
      *mark = offset + size;
    }
    ++n;
  }
}

}  // namespace

extern "C" int32_t Orv$CLEAR(void* rec, const uint8_t* desc, int32_t v) {
  if (rec == nullptr || desc == nullptr) return 0;
  ClassDesc cd(desc);
  if (!cd.Valid()) return cd.OutOfMemory() ? ERR_NO_MEMORY : 0;
  Walk w{&cd, static_cast<uint8_t*>(rec), cd.RecordLength(), v};
  uint64_t mark = 0;
  ClearLevel(w, 1, cd.NFields() + 1, &mark);
  return 0;
}

extern "C" void Orv$storestr(void* dest, int32_t size, const char* src, int32_t v) {
  if (dest == nullptr || size <= 0) return;
  uint8_t* d = static_cast<uint8_t*>(dest);
  size_t n = 0;
  if (src != nullptr) {
    n = strnlen(src, static_cast<size_t>(size));
    memcpy(d, src, n);
  }
  memset(d + n, v == 0 ? ' ' : (v < 0 ? 0x00 : 0xFF), static_cast<size_t>(size) - n);
}
