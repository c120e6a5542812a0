/*
 * Turns a description into a FieldTable, and order strings or field numbers into shared Order
 * objects. Load fills the table first; Parse and ForNumber then copy offset, size and type from it
 * into each part and fix the part's PartKind. Both end in Intern, so a string and a number that
 * mean the same field and direction give the same pointer. Comparisons work from the parts alone
 * and do not consult the table.
 */
#include "runtime/queue/queue_order.h"

#include <cstring>

#include "host/compare.h"
#include "host/records.h"
#include "host/typedesc.h"

namespace orv_queue {

namespace {

// Integer types whose values are equal exactly when their bytes are: these
// may be looked up through a hash of the bytes.
bool IndexableType(uint8_t type, uint32_t size) {
  switch (type) {
    case TYPE_BYTE:
      return size == 1;
    case TYPE_SHORT:
    case TYPE_USHORT:
      return size == 2;
    case TYPE_DATE:
    case TYPE_TIME:
    case TYPE_LONG:
    case TYPE_ULONG:
      return size == 4;
    default:
      return false;
  }
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

// Field 0 of the description stands for the whole record and gives the entry length; fields 1 to n
// are stored from index 0. Members are overwritten along the way, so a false result can leave the
// table partly filled.
bool FieldTable::Load(const uint8_t* description) {
  ClassDesc desc(description);
  const FieldDesc* rec = desc.Field(0);
  if (rec == nullptr) return false;
  uint64_t length = rec->element_size;
  for (uint32_t k = 0; k < rec->ndims && k < 20; ++k) length *= rec->dims[k];
  if (length == 0 || length > INT32_MAX) return false;
  length_ = static_cast<uint32_t>(length);
  fields_.clear();
  value_fields_.clear();
  uint32_t n = desc.NFields();
  fields_.reserve(n);
  for (uint32_t i = 1; i <= n; ++i) {
    const FieldDesc* f = desc.Field(i);
    if (f == nullptr) return false;
    uint64_t size = f->element_size;
    for (uint32_t k = 0; k < f->ndims && k < 20; ++k) size *= f->dims[k];
    if (uint64_t{f->offset} + size > length_) return false;
    FieldInfo info;
    info.label = f->label != nullptr ? f->label : "";
    info.offset = f->offset;
    info.size = static_cast<uint32_t>(size);
    info.group = f->type == TYPE_GROUP;
    bool array = f->ndims > 0;
    info.type = (info.group || array) ? uint8_t{TYPE_STRING} : f->type;
    info.indexable = !info.group && !array && IndexableType(f->type, info.size);
    // Taken before the push_back below, so size() is the index this field is about to get. A group
    // followed by two plain fields gives {1, 2}: number field 1 is then index 1.
    if (!info.group) value_fields_.push_back(static_cast<uint32_t>(fields_.size()));
    fields_.push_back(std::move(info));
  }
  return true;
}

// Labels match by exact bytes, case included. The first of several equal labels wins, and a field
// without a label cannot be found by name.
int FieldTable::Find(const char* name, size_t len) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    const std::string& l = fields_[i].label;
    if (!l.empty() && l.size() == len && std::memcmp(l.data(), name, len) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

PartKind KindOf(uint8_t type, uint32_t size) {
  // Orv$CompareField reads a number of its own size natively and compares
  // a fixed string with the byte collation (memcmp order). Smaller fields,
  // other sizes and all other types take the call.
  switch (type) {
    case TYPE_BYTE:
      return size == 1 ? PartKind::kU8 : PartKind::kGeneric;
    case TYPE_SHORT:
      return size == 2 ? PartKind::kI16 : PartKind::kGeneric;
    case TYPE_USHORT:
      return size == 2 ? PartKind::kU16 : PartKind::kGeneric;
    case TYPE_DATE:
    case TYPE_TIME:
    case TYPE_LONG:
      return size == 4 ? PartKind::kI32 : PartKind::kGeneric;
    case TYPE_ULONG:
      return size == 4 ? PartKind::kU32 : PartKind::kGeneric;
    case TYPE_STRING:
      return PartKind::kBytes;
    default:
      return PartKind::kGeneric;
  }
}

int ComparePartGeneric(const OrderPart& p, const uint8_t* a, const uint8_t* b) {
  int32_t r = Orv$CompareField(p.type, a + p.offset, b + p.offset, p.size, 0);
  // Normalised, so that a descending part is an exact mirror.
  return (r > 0) - (r < 0);
}

int Order::CompareGeneric(const uint8_t* a, const uint8_t* b, size_t m) const {
  for (size_t i = 0; i < m; ++i) {
    const OrderPart& p = parts[i];
    int r = ComparePartGeneric(p, a, b);
    if (r != 0) return p.descending ? -r : r;
  }
  return 0;
}

// For "+A,-B,+C" and "+A,+B" the result is 2, because the differing direction of B does not count.
size_t Order::CommonFields(const Order& other) const {
  size_t m = 0;
  while (m < parts.size() && m < other.parts.size() && parts[m].field == other.parts[m].field) ++m;
  return m;
}

// An order is a prefix of itself; "+A" begins "+A,-B" but "-A" does not.
bool Order::IsPrefixOf(const Order& other) const {
  if (parts.size() > other.parts.size()) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].field != other.parts[i].field ||
        parts[i].descending != other.parts[i].descending) {
      return false;
    }
  }
  return true;
}

const Order* OrderCache::ForString(const char* p, size_t len) {
  // A queue sees a handful of order strings (a key uses three): comparing
  // lengths, then bytes, costs less than hashing the string on every call.
  auto same = [&](const StringEntry& e) {
    return e.text.size() == len && std::memcmp(e.text.data(), p, len) == 0;
  };
  // The bound check also covers the empty cache, where last_ is 0 and there is no entry to look
  // at.
  if (last_ < strings_.size() && same(strings_[last_])) return strings_[last_].order;
  for (size_t i = 0; i < strings_.size(); ++i) {
    if (same(strings_[i])) {
      last_ = i;
      return strings_[i].order;
    }
  }
  const Order* o = Parse(p, len);
  if (o == nullptr) return nullptr;  // bad strings are not cached: they are errors
  // Dropping the strings leaves the Order pointers already handed out valid, because interned_
  // owns those objects. A dropped string is parsed again and comes back to the same Order. last_
  // is set anew below, after the push.
  if (strings_.size() >= kMaxStrings) strings_.clear();
  strings_.push_back(StringEntry{std::string(p, len), o});
  last_ = strings_.size() - 1;
  return o;
}

const Order* OrderCache::ForNumber(int32_t field, bool descending) {
  for (const NumberEntry& e : numbers_) {
    if (e.field == field && e.descending == descending) return e.order;
  }
  // The caller's number skips groups and starts at 1, while f indexes the whole table. The cache
  // entry keeps the caller's number, the part keeps f.
  int f = fields_->NthValueField(field);
  if (f < 0) return nullptr;
  const FieldInfo& info = fields_->Field(f);
  Order o;
  o.parts.push_back(OrderPart{static_cast<uint32_t>(f), info.offset, info.size, info.type,
                              descending, KindOf(info.type, info.size)});
  const Order* r = Intern(std::move(o));
  numbers_.push_back(NumberEntry{field, descending, r});
  return r;
}

// Each round takes the text up to the next comma. In "+A, -B" the first part is [0, 2) and the
// second starts at 3, loses its blank and yields B descending. An empty string or a trailing comma
// leaves a part with no name, which makes the whole order null.
const Order* OrderCache::Parse(const char* p, size_t len) {
  Order o;
  size_t i = 0;
  while (true) {
    size_t j = i;
    while (j < len && p[j] != ',') ++j;
    // One part: p[i, j).
    size_t b = i, e = j;
    while (b < e && IsBlank(p[b])) ++b;
    while (e > b && IsBlank(p[e - 1])) --e;
    bool descending = false;
    if (b < e && (p[b] == '+' || p[b] == '-')) {
      descending = p[b] == '-';
      ++b;
      while (b < e && IsBlank(p[b])) ++b;
    }
    if (b == e) return nullptr;
    int f = fields_->Find(p + b, e - b);
    if (f < 0) return nullptr;
    const FieldInfo& info = fields_->Field(f);
    o.parts.push_back(OrderPart{static_cast<uint32_t>(f), info.offset, info.size, info.type,
                                descending, KindOf(info.type, info.size)});
    if (j == len) break;
    i = j + 1;
  }
  return Intern(std::move(o));
}

const Order* OrderCache::Intern(Order&& o) {
  for (const auto& known : interned_) {
    if (known->parts.size() != o.parts.size()) continue;
    bool same = true;
    for (size_t i = 0; i < o.parts.size() && same; ++i) {
      // Field and direction are enough to compare, since the other members of a part are derived
      // from the field.
      same = known->parts[i].field == o.parts[i].field &&
             known->parts[i].descending == o.parts[i].descending;
    }
    if (same) return known.get();
  }
  // Each Order has its own heap block, so pointers given out earlier survive growth of the vector.
  // "Same order" tests by pointer depend on that.
  interned_.push_back(std::make_unique<Order>(std::move(o)));
  return interned_.back().get();
}

}  // namespace orv_queue
