// ClassDesc: reads a finished description back into FieldDesc records.
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/result_codes.h"
#include "host/typedesc.h"
#include "runtime/core/typedesc_format.h"

using orv_typedesc::Get32;

// Invariants: fields is empty (not valid) or holds NFields() + 1 entries
// whose string pointers point into bytes, a private copy of the
// description. Read-only after construction.
struct ClassDesc::Rep {
  std::vector<uint8_t> bytes;
  std::vector<FieldDesc> fields;
  std::vector<uint32_t> sizes;
  std::unordered_map<std::string_view, uint32_t> by_label;

  bool Parse(const uint8_t* description);
};

// Copies the description, then walks its entries with q, checking the space left before each read.
// Returning false can leave fields half filled, so the caller must clear them. The header and the
// total bytes it announces must be readable at d.
bool ClassDesc::Rep::Parse(const uint8_t* d) {
  if (d == nullptr) return false;
  if (Get32(d) != orv_typedesc::kMagic) return false;
  uint32_t total = Get32(d + 4);
  if (total < orv_typedesc::kHeaderSize || d[18] != 1) return false;
  bytes.assign(d, d + total);
  const uint8_t* p = bytes.data();
  const uint8_t* end = p + total;
  uint32_t count = Get32(p + 12);
  uint32_t first = Get32(p + 20);
  if (first < orv_typedesc::kHeaderSize || first > total) return false;
  // Each entry takes at least its fixed part and three empty strings.
  if (count >= (total - first) / (orv_typedesc::kEntryFixed + 15)) return false;
  const uint8_t* q = p + first;
  fields.resize(count + 1);
  sizes.resize(count + 1);
  for (uint32_t i = 0; i <= count; ++i) {
    if (end - q < static_cast<ptrdiff_t>(orv_typedesc::kEntryFixed)) return false;
    FieldDesc& f = fields[i];
    std::memset(&f, 0, sizeof f);
    f.type = q[0];
    f.places = q[1];
    f.ndims = q[2];
    if (f.ndims > orv_typedesc::kMaxDims) return false;
    f.offset = Get32(q + 4);
    f.element_size = Get32(q + 8);
    f.members = Get32(q + 12);
    q += orv_typedesc::kEntryFixed;
    if (end - q < 4 * static_cast<ptrdiff_t>(f.ndims)) return false;
    uint64_t size = f.element_size;
    for (uint32_t k = 0; k < f.ndims; ++k, q += 4) {
      f.dims[k] = Get32(q);
      // Both factors fit 32 bits, so the 64-bit product cannot wrap before it is checked.
      size *= f.dims[k];
      if (size > UINT32_MAX) return false;
    }
    sizes[i] = static_cast<uint32_t>(size);
    const char* strings[3];
    for (const char*& s : strings) {
      if (end - q < 4) return false;
      uint32_t len = Get32(q);
      q += 4;
      // The sum is taken in 64 bits, as a len of UINT32_MAX would wrap to 0 in 32 and pass.
      if (static_cast<uint64_t>(end - q) < uint64_t{len} + 1 || q[len] != 0) return false;
      s = reinterpret_cast<const char*>(q);
      q += len + 1;
    }
    f.label = strings[0];
    f.external_name = strings[1];
    f.picture = strings[2];
    // Members follow their group directly: with count 5, field 3 can have at most 2.
    if (i > 0 && f.members > count - i) return false;
    // The first of several equal labels wins, as emplace keeps an existing key. The keys view the
    // text in bytes, which must therefore not be resized afterwards.
    if (i > 0 && f.label[0] != 0) by_label.emplace(std::string_view(f.label), i);
  }
  if (fields[0].type != TYPE_GROUP) return false;
  return true;
}

ClassDesc::ClassDesc(const uint8_t* description) : rep_(nullptr) {
  try {
    rep_ = new Rep;
    if (!rep_->Parse(description)) {
      // Valid() tests only whether fields is empty, so entries left from a failed parse would pass
      // as a good description.
      rep_->fields.clear();
      rep_->sizes.clear();
      rep_->by_label.clear();
    }
  } catch (const std::bad_alloc&) {
    // The driver that asked sees a descriptor that is not valid and learns
    // why: nothing of the host throws into a driver.
    delete rep_;
    rep_ = nullptr;
    out_of_memory_ = true;
  }
}

ClassDesc::~ClassDesc() {
  delete rep_;
}

// Returns a descriptor the caller owns, or null with the reason in error. On success error is set
// to 0, and it may be null if the reason is not wanted.
ClassDesc* ClassDesc::Build(const uint8_t* description, int32_t flags, int32_t* error) {
  (void)flags;  // no variants of the descriptor exist
  int32_t why = 0;
  ClassDesc* c = new (std::nothrow) ClassDesc(description);
  if (c == nullptr) {
    why = ERR_NO_MEMORY;
  } else if (!c->Valid()) {
    why = c->OutOfMemory() ? ERR_NO_MEMORY : ERR_STRUCTURE;
    delete c;
    c = nullptr;
  }
  if (error != nullptr) *error = why;
  return c;
}

// Number 0 is the record itself, and fields count from 1. The pointer lives as long as this
// descriptor.
const FieldDesc* ClassDesc::Field(uint32_t n) const {
  return rep_ != nullptr && n < rep_->fields.size() ? &rep_->fields[n] : nullptr;
}

uint32_t ClassDesc::NFields() const {
  return Valid() ? static_cast<uint32_t>(rep_->fields.size() - 1) : 0;
}

bool ClassDesc::Valid() const {
  return rep_ != nullptr && !rep_->fields.empty();
}

uint32_t ClassDesc::RecordLength() const {
  return Valid() ? rep_->fields[0].element_size : 0;
}

uint32_t ClassDesc::Find(const char* name) const {
  return name == nullptr ? 0 : Find(name, static_cast<uint32_t>(std::strlen(name)));
}

// Returns 0 when nothing matches, which is unambiguous because Parse never enters the record in
// by_label. The match is exact, including case.
uint32_t ClassDesc::Find(const char* name, uint32_t length) const {
  if (name == nullptr || length == 0 || rep_ == nullptr) return 0;
  auto it = rep_->by_label.find(std::string_view(name, length));
  return it == rep_->by_label.end() ? 0 : it->second;
}

// Covers all elements of an array: an element_size of 10 with dims 3 and 2 gives 60. An unknown
// number gives 0.
uint32_t ClassDesc::FieldSize(uint32_t n) const {
  return rep_ != nullptr && n < rep_->sizes.size() ? rep_->sizes[n] : 0;
}
