// String helpers of the host: heap copies, type names and DynStr.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/strings.h"
#include "runtime/core/text.h"

// Resolves all three length word forms first, so a counted text with len -2 and bytes 3, 'a', 'b',
// 'c' yields the four bytes "abc" plus zero. The result comes from malloc, and is null when that
// fails.
char* drv_MakeCSTRING(const char* p, int32_t len) {
  orv_core::TextView v = orv_core::ViewLengthWord(p, len);
  char* out = static_cast<char*>(std::malloc(v.len + 1));
  if (out == nullptr) return nullptr;
  if (v.len > 0) std::memcpy(out, v.ptr, v.len);
  out[v.len] = '\0';
  return out;
}

const char* drv_GetTypeName(int32_t type) {
  // Indexed by the host's field type code.
  static const char* const kNames[] = {
      "UNKNOWN", "BYTE",      "SHORT",   "USHORT",   "DATE",    "TIME",    "LONG",    "ULONG",
      "SREAL",   "REAL",      "DECIMAL", "PDECIMAL", "INT64",   "BFLOAT4", "BFLOAT8", "UINT64",
      "ANY",     "REFERENCE", "STRING",  "CSTRING",  "PSTRING", "ASTRING", "GROUP",
  };
  if (type < 1 || type >= static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]))) {
    return "UNKNOWN";
  }
  return kNames[type];
}

DynStr::DynStr() : ptr_(nullptr), len_(0), cap_(0) {}

DynStr::DynStr(const char* p, int32_t len) : DynStr() {
  Assign(p, len);
}

DynStr::DynStr(const char* z) : DynStr() {
  Append(z);
}

DynStr::~DynStr() {
  std::free(ptr_);
}

DynStr::DynStr(const DynStr& other) : DynStr() {
  Assign(other.ptr_, other.len_);
}

DynStr& DynStr::operator=(const DynStr& other) {
  // Assigning to itself must do nothing, because Assign zeroes the first byte before it copies.
  if (this != &other) Assign(other.ptr_, other.len_);
  return *this;
}

// Keeps the buffer for reuse. A null p or a len of zero or less leaves the string empty and still
// succeeds; length words are not interpreted here.
bool DynStr::Assign(const char* p, int32_t len) {
  len_ = 0;
  if (ptr_ != nullptr) ptr_[0] = '\0';
  return Append(p, len);
}

bool DynStr::Append(const char* p, int32_t len) {
  if (p == nullptr || len <= 0) return true;
  // Written as a subtraction so that the test itself cannot overflow; the 1 is room for the
  // terminator.
  if (len > INT32_MAX - 1 - len_) return false;  // would not fit a length word
  // p may point into this string's own bytes: keep its offset across realloc.
  bool inside = ptr_ != nullptr && p >= ptr_ && p < ptr_ + cap_;
  size_t offset = inside ? static_cast<size_t>(p - ptr_) : 0;
  int32_t need = len_ + len + 1;
  if (need > cap_) {
    // Doubles from at least 32: 30 bytes plus 10 need 41, so a capacity of 32 becomes 64.
    int32_t cap = cap_ < 32 ? 32 : cap_;
    while (cap < need) cap = cap > INT32_MAX / 2 ? need : cap * 2;
    char* mem = static_cast<char*>(std::realloc(ptr_, static_cast<size_t>(cap)));
    if (mem == nullptr) return false;  // keeps the text it had
    ptr_ = mem;
    cap_ = cap;
    if (inside) p = ptr_ + offset;
  }
  // Source and target may overlap when p lies in this buffer.
  std::memmove(ptr_ + len_, p, static_cast<size_t>(len));
  len_ += len;
  ptr_[len_] = '\0';
  return true;
}

bool DynStr::Append(const char* z) {
  return z == nullptr || Append(z, static_cast<int32_t>(std::strlen(z)));
}

void DynStr::Clear() {
  Assign(nullptr, 0);
}

void DynStr::Pop() {
  OrvTemp t;
  Orv$PopTemp(&t);
  // Copy before the release, since the temporary owns the bytes t.ptr points to.
  Assign(t.ptr, t.len);
  Orv$freestr(&t);
}

void DynStr::Push() const {
  Orv$PushString(ptr_, len_);
}
