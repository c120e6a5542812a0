// SortItems: the sort behind a queue's re-sort.
//
// Each entry is represented by a SortItem: a 64-bit key made from the
// leading parts of the order, the entry's address, its id and its place
// before the sort. The key encodes the parts big-endian so that unsigned
// integer order is the order's own (signed values with the sign bit
// flipped, descending parts inverted, strings as bytes); the bytes that
// every entry shares at the start of the first part are skipped, so the
// key spends its 8 bytes where entries differ. A part that does not fit
// whole is cut, which keeps the key's order consistent (never reversed).
// Equal keys fall back to the full comparison of the entries, then to the
// place before the sort, so the result is stable whatever the sort does.
// Most comparisons are then one integer compare on 24-byte items instead
// of a comparison of entries scattered over the tree's leaves.
//
// Thread-safety: none needed; the items are the caller's.
#ifndef RUNTIME_QUEUE_SORT_H_
#define RUNTIME_QUEUE_SORT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/queue_order.h"

namespace orv_queue {

struct SortItem {
  uint64_t key;
  const uint8_t* entry;
  uint32_t id;
  uint32_t seq;  // place before the sort
};

// Makes the keys of an order, given the number of leading bytes of the
// first part that every entry shares (0 unless that part is a string).
class SortKeyMaker {
 public:
  SortKeyMaker(const Order& order, uint32_t shared_prefix);
  uint64_t Make(const uint8_t* entry) const;

 private:
  struct Step {
    uint32_t offset;  // of the bytes taken
    uint32_t bytes;   // taken from the entry (strings) or the value's width
    PartKind kind;
    bool descending;
  };
  std::vector<Step> steps_;
};

// The bytes that every entry's first part shares at its start (only for a
// string part; 0 otherwise). REQUIRES: entries non-empty.
uint32_t SharedPrefix(const Order& order, const std::vector<SortItem>& items);

// Sorts items by the order (stable).
void SortItems(const Order& order, std::vector<SortItem>* items);

}  // namespace orv_queue

#endif  // RUNTIME_QUEUE_SORT_H_
