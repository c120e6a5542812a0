// Orders of a queue: the fields of its description, parsed order strings
// and the comparison of two entries under an order.
//
// An order string names fields of the queue's description by their label,
// each with a direction: "+NAME,-DATE,+__FILE__ID__" ("+" ascending, "-"
// descending; a name without a sign is ascending; blanks around a part are
// ignored). A number-field order (field n, descending flag) names the n-th
// field that is not a group, counted from 1 in declaration order.
//
// Fields compare by their host type as Orv$CompareField defines it, the
// routine that the driver's key comparison calls too, so the queue's order
// and the driver's order always agree. Groups and arrays compare as fixed
// strings of their whole size. Each part is compiled, when its order is
// parsed, into a kind: the integer types at their own sizes compare as
// native numbers and fixed strings as bytes (the collation is byte order),
// without the call and the type switch; every other type calls
// Orv$CompareField. CompareGeneric calls it for every part: it is the
// definition the compiled kinds must agree with (tests check both on
// random values; Verify uses it).
//
// Parsed orders are interned per queue (OrderCache): two strings that name
// the same fields in the same directions yield the same Order object, so
// "is this the queue's order" is a pointer comparison.
//
// Thread-safety: none; the owning queue's guard covers these objects.
#ifndef RUNTIME_QUEUE_QUEUE_ORDER_H_
#define RUNTIME_QUEUE_QUEUE_ORDER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace orv_queue {

// One field of the queue's description, ready for comparison.
struct FieldInfo {
  std::string label;
  uint32_t offset;
  uint32_t size;   // whole size (element size times the dimensions)
  uint8_t type;    // type passed to the comparison (18 for groups, arrays)
  bool group;      // a group (not counted by number-field orders)
  bool indexable;  // value bytes are equal exactly when values compare equal
};

// The fields of a description.
class FieldTable {
 public:
  // Reads the description; false when it is not valid, has no length, or a
  // field does not lie inside the entry.
  bool Load(const uint8_t* description);

  uint32_t EntryLength() const { return length_; }
  size_t Count() const { return fields_.size(); }
  const FieldInfo& Field(size_t i) const { return fields_[i]; }
  // Index of the field with this label, or -1.
  int Find(const char* name, size_t len) const;
  // Index of the n-th (1-based) field that is not a group, or -1.
  int NthValueField(int32_t n) const {
    if (n < 1 || static_cast<size_t>(n) > value_fields_.size()) return -1;
    return static_cast<int>(value_fields_[static_cast<size_t>(n) - 1]);
  }

 private:
  uint32_t length_ = 0;
  std::vector<FieldInfo> fields_;
  std::vector<uint32_t> value_fields_;  // indexes of the non-group fields
};

// How a part compares: natively for the integer types at their own sizes
// and for fixed strings (byte order), through Orv$CompareField otherwise.
enum class PartKind : uint8_t { kGeneric, kU8, kI16, kU16, kI32, kU32, kBytes };

// The kind of a field of that comparison type and whole size.
PartKind KindOf(uint8_t type, uint32_t size);

// One component of an order.
struct OrderPart {
  uint32_t field;  // index into the FieldTable
  uint32_t offset;
  uint32_t size;
  uint8_t type;
  bool descending;
  PartKind kind;
};

// -1, 0 or 1 as a's value of the part lies before, at or after b's,
// ascending (the part's direction is not applied).
int ComparePartGeneric(const OrderPart& p, const uint8_t* a, const uint8_t* b);

inline int ComparePart(const OrderPart& p, const uint8_t* a, const uint8_t* b) {
  a += p.offset;
  b += p.offset;
  switch (p.kind) {
    case PartKind::kU8:
      return (*a > *b) - (*a < *b);
    case PartKind::kI16: {
      int16_t x, y;
      std::memcpy(&x, a, 2);
      std::memcpy(&y, b, 2);
      return (x > y) - (x < y);
    }
    case PartKind::kU16: {
      uint16_t x, y;
      std::memcpy(&x, a, 2);
      std::memcpy(&y, b, 2);
      return (x > y) - (x < y);
    }
    case PartKind::kI32: {
      int32_t x, y;
      std::memcpy(&x, a, 4);
      std::memcpy(&y, b, 4);
      return (x > y) - (x < y);
    }
    case PartKind::kU32: {
      uint32_t x, y;
      std::memcpy(&x, a, 4);
      std::memcpy(&y, b, 4);
      return (x > y) - (x < y);
    }
    case PartKind::kBytes: {
      int r = std::memcmp(a, b, p.size);
      return (r > 0) - (r < 0);
    }
    case PartKind::kGeneric:
      break;
  }
  return ComparePartGeneric(p, a - p.offset, b - p.offset);
}

// A parsed order: its parts in significance order.
struct Order {
  std::vector<OrderPart> parts;

  size_t Size() const { return parts.size(); }
  // Compares entries a and b on the first m parts; -1, 0 or 1.
  int Compare(const uint8_t* a, const uint8_t* b, size_t m) const {
    for (size_t i = 0; i < m; ++i) {
      const OrderPart& p = parts[i];
      int r = ComparePart(p, a, b);
      if (r != 0) return p.descending ? -r : r;
    }
    return 0;
  }
  int Compare(const uint8_t* a, const uint8_t* b) const { return Compare(a, b, parts.size()); }
  // The same comparison with every part through Orv$CompareField.
  int CompareGeneric(const uint8_t* a, const uint8_t* b, size_t m) const;
  int CompareGeneric(const uint8_t* a, const uint8_t* b) const {
    return CompareGeneric(a, b, parts.size());
  }
  // Number of leading parts whose fields agree with other's (directions
  // not looked at).
  size_t CommonFields(const Order& other) const;
  // True when this order's parts, directions included, begin other's.
  bool IsPrefixOf(const Order& other) const;
};

// Per-queue cache of parsed orders keyed by the string bytes (lengths
// compared first), and of number-field orders keyed by (field,
// descending). Interns: equal part lists share one Order.
class OrderCache {
 public:
  explicit OrderCache(const FieldTable* fields) : fields_(fields) {}

  // The order the string names, or null when it is not a valid order
  // (empty, an unknown field name, a part without a name).
  const Order* ForString(const char* p, size_t len);
  // The order of number field n, or null when there is no such field.
  const Order* ForNumber(int32_t field, bool descending);

 private:
  struct StringEntry {
    std::string text;
    const Order* order;
  };
  struct NumberEntry {
    int32_t field;
    bool descending;
    const Order* order;
  };
  // Beyond this many cached strings the string cache starts over (the
  // interned orders stay; they are few and small).
  static constexpr size_t kMaxStrings = 64;

  const Order* Parse(const char* p, size_t len);
  const Order* Intern(Order&& o);

  const FieldTable* fields_;
  std::vector<StringEntry> strings_;
  size_t last_ = 0;  // index of the last string hit
  std::vector<NumberEntry> numbers_;
  std::vector<std::unique_ptr<Order>> interned_;
};

}  // namespace orv_queue

#endif  // RUNTIME_QUEUE_QUEUE_ORDER_H_
