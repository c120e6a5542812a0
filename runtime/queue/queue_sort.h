// SortItems: the sort behind a queue's re-sort.
//
// Each entry is represented by a SortItem: a 16-byte key made from the
// leading parts of the order, the entry's address, its id and its place
// before the sort. The key encodes the parts big-endian so that unsigned
// integer order is the order's own (signed values with the sign bit
// flipped, descending parts inverted, strings as bytes); string bytes that
// every entry shares (a common prefix, padding) are left out, so the key
// spends its 16 bytes where entries differ. A part that does not fit
// whole is cut, which keeps the key's order consistent (never reversed).
// The items are sorted by key and place before the sort; then each run of
// equal keys (when the key does not hold the whole order) is sorted by the
// full comparison of its entries, then by place. The result is stable, and
// nearly every comparison is an integer compare on 32-byte items instead
// of a comparison of entries scattered over the tree's leaves (a cache
// miss each at a million entries).
//
// Thread-safety: none needed; the items are the caller's.
#ifndef RUNTIME_QUEUE_QUEUE_SORT_H_
#define RUNTIME_QUEUE_QUEUE_SORT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/queue/queue_order.h"

namespace orv_queue {

struct SortItem {
  uint64_t key;   // the first 8 bytes of the item's key
  uint64_t key2;  // the next 8
  const uint8_t* entry;
  uint32_t id;
  uint32_t seq;  // place before the sort
};

// Makes the keys of an order for these items (which byte positions of the
// string parts vary among them decides what the key holds).
class SortKeyMaker {
 public:
  // REQUIRES: items non-empty.
  SortKeyMaker(const Order& order, const std::vector<SortItem>& items);
  // The item's key: 16 bytes, big-endian, into key and key2.
  void Make(const uint8_t* entry, SortItem* item) const;
  // True when the key holds every part whole: equal keys are then equal
  // entries under the order.
  bool Complete() const { return complete_; }

 private:
  struct Step {
    uint32_t offset;  // of the bytes taken
    uint32_t bytes;   // taken from the entry (strings) or the value's width
    PartKind kind;
    bool descending;
  };
  std::vector<Step> steps_;
  bool complete_ = false;
};

// Sorts items by the order (stable).
void SortItems(const Order& order, std::vector<SortItem>* items);

}  // namespace orv_queue

#endif  // RUNTIME_QUEUE_QUEUE_SORT_H_
