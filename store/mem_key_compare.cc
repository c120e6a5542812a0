/*
 * Orders table keys by their components and builds the byte images that get compared. Append lays
 * the components back to back, BuildImage copies a record's fields into those places, and
 * CompareImages walks the same places until one differs. Component data starts at byte 8 of an
 * image, after the row id at byte 4. The comparer's nocase flag steers both the comparison and the
 * upper-casing of built images.
 */
#include "store/mem_key_compare.h"

#include <cstring>
#include <new>

#include "host/compare.h"
#include "host/records.h"

namespace {

int32_t Sign(int32_t r) {
  return (r > 0) - (r < 0);
}

// Compares a and b bounded by n, stopping at a terminator, with the given
// fixed-string compare for the common part.
template <typename Fixed>
int32_t CompareBounded(const char* a, const char* b, int32_t n, Fixed fixed) {
  // A negative n cast to size_t would become a huge bound, so it ends here as equal.
  if (n <= 0) return 0;
  size_t la = strnlen(a, static_cast<size_t>(n));
  size_t lb = strnlen(b, static_cast<size_t>(n));
  size_t common = la < lb ? la : lb;
  // For "ab" against "abc" with n = 3 the lengths are 2 and 3; the common 2 bytes are equal, so
  // the lengths decide and the result is -1.
  int32_t r = common ? Sign(fixed(a, b, static_cast<int32_t>(common))) : 0;
  if (r != 0) return r;
  return (la > lb) - (la < lb);
}

// One collation, given by its fixed-string compare. Its byte-by-byte
// compare is the same: the case-sensitive collation is byte order, and the
// case-insensitive one compares bytes without regard to letter case.
template <int32_t (*Fixed)(const void*, const void*, int32_t), bool kNoCase>
class CollationCompare final : public MemKeyCompare {
 public:
  int32_t compareFixed(const void* a, const void* b, int32_t n) const override {
    return n > 0 ? Sign(Fixed(a, b, n)) : 0;
  }
  int32_t compareTerminated(const char* a, const char* b, int32_t n) const override {
    return CompareBounded(a, b, n, Fixed);
  }
  int32_t compareBytes(const void* a, const void* b, int32_t n) const override {
    return compareFixed(a, b, n);
  }
  bool nocase() const override { return kNoCase; }
};

const CollationCompare<Orv$isfcompare, false> kCaseSensitive;
const CollationCompare<Orv$isficompare, true> kCaseInsensitive;

}  // namespace

const MemKeyCompare* MemKeyCompare::CaseSensitive() {
  return &kCaseSensitive;
}
const MemKeyCompare* MemKeyCompare::CaseInsensitive() {
  return &kCaseInsensitive;
}

bool MemKeyComponents::Append(uint32_t length, int16_t type, uint32_t field_number,
                              uint32_t descending) {
  auto* c =
      new (std::nothrow) MemKeyComponent(length, running_length_, type, field_number, descending);
  if (c == nullptr) return false;
  // A component the list refuses is still owned here and must be deleted.
  if (!entries_.Add(c)) {
    delete c;
    return false;
  }
  // Advancing only after a successful Add keeps the offsets free of gaps: lengths 4 and 10 get
  // offsets 0 and 4, and the next component starts at 14.
  running_length_ += length;
  return true;
}

int32_t MemCompareComponent(const MemKeyComponent& c, const uint8_t* a, const uint8_t* b,
                            bool nocase) {
  // The shared comparison already yields -1, 0 or 1; normalise anyway so
  // that negating for a descending component is always exact.
  int32_t r = Sign(Orv$CompareField(static_cast<uint8_t>(c.type), a, b, c.length, nocase));
  return c.descending ? -r : r;
}

int32_t MemKeyComponents::CompareImages(const uint8_t* a, const uint8_t* b) const {
  bool nc = comparer_->nocase();
  for (int32_t i = 0; i < Count(); i++) {
    const MemKeyComponent& c = At(i);
    // The row id is left out, so two rows with the same component values compare as equal.
    int32_t r = MemCompareComponent(c, a + 8 + c.offset, b + 8 + c.offset, nc);
    if (r != 0) return r;
  }
  return 0;
}

void MemUpcaseComponent(int16_t type, uint8_t* value, uint32_t length) {
  if (length == 0) return;
  switch (type) {
    case TYPE_STRING:
    case TYPE_CSTRING:
      Orv$isftoupper(value, static_cast<int32_t>(length));
      break;
    case TYPE_PSTRING:
      // A length byte of 97 has the code of 'a' and would turn into 65 if it were upper-cased with
      // the characters.
      if (length > 1) Orv$isftoupper(value + 1, static_cast<int32_t>(length - 1));
      break;
    default:
      break;
  }
}

void MemKeyComponents::NormaliseImage(uint8_t* image) const {
  if (!comparer_->nocase()) return;
  for (int32_t i = 0; i < Count(); i++) {
    const MemKeyComponent& c = At(i);
    MemUpcaseComponent(c.type, image + 8 + c.offset, c.length);
  }
}

void MemKeyComponents::BuildImage(const Drv_KCB* kcb, const uint8_t* record, uint32_t record_len,
                                  int32_t row_id, uint8_t* image) const {
  memcpy(image + 4, &row_id, sizeof row_id);
  const int32_t n = Count();
  for (int32_t i = 0; i < n; i++) {
    const MemKeyComponent& c = At(i);
    uint8_t* dst = image + 8 + c.offset;
    const Drv_FLD* fld = (static_cast<uint32_t>(i) < kcb->ncomponents && kcb->components)
                             ? kcb->components[i].field
                             : nullptr;
    uint32_t len = 0;
    if (fld != nullptr && record != nullptr && fld->offset < record_len) {
      len = fld->size < c.length ? fld->size : c.length;
      // The offset test above keeps this subtraction from wrapping. With a 20-byte record, a field
      // of size 10 at offset 16 and a component of 8, len drops from 8 to 4 and the other 4 bytes
      // are zeroed.
      if (len > record_len - fld->offset) len = record_len - fld->offset;
      memcpy(dst, record + fld->offset, len);
    }
    if (len < c.length) memset(dst + len, 0, c.length - len);
  }
  NormaliseImage(image);
}
