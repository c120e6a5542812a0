// Field access of the program-facing API: values in and out of the record
// buffer by label, by the field's host type.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "host/compare.h"
#include "host/decimal.h"
#include "runtime/core/orv_file.h"
#include "runtime/program/program.h"

namespace orv {
namespace {

// Moves values between host types and the raw bytes of the record buffer, choosing the conversion
// by the field's type code. The public methods look up a label, let FieldAddress turn it and an
// element number into a bounds-checked address, then call a Store or Load helper. A missing field
// or refused value shows as false, empty text or zero, depending on the return type. Decimals pass
// through text in both directions. The integer test is a range check, so it relies on the codes
// from TYPE_BYTE to TYPE_ULONG all being integer types.
bool IsInteger(uint8_t type) {
  return type >= TYPE_BYTE && type <= TYPE_ULONG;
}
bool IsFloat(uint8_t type) {
  // StoreFloat and LoadFloat name three of these types and treat their default branch as
  // TYPE_BFLOAT8, so a type added here needs a branch in both.
  return type == TYPE_SREAL || type == TYPE_REAL || type == TYPE_BFLOAT4 || type == TYPE_BFLOAT8;
}
bool IsDecimal(uint8_t type) {
  return type == TYPE_DECIMAL || type == TYPE_PDECIMAL;
}

// Shortest text of a double that reads back the same.
std::string NumberText(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  if (v == 0) return "0";  // also for a negative zero
  // Whole numbers avoid the exponent form: 1500000 stays "1500000", where the loop below would
  // give "1.5e+06". At 1e17 and above the loop takes over, so 1e20 gives "1e+20".
  if (v == std::trunc(v) && std::fabs(v) < 1e17) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  // Seventeen significant digits restore any finite double, so the loop ends on a text that reads
  // back equal. 0.1 needs one digit; a TYPE_SREAL 0.1 widened to double needs all 17 and gives
  // "0.10000000149011612".
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

bool ParseNumber(std::string_view text, double* out) try {
  // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
  std::string s(text);
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) {
    *out = 0;  // a blank text is zero, as the host's conversion takes it
    return true;
  }
  char* end = nullptr;
  double v = std::strtod(s.c_str() + b, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  // Anything but blanks or tabs after the number refuses the whole text: "12 " is 12, "12x" fails.
  // Without a number, end stays at the start and fails here too. *out is then left untouched.
  if (end == nullptr || *end != '\0') return false;
  *out = v;
  return true;
} catch (const std::bad_alloc&) {
  return false;  // no memory for the text's copy: the value is not taken
}

// A float field's text is read as a float: read as a double first, a few
// decimals would round twice and land one step off (7.038531e-26).
bool ParseSingle(std::string_view text, float* out) try {
  std::string s(text);
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) {
    *out = 0;
    return true;
  }
  char* end = nullptr;
  float v = std::strtof(s.c_str() + b, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (end == nullptr || *end != '\0') return false;
  *out = v;
  return true;
} catch (const std::bad_alloc&) {
  return false;
}

// Integer fields take the value rounded to the nearest integer; a value
// outside the type's range is refused rather than wrapped.
bool StoreInteger(uint8_t type, uint8_t* p, double v) {
  if (!std::isfinite(v)) return false;
  // Rounding comes before the range check, so 255.4 fits a TYPE_BYTE as 255, while 255.5 becomes
  // 256 and is refused. In the default rounding mode a half goes to the even neighbour: 2.5 to 2,
  // 3.5 to 4.
  double r = std::nearbyint(v);
  // The casts below depend on this test, because converting a double outside the target's range to
  // an integer is undefined behaviour.
  auto fits = [r](double lo, double hi) { return r >= lo && r <= hi; };
  switch (type) {
    case TYPE_BYTE: {
      if (!fits(0, 255)) return false;
      uint8_t x = static_cast<uint8_t>(r);
      // Copied as bytes, since a field's offset in the record need not be aligned for its type.
      std::memcpy(p, &x, 1);
      return true;
    }
    case TYPE_SHORT: {
      if (!fits(-32768, 32767)) return false;
      int16_t x = static_cast<int16_t>(r);
      std::memcpy(p, &x, 2);
      return true;
    }
    case TYPE_USHORT: {
      if (!fits(0, 65535)) return false;
      uint16_t x = static_cast<uint16_t>(r);
      std::memcpy(p, &x, 2);
      return true;
    }
    case TYPE_ULONG: {
      if (!fits(0, 4294967295.0)) return false;
      uint32_t x = static_cast<uint32_t>(r);
      std::memcpy(p, &x, 4);
      return true;
    }
    default: {  // DATE, TIME, LONG
      if (!fits(-2147483648.0, 2147483647.0)) return false;
      int32_t x = static_cast<int32_t>(r);
      std::memcpy(p, &x, 4);
      return true;
    }
  }
}

// A double holds every 32-bit integer exactly, so what StoreInteger wrote comes back unchanged.
// The default branch must cover the same types as the default there.
double LoadInteger(uint8_t type, const uint8_t* p) {
  switch (type) {
    case TYPE_BYTE:
      return p[0];
    case TYPE_SHORT: {
      int16_t x;
      std::memcpy(&x, p, 2);
      return x;
    }
    case TYPE_USHORT: {
      uint16_t x;
      std::memcpy(&x, p, 2);
      return x;
    }
    case TYPE_ULONG: {
      uint32_t x;
      std::memcpy(&x, p, 4);
      return x;
    }
    default: {
      int32_t x;
      std::memcpy(&x, p, 4);
      return x;
    }
  }
}

bool StoreFloat(uint8_t type, uint8_t* p, double v) {
  switch (type) {
    case TYPE_SREAL: {
      float x = static_cast<float>(v);
      std::memcpy(p, &x, 4);
      return true;
    }
    case TYPE_REAL:
      std::memcpy(p, &v, 8);
      return true;
    case TYPE_BFLOAT4:
      Orv$bstorefloat4(p, v);
      return true;
    default:
      Orv$bstorefloat(p, v);
      return true;
  }
}

double LoadFloat(uint8_t type, const uint8_t* p) {
  switch (type) {
    case TYPE_SREAL: {
      float x;
      std::memcpy(&x, p, 4);
      return x;
    }
    case TYPE_REAL: {
      double x;
      std::memcpy(&x, p, 8);
      return x;
    }
    case TYPE_BFLOAT4:
      return Orv$bloadfloat4(p);
    default:
      return Orv$bloadfloat(p);
  }
}

// Strings are assigned as the host assigns them: a fixed string is padded
// with blanks or cut; a zero-terminated one keeps room for its terminator;
// a length-byte string holds at most min(size - 1, 255) characters.
void StoreText(uint8_t type, uint8_t* p, uint32_t size, std::string_view v) {
  switch (type) {
    case TYPE_STRING:
    case TYPE_GROUP: {
      // n exceeds neither length, so size - n cannot wrap. "abcd" gets two blanks in a size of 6
      // and becomes "abc" in a size of 3.
      size_t n = std::min<size_t>(v.size(), size);
      std::memcpy(p, v.data(), n);
      std::memset(p + n, ' ', size - n);
      return;
    }
    case TYPE_CSTRING: {
      if (size == 0) return;
      size_t n = std::min<size_t>(v.size(), size - 1);
      std::memcpy(p, v.data(), n);
      std::memset(p + n, 0, size - n);
      return;
    }
    default: {  // TYPE_PSTRING
      if (size == 0) return;
      // The count has to fit the single byte p[0], so a size of 300 still holds 255 characters.
      size_t n = std::min<size_t>({v.size(), size_t{size} - 1, size_t{255}});
      p[0] = static_cast<uint8_t>(n);
      std::memcpy(p + 1, v.data(), n);
      std::memset(p + 1 + n, 0, size - 1 - n);
      return;
    }
  }
}

// Trailing blanks of a TYPE_STRING count as padding and are dropped, even if the program stored
// them. A group takes the default branch and comes back at full size.
std::string LoadText(uint8_t type, const uint8_t* p, uint32_t size) {
  const char* c = reinterpret_cast<const char*>(p);
  switch (type) {
    case TYPE_STRING: {
      size_t n = size;
      while (n > 0 && c[n - 1] == ' ') --n;
      return std::string(c, n);
    }
    case TYPE_CSTRING:
      // strnlen stops at the field's end, so a field without a terminator does not run into its
      // neighbour.
      return std::string(c, strnlen(c, size));
    case TYPE_PSTRING: {
      if (size == 0) return "";
      // The stored count is capped by the field's room: a count of 200 in a size of 10 reads 9
      // characters.
      size_t n = std::min<size_t>(p[0], size - 1);
      return std::string(c + 1, n);
    }
    default:
      return std::string(c, size);
  }
}

}  // namespace

uint8_t* File::FieldAddress(std::string_view label, uint32_t* size, uint32_t element) {
  const FieldPlace* f = impl_->FindField(label);
  if (f == nullptr || element >= f->elements) {
    if (size) *size = 0;
    return nullptr;
  }
  // A group's element size is the size of one element of the group.
  uint64_t at = uint64_t{f->offset} + uint64_t{element} * f->element_size;
  // The 64-bit sum keeps a large element number from wrapping past this check. Offset 10 and
  // element 2 of size 4 give 18, so the record needs at least 22 bytes.
  if (at + f->element_size > impl_->record.size()) {
    if (size) *size = 0;
    return nullptr;
  }
  if (size) *size = f->element_size;
  return impl_->record.data() + at;
}

bool File::SetField(std::string_view label, std::string_view value, uint32_t element) {
  const FieldPlace* f = impl_->FindField(label);
  uint32_t size = 0;
  uint8_t* p = FieldAddress(label, &size, element);
  // Covers an unknown label too, for which f is null; f may be dereferenced only after this test.
  if (p == nullptr) return false;
  if (IsDecimal(f->type)) {
    return Orv$DecFromText(f->type, p, size, f->places, value.data(),
                           static_cast<int32_t>(value.size())) == DEC_OK;
  }
  // Must precede the IsFloat test, which also matches TYPE_SREAL and would read the text as a
  // double.
  if (f->type == TYPE_SREAL) {
    float v;
    if (!ParseSingle(value, &v)) return false;
    std::memcpy(p, &v, 4);
    return true;
  }
  if (IsInteger(f->type) || IsFloat(f->type)) {
    double v;
    if (!ParseNumber(value, &v)) return false;
    return IsInteger(f->type) ? StoreInteger(f->type, p, v) : StoreFloat(f->type, p, v);
  }
  StoreText(f->type, p, size, value);
  return true;
}

bool File::SetField(std::string_view label, double value, uint32_t element) {
  const FieldPlace* f = impl_->FindField(label);
  uint32_t size = 0;
  uint8_t* p = FieldAddress(label, &size, element);
  if (p == nullptr) return false;
  if (IsInteger(f->type)) return StoreInteger(f->type, p, value);
  if (IsFloat(f->type)) return StoreFloat(f->type, p, value);
  if (IsDecimal(f->type)) {
    if (!std::isfinite(value)) return false;
    char buf[64];
    // Rounds to the field's own decimals: with places 2, 3.14159 is handed over as "3.14".
    std::snprintf(buf, sizeof buf, "%.*f", f->places, value);
    return Orv$DecFromText(f->type, p, size, f->places, buf, -1) == DEC_OK;
  }
  try {
    StoreText(f->type, p, size, NumberText(value));
  } catch (const std::bad_alloc&) {
    return false;  // the field is as it was
  }
  return true;
}

std::string File::Field(std::string_view label, uint32_t element) const {
  // FieldAddress is not const because it gives out a writable pointer; here it is just read
  // through.
  File* self = const_cast<File*>(this);
  const FieldPlace* f = impl_->FindField(label);
  uint32_t size = 0;
  const uint8_t* p = self->FieldAddress(label, &size, element);
  if (p == nullptr) return "";
  if (IsInteger(f->type)) return NumberText(LoadInteger(f->type, p));
  if (IsFloat(f->type)) return NumberText(LoadFloat(f->type, p));
  if (IsDecimal(f->type)) {
    char buf[128];
    int32_t n = Orv$DecToText(f->type, p, size, f->places, buf, sizeof buf);
    return n < static_cast<int32_t>(sizeof buf) ? std::string(buf) : std::string();
  }
  return LoadText(f->type, p, size);
}

double File::FieldAsNumber(std::string_view label, uint32_t element) const {
  File* self = const_cast<File*>(this);
  const FieldPlace* f = impl_->FindField(label);
  uint32_t size = 0;
  const uint8_t* p = self->FieldAddress(label, &size, element);
  if (p == nullptr) return 0;
  if (IsInteger(f->type)) return LoadInteger(f->type, p);
  if (IsFloat(f->type)) return LoadFloat(f->type, p);
  double v = 0;
  // Decimals and strings are parsed from their text: "12.50" gives 12.5. Text that is no number
  // gives 0, the same as a missing field.
  if (!ParseNumber(Field(label, element), &v)) return 0;
  return v;
}

bool File::SetMemo(std::string_view label, std::string_view text) {
  FileMemo* m = MemoAt(label);
  if (m == nullptr || m->buffer == nullptr || (m->attributes & MEMO_BLOB)) return false;
  // Text longer than the memo is cut, and the call still returns true.
  size_t n = std::min<size_t>(text.size(), m->size);
  std::memcpy(m->buffer, text.data(), n);
  // A text memo is blank filled; a binary one zero filled.
  std::memset(m->buffer + n, (m->attributes & MEMO_BINARY) ? 0 : ' ', m->size - n);
  return true;
}

std::string File::Memo(std::string_view label) const {
  FileMemo* m = const_cast<File*>(this)->MemoAt(label);
  if (m == nullptr || m->buffer == nullptr || (m->attributes & MEMO_BLOB)) return "";
  size_t n = m->size;
  // Must match the fill byte of SetMemo. Trailing fill bytes the program stored itself are lost as
  // well: a text memo set to "ab  " comes back as "ab".
  char fill = (m->attributes & MEMO_BINARY) ? '\0' : ' ';
  while (n > 0 && m->buffer[n - 1] == fill) --n;
  return std::string(m->buffer, n);
}

}  // namespace orv
