/*
 * Sorts entries by packing the leading parts of the order into one 64-bit number per entry, so
 * that most of the order's work becomes an integer comparison. SortItems first finds the bytes
 * that all items share at the start of a leading byte part, then builds a SortKeyMaker that skips
 * them and fills each item's key. Keys are therefore comparable only within one such call. Equal
 * keys fall back to the full Compare, then to seq.
 */
#include "runtime/queue_sort.h"

#include <algorithm>
#include <cstring>

namespace orv_queue {

namespace {

uint32_t WidthOf(PartKind kind) {
  switch (kind) {
    case PartKind::kU8:
      return 1;
    case PartKind::kI16:
    case PartKind::kU16:
      return 2;
    case PartKind::kI32:
    case PartKind::kU32:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

SortKeyMaker::SortKeyMaker(const Order& order, uint32_t shared_prefix) {
  uint32_t room = 8;
  for (size_t i = 0; i < order.parts.size() && room > 0; ++i) {
    const OrderPart& p = order.parts[i];
    // A generic part has no key form, and later parts must not outrank it, so the key ends here.
    if (p.kind == PartKind::kGeneric) break;
    if (p.kind == PartKind::kBytes) {
      uint32_t skip = i == 0 ? shared_prefix : 0;
      uint32_t rest = p.size - skip;
      uint32_t take = std::min(rest, room);
      // A fully shared part adds no step; Make would otherwise shift by 64 on a leading empty
      // step.
      if (take > 0) steps_.push_back(Step{p.offset + skip, take, p.kind, p.descending});
      room -= take;
      if (take < rest) break;  // cut: nothing after it may follow
      continue;
    }
    uint32_t w = WidthOf(p.kind);
    // After a kU8 and a kI32 part 3 bytes remain, so a kU32 part gives its top 3.
    uint32_t take = std::min(w, room);
    steps_.push_back(Step{p.offset, take, p.kind, p.descending});
    room -= take;
    if (take < w) break;
  }
}

uint64_t SortKeyMaker::Make(const uint8_t* e) const {
  uint64_t k = 0;
  uint32_t used = 0;
  for (const Step& s : steps_) {
    uint64_t v = 0;
    uint32_t w = s.bytes;
    switch (s.kind) {
      case PartKind::kBytes:
        for (uint32_t j = 0; j < w; ++j) v = (v << 8) | e[s.offset + j];
        break;
      default: {
        // The value as an unsigned number of its full width, in order.
        uint32_t full = WidthOf(s.kind);
        uint32_t x = 0;
        switch (s.kind) {
          case PartKind::kU8:
            x = e[s.offset];
            break;
          case PartKind::kI16: {
            uint16_t y;
            std::memcpy(&y, e + s.offset, 2);
            // Flipping the sign bit makes unsigned order match signed order: -1 becomes 0x7FFF, 0
            // becomes 0x8000.
            x = static_cast<uint16_t>(y ^ 0x8000u);
            break;
          }
          case PartKind::kU16: {
            uint16_t y;
            std::memcpy(&y, e + s.offset, 2);
            x = y;
            break;
          }
          case PartKind::kI32:
            std::memcpy(&x, e + s.offset, 4);
            x ^= 0x80000000u;
            break;
          default:
            std::memcpy(&x, e + s.offset, 4);
            break;
        }
        // Only the top w of its full bytes when the key has no more room.
        v = x >> (8 * (full - w));
        break;
      }
    }
    // Inverts only the low w bytes, so earlier parts stay intact; w == 8 is separate because a
    // 64-bit shift is undefined.
    if (s.descending) v = ~v & (w == 8 ? ~uint64_t{0} : ((uint64_t{1} << (8 * w)) - 1));
    used += w;
    k |= v << (8 * (8 - used));
  }
  return k;
}

// REQUIRES: items and order.parts are not empty.
uint32_t SharedPrefix(const Order& order, const std::vector<SortItem>& items) {
  const OrderPart& p = order.parts[0];
  if (p.kind != PartKind::kBytes) return 0;
  const uint8_t* first = items[0].entry + p.offset;
  uint32_t shared = p.size;
  for (const SortItem& it : items) {
    const uint8_t* e = it.entry + p.offset;
    uint32_t j = 0;
    while (j < shared && e[j] == first[j]) ++j;
    shared = j;
    if (shared == 0) break;
  }
  return shared;
}

void SortItems(const Order& order, std::vector<SortItem>* items) {
  if (items->empty()) return;
  SortKeyMaker maker(order, SharedPrefix(order, *items));
  for (SortItem& it : *items) it.key = maker.Make(it.entry);
  std::sort(items->begin(), items->end(), [&order](const SortItem& a, const SortItem& b) {
    if (a.key != b.key) return a.key < b.key;
    int r = order.Compare(a.entry, b.entry);
    if (r != 0) return r < 0;
    // std::sort is not stable, so seq settles full ties.
    return a.seq < b.seq;
  });
}

}  // namespace orv_queue
