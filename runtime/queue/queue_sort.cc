/*
 * Sorts entries through 16-byte keys whose unsigned comparison agrees with the order. SortKeyMaker
 * looks at all items once to choose the bytes that go into the key, Make fills the two key words,
 * and SortItems sorts on them. Where the key cannot hold the whole order, runs of equal keys are
 * sorted again by comparing the entries. A maker fits only the items it was built from, because
 * the varying byte positions were found in them.
 */
#include "runtime/queue/queue_sort.h"

#include <algorithm>
#include <cstring>

#include "host/dcheck.h"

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

SortKeyMaker::SortKeyMaker(const Order& order, const std::vector<SortItem>& items) {
  DCHECK(!items.empty());
  uint32_t room = 16;
  bool cut = false;
  size_t i = 0;
  for (; i < order.parts.size() && !cut; ++i) {
    const OrderPart& p = order.parts[i];
    // A generic part has no byte form here, so the key ends before it. i then stays below the part
    // count and complete_ becomes false.
    if (p.kind == PartKind::kGeneric) break;
    if (p.kind == PartKind::kBytes) {
      // Only the byte positions in which some entries differ: a position
      // that every entry shares decides no comparison (padding, common
      // prefixes and suffixes).
      std::vector<uint8_t> varies(p.size, 0);
      const uint8_t* first = items[0].entry + p.offset;
      for (const SortItem& it : items) {
        const uint8_t* e = it.entry + p.offset;
        for (uint32_t j = 0; j < p.size; ++j) varies[j] |= e[j] != first[j];
      }
      for (uint32_t j = 0; j < p.size && !cut;) {
        if (!varies[j]) {
          ++j;
          continue;
        }
        uint32_t end = j;
        while (end < p.size && varies[end]) ++end;
        uint32_t take = std::min(end - j, room);
        if (take > 0) steps_.push_back(Step{p.offset + j, take, p.kind, p.descending});
        room -= take;
        // Entries that tie on the bytes taken may still differ in the rest, and a later part in
        // the key would decide too early. Twenty varying bytes in a row with 16 free give take =
        // 16 and cut = true.
        cut = take < end - j;  // nothing after a cut part may follow
        j = end;
      }
      continue;
    }
    uint32_t w = WidthOf(p.kind);
    uint32_t take = std::min(w, room);
    if (take > 0) steps_.push_back(Step{p.offset, take, p.kind, p.descending});
    room -= take;
    cut = take < w;
  }
  complete_ = !cut && i == order.parts.size();
}

void SortKeyMaker::Make(const uint8_t* e, SortItem* item) const {
  uint8_t key[16] = {};
  uint32_t used = 0;
  for (const Step& s : steps_) {
    uint8_t* k = key + used;
    const uint32_t w = s.bytes;
    if (s.kind == PartKind::kBytes) {
      std::memcpy(k, e + s.offset, w);
    } else {
      // The value as an unsigned number of its full width, in order, then
      // its top w bytes big-endian.
      uint32_t full = WidthOf(s.kind);
      uint32_t x = 0;
      switch (s.kind) {
        case PartKind::kU8:
          x = e[s.offset];
          break;
        case PartKind::kI16: {
          uint16_t y;
          std::memcpy(&y, e + s.offset, 2);
          // Flipping the sign bit puts negative values first in unsigned order: -1 (0xFFFF)
          // becomes 0x7FFF and 0 becomes 0x8000.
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
      // A 4-byte number with only 2 bytes of room left contributes x >> 24 and x >> 16, its most
      // significant bytes.
      for (uint32_t j = 0; j < w; ++j) k[j] = static_cast<uint8_t>(x >> (8 * (full - 1 - j)));
    }
    if (s.descending) {
      // The complement reverses the unsigned order of these bytes alone. Unused bytes at the end
      // of the key stay zero in every item and so decide nothing.
      for (uint32_t j = 0; j < w; ++j) k[j] = static_cast<uint8_t>(~k[j]);
    }
    used += w;
  }
  uint64_t hi = 0, lo = 0;
  for (int j = 0; j < 8; ++j) hi = (hi << 8) | key[j];
  for (int j = 8; j < 16; ++j) lo = (lo << 8) | key[j];
  item->key = hi;
  item->key2 = lo;
}

void SortItems(const Order& order, std::vector<SortItem>* items) {
  if (items->empty()) return;
  SortKeyMaker maker(order, *items);
  for (SortItem& it : *items) maker.Make(it.entry, &it);
  std::sort(items->begin(), items->end(), [](const SortItem& a, const SortItem& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.key2 != b.key2) return a.key2 < b.key2;
    // std::sort is not stable, so seq settles ties and keeps equal entries in the sequence it
    // gives.
    return a.seq < b.seq;
  });
  // With a complete key, equal keys mean entries equal under the order, and seq has already placed
  // them.
  if (maker.Complete()) return;
  // Runs of equal keys: their order comes from the entries themselves.
  auto full = [&order](const SortItem& a, const SortItem& b) {
    int r = order.Compare(a.entry, b.entry);
    return r != 0 ? r < 0 : a.seq < b.seq;
  };
  const size_t n = items->size();
  SortItem* v = items->data();
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && v[j].key == v[i].key && v[j].key2 == v[i].key2) ++j;
    if (j - i > 1) std::sort(v + i, v + j, full);
    i = j;
  }
}

}  // namespace orv_queue
