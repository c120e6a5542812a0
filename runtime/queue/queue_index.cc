/*
 * Hashes field values into a table whose capacity is a power of two, so that probing can wrap with
 * mask_. Reserve does the allocating, through Rehash, and Insert then relies on the room it made.
 * At least a quarter of the slots stay free, and a free slot is what ends each probe loop.
 */
#include "runtime/queue/queue_index.h"

#include "host/dcheck.h"

namespace orv_queue {

void FieldIndex::Reserve(size_t n) {
  // Load stays at or below 3/4.
  if (n * 4 <= slots_.size() * 3) return;
  size_t cap = slots_.empty() ? 16 : slots_.size();
  while (n * 4 > cap * 3) cap *= 2;
  Rehash(cap);
}

void FieldIndex::Rehash(size_t capacity) {
  std::vector<Slot> old(capacity, Slot{0, kEmpty});
  old.swap(slots_);
  mask_ = capacity - 1;
  unsigned bits = 0;
  while ((size_t{1} << bits) < capacity) ++bits;
  // Home keeps the top bits of the product: 16 slots give 4 bits and a shift of 60.
  shift_ = 64 - bits;
  for (const Slot& s : old) {
    if (s.id == kEmpty) continue;
    size_t i = Home(s.value);
    while (slots_[i].id != kEmpty) i = (i + 1) & mask_;
    slots_[i] = s;
  }
}

void FieldIndex::Insert(uint32_t value, uint32_t id) {
  DCHECK_MSG((count_ + 1) * 4 <= slots_.size() * 3, "Reserve(Size() + 1) since the last change");
  size_t i = Home(value);
  while (slots_[i].id != kEmpty) {
    if (slots_[i].value == value) unique_ = false;
    i = (i + 1) & mask_;
  }
  slots_[i] = Slot{value, id};
  ++count_;
}

bool FieldIndex::Erase(uint32_t value, uint32_t id) {
  if (slots_.empty()) return false;
  size_t i = Home(value);
  while (true) {
    if (slots_[i].id == kEmpty) return false;
    if (slots_[i].id == id && slots_[i].value == value) break;
    i = (i + 1) & mask_;
  }
  // Shift back every later slot of the run that may sit in the hole.
  size_t j = i;
  while (true) {
    j = (j + 1) & mask_;
    if (slots_[j].id == kEmpty) break;
    size_t k = Home(slots_[j].value);
    // Compares the slot's distance from its home with its distance from the hole. With the hole at
    // 3, a slot at 5 whose home is 4 stays (1 < 2), since a probe from 4 would miss it at 3; with
    // home 2 it moves (3 >= 2).
    if (((j - k) & mask_) >= ((j - i) & mask_)) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = Slot{0, kEmpty};
  --count_;
  return true;
}

bool FieldIndex::Holds(uint32_t value, uint32_t id) const {
  bool found = false;
  ForEach(value, [&](uint32_t x) { found = found || x == id; });
  return found;
}

void FieldIndex::Clear() {
  // Hands the memory back: an emptied table may stay small for long.
  std::vector<Slot>().swap(slots_);
  mask_ = 0;
  shift_ = 64;
  count_ = 0;
  unique_ = true;
}

}  // namespace orv_queue
