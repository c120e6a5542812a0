// FieldIndex: a hash index from the value of one integer field to the ids
// of the entries that hold it.
//
// A queue answers a lookup by a single field that is not its sort order
// (the row id of a key queue, the number field of a key queue) from such an
// index instead of re-sorting or scanning. The index is made on the first
// such lookup and kept in step by every add, put, delete, sort and free.
//
// Only integer fields of up to 4 bytes are indexed: for them two values
// compare equal exactly when their bytes are equal, so a hash of the bytes
// agrees with the queue's comparison.
//
// Layout: open addressing with linear probing over (value, id) slots; an id
// of kEmpty marks a free slot. Erase shifts the following run back, so there
// are no tombstones. Several entries may hold the same value; each has its
// own slot. Insert walks the probe run of the value anyway, so it notes
// when the value was there already (Unique()).
//
// Thread-safety: none; the owning queue's guard covers it.
#ifndef RUNTIME_QUEUE_QUEUE_INDEX_H_
#define RUNTIME_QUEUE_QUEUE_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orv_queue {

class FieldIndex {
 public:
  static constexpr uint32_t kEmpty = UINT32_MAX;

  FieldIndex(uint32_t field, uint32_t offset, uint32_t size)
      : field_(field), offset_(offset), size_(size) {}

  uint32_t FieldNumber() const { return field_; }
  size_t Size() const { return count_; }
  // False once an insert met a value that another entry held already
  // (since the index was made or last cleared): a lookup may then have
  // several holders to choose from.
  bool Unique() const { return unique_; }
  // Made only to answer lookups by the queue's own sort field; such an
  // index is dropped again when its values turn out not to be unique.
  bool SortFieldOnly() const { return sort_field_only_; }
  void SetSortFieldOnly(bool v) { sort_field_only_ = v; }

  // The indexed value of an entry (its bytes, zero-extended).
  uint32_t Value(const uint8_t* entry) const {
    uint32_t v = 0;
    std::memcpy(&v, entry + offset_, size_);
    return v;
  }

  // Makes room for n entries in all; throws std::bad_alloc (changing
  // nothing) when memory runs out.
  void Reserve(size_t n);
  // REQUIRES: Reserve(Size() + 1) since the last change.
  void Insert(uint32_t value, uint32_t id);
  // Removes the slot of (value, id); false when there is none.
  bool Erase(uint32_t value, uint32_t id);
  void Clear();

  // Calls f(id) for every entry holding value.
  template <class F>
  void ForEach(uint32_t value, const F& f) const {
    if (slots_.empty()) return;
    for (size_t i = Home(value);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.id == kEmpty) return;
      if (s.value == value) f(s.id);
    }
  }
  // True when (value, id) has a slot.
  bool Holds(uint32_t value, uint32_t id) const;

  size_t MemoryBytes() const { return slots_.capacity() * sizeof(Slot); }

 private:
  struct Slot {
    uint32_t value;
    uint32_t id;
  };

  size_t Home(uint32_t value) const {
    return static_cast<size_t>((uint64_t{value} * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
  }
  void Rehash(size_t capacity);

  uint32_t field_;
  uint32_t offset_;
  uint32_t size_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 64;
  size_t count_ = 0;
  bool unique_ = true;
  bool sort_field_only_ = false;
};

}  // namespace orv_queue

#endif  // RUNTIME_QUEUE_QUEUE_INDEX_H_
