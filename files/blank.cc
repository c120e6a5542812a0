// Blank and date-time pair tests.
#include "files/blank.h"

#include <cstring>

#include "host/compare.h"
#include "host/dcheck.h"

namespace {

// Judges from the raw record bytes whether a field or a whole key is blank, and recognises a
// date-time pair from the field descriptors alone. mem_key_is_blank puts its components through
// mem_is_blank, which picks a byte scan or a decoded floating comparison by type.
bool AllBytes(const uint8_t* p, uint32_t n, uint8_t b) {
  for (uint32_t i = 0; i < n; ++i) {
    if (p[i] != b) return false;
  }
  return true;
}

// Every element of width w equals 0.0 as read by load.
template <typename Load>
bool AllZero(const uint8_t* p, uint32_t size, uint32_t w, Load load) {
  // A trailing partial element is not read: size 10 with w 4 tests offsets 0 and 4 only.
  for (uint32_t at = 0; at + w <= size; at += w) {
    if (load(p + at) != 0.0) return false;
  }
  return true;
}

}  // namespace

bool mem_is_blank(const Drv_FCB* fcb, const Drv_FLD* field) {
  if (!fcb->record) return true;
  // Widened to 64 bits so that a large offset plus size cannot wrap and pass.
  DCHECK(uint64_t{field->offset} + field->size <= fcb->record_len);
  const uint8_t* p = fcb->record + field->offset;
  const uint32_t n = field->size;
  switch (field->type) {
    case TYPE_BYTE:
    case TYPE_SHORT:
    case TYPE_USHORT:
    case TYPE_DATE:
    case TYPE_TIME:
    case TYPE_LONG:
    case TYPE_ULONG:
    case TYPE_DECIMAL:
    case TYPE_PDECIMAL:
      return AllBytes(p, n, 0);
    case TYPE_SREAL:
      return AllZero(p, n, 4, [](const uint8_t* q) {
        float f;
        // Copied bytewise, since the field may not be aligned for a float.
        memcpy(&f, q, sizeof f);
        return static_cast<double>(f);
      });
    case TYPE_REAL:
      return AllZero(p, n, 8, [](const uint8_t* q) {
        double d;
        memcpy(&d, q, sizeof d);
        return d;
      });
    case TYPE_BFLOAT4:
      return AllZero(p, n, 4, [](const uint8_t* q) { return Orv$bloadfloat4(q); });
    case TYPE_BFLOAT8:
      return AllZero(p, n, 8, [](const uint8_t* q) { return Orv$bloadfloat(q); });
    case TYPE_STRING:
    case TYPE_GROUP:
      return AllBytes(p, n, ' ');
    case TYPE_CSTRING:
    case TYPE_PSTRING:
      return n == 0 || p[0] == 0;
    default:
      return true;
  }
}

bool mem_key_is_blank(const Drv_KCB* key) {
  for (uint32_t i = 0; i < key->ncomponents; ++i) {
    const Drv_FLD* f = key->components[i].field;
    // A component without a field is skipped and so counts as blank.
    if (f && !mem_is_blank(key->file, f)) return false;
  }
  return true;
}

bool mem_is_datetime_pair(const Drv_FCB* fcb, uint32_t n) {
  // With 10 fields, n = 6 passes and n = 7 fails; the 64-bit sum cannot wrap.
  if (uint64_t{n} + 4 > fcb->nfields) return false;
  const Drv_FLD* f = fcb->fields + n;
  // over_target counts from 1: for n = 4 the group must name field 5.
  return f[0].type == TYPE_STRING && f[0].size == 8 && f[0].over == 0 && f[1].type == TYPE_GROUP &&
         f[1].size == 8 && f[1].over_target == n + 1 && f[2].type == TYPE_DATE &&
         f[3].type == TYPE_TIME;
}
