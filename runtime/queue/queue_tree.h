// EntryTree: a counted B+-tree of fixed-length entries, the storage of a
// host queue.
//
// Leaves hold the entries inline (entry bytes side by side, with a 32-bit
// entry id each in a tree made with ids) and are chained in order; inner nodes hold, for every
// child, the number of entries below it and a separator (a copy of an
// entry). Position lookups, the position of a cursor and of an entry found
// by id are O(log n); stepping a cursor is O(1).
//
// The tree does not know the order itself: searches take a comparison of
// an entry against the caller's key, and the caller inserts at the place
// that its order gives. Verify() checks that the entries and separators are
// sorted under a comparison the caller names.
//
// Invariants (checked by Verify):
//   - every leaf is at the same depth; no node but the root is empty; an
//     empty tree has no root;
//   - child i of an inner node has parent == that node and pidx == i, and
//     cnt[i] is the number of entries below child i;
//   - the leaf chain (first_ ... last_, next/prev) visits the leaves in
//     order;
//   - for i >= 1, every entry below child i-1 <= sep[i] <= every entry
//     below child i (sep[0] is not used for searching);
//   - with tracking on, where_[id] is the leaf that holds the entry with
//     that id, and null for ids not in the tree;
//   - every leaf has a number: a leaf cut from a slab the number of its
//     place there (LeafByNo finds it by address arithmetic), any other
//     leaf a number below kSlabNumbers with by_no_[number] the leaf, the
//     free numbers being the others;
//   - for every place map, at[value] names (by number) the leaf that holds
//     the entry with that value of the map's field, and exactly Size()
//     slots are set.
//
// Node sizes: a leaf holds about kLeafBytes of entries (at least 32, so
// that for long entries the separators above stay a small share), an
// inner node about kInnerBytes of separators, at most kMaxFanout children.
// A full leaf first hands entries to a neighbour with room; only when both
// are full does it split. Splits at the right end of the rightmost leaf
// (appends) and at the left end of the leftmost leaf keep the old node
// full, so ascending or descending loads fill leaves completely; other
// splits halve the node. A leaf below half full after an erase merges
// with a neighbour or borrows from it; an inner node merges when it can.
//
// Thread-safety: none; the owning queue's guard covers it.
#ifndef RUNTIME_QUEUE_QUEUE_TREE_H_
#define RUNTIME_QUEUE_QUEUE_TREE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/dcheck.h"

namespace orv_queue {

// The 1-, 2- or 4-byte unsigned integer at p (unaligned), zero-extended.
// Fixed-size copies compile to single loads; a copy of a run-time length
// would be a library call on every probe.
inline uint32_t LoadZeroExtended(const uint8_t* p, uint32_t size) {
  if (size == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  if (size == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  return *p;
}

class EntryTree {
 public:
  struct Inner;

  struct Node {
    Inner* parent;
    uint32_t count;  // entries (leaf) or children (inner)
    uint32_t pidx;   // index in the parent
    bool leaf;
    bool slab;  // a leaf whose block was cut from a slab (NewLeafBlock)
  };

  struct Leaf : Node {
    Leaf* prev;
    Leaf* next;
    uint32_t* ids;  // [capacity], in the same block; null in a tree without ids
    uint8_t* data;  // [capacity * entry length], in the same block
    uint32_t no;    // the leaf's number, while it is in the tree (LeafByNo)
  };

  struct Inner : Node {
    Node** child;   // [capacity]
    uint32_t* cnt;  // [capacity]
    uint8_t* sep;   // [capacity * entry length]
  };

  // A place in the tree: an entry (slot < leaf->count) or the end (leaf is
  // the last leaf and slot its count; leaf is null in an empty tree). pos is
  // the 0-based position of the entry (or the size at the end).
  struct Cursor {
    Leaf* leaf = nullptr;
    uint32_t slot = 0;
    uint32_t pos = 0;  // kUnknownPos from FindEntry until PositionOf fills it
  };
  static constexpr uint32_t kUnknownPos = UINT32_MAX;

  static constexpr size_t kLeafBytes = 1024;
  static constexpr size_t kInnerBytes = 2048;
  static constexpr uint32_t kMinLeaf = 32;
  static constexpr uint32_t kMaxFanout = 64;
  // Leaf blocks come from the heap one by one until the tree's leaves hold
  // kSlabFrom bytes, then from slabs of kSlabBytes (see NewLeafBlock).
  static constexpr size_t kSlabFrom = size_t{8} << 20;
  static constexpr size_t kSlabBytes = size_t{4} << 20;

  // with_ids: every entry carries a 32-bit id in its leaf (needed for
  // tracking, that is for field indexes); without, leaves hold entry bytes
  // only and Id, EnableTracking and Find must not be called.
  EntryTree(uint32_t entry_length, bool with_ids);
  ~EntryTree();
  EntryTree(const EntryTree&) = delete;
  EntryTree& operator=(const EntryTree&) = delete;

  uint32_t Size() const { return size_; }
  uint32_t EntryLength() const { return len_; }

  // cmp(entry) is negative, 0 or positive as the entry lies before, at or
  // after the caller's key. LowerBound: the first entry with cmp >= 0;
  // UpperBound: the first entry with cmp > 0; End() when there is none.
  // REQUIRES: the entries are sorted under cmp.
  template <class F>
  Cursor LowerBound(const F& cmp) const {
    return Descend([&](const uint8_t* e) { return cmp(e) >= 0; }, true);
  }
  template <class F>
  Cursor UpperBound(const F& cmp) const {
    return Descend([&](const uint8_t* e) { return cmp(e) > 0; }, true);
  }
  // The place for a new entry after every entry with cmp <= 0. Unlike
  // UpperBound it may be the end of a leaf that has a next one: the new
  // entry must go into the leaf that the separators lead to, or a
  // separator would end up above an entry it should lie below.
  template <class F>
  Cursor InsertPlace(const F& cmp) const {
    return Descend([&](const uint8_t* e) { return cmp(e) > 0; }, false);
  }

  // REQUIRES: pos < Size().
  Cursor At(uint32_t pos) const;
  Cursor End() const;
  // Moves to the next or previous entry; false (cursor unchanged) at the
  // ends. REQUIRES: c is at an entry.
  bool Next(Cursor* c) const {
    DCHECK(c->leaf != nullptr && c->slot < c->leaf->count);
    if (c->slot + 1 < c->leaf->count) {
      ++c->slot;
    } else if (c->leaf->next != nullptr) {
      c->leaf = c->leaf->next;
      c->slot = 0;
    } else {
      return false;
    }
    ++c->pos;
    return true;
  }
  bool Prev(Cursor* c) const {
    DCHECK(c->leaf != nullptr && c->slot < c->leaf->count);
    if (c->slot > 0) {
      --c->slot;
    } else if (c->leaf->prev != nullptr) {
      c->leaf = c->leaf->prev;
      c->slot = c->leaf->count - 1;
    } else {
      return false;
    }
    --c->pos;
    return true;
  }

  uint8_t* Entry(const Cursor& c) const { return c.leaf->data + size_t{c.slot} * len_; }
  bool HasIds() const { return ids_; }
  // REQUIRES: HasIds().
  uint32_t Id(const Cursor& c) const {
    DCHECK(ids_);
    return c.leaf->ids[c.slot];
  }

  // Makes sure that one Insert of an entry with this id cannot run out of
  // memory half way; throws std::bad_alloc (changing nothing) otherwise.
  void Reserve(uint32_t id);
  // Inserts the entry before the cursor's place and returns its cursor.
  // REQUIRES: Reserve(id) since the last change; Size() < UINT32_MAX;
  // where comes from InsertPlace or End().
  Cursor Insert(const Cursor& where, const uint8_t* bytes, uint32_t id);
  // Fills an empty tree with n entries in their order: get(i, &bytes, &id)
  // names entry i. Leaves and inner nodes are filled left to right, full,
  // with no search. Throws std::bad_alloc, leaving the tree empty.
  // REQUIRES: Size() == 0; with tracking, every id below the id limit.
  void BulkLoad(uint32_t n, const std::function<void(uint32_t, const uint8_t**, uint32_t*)>& get);
  // Removes the entry at the cursor. REQUIRES: c is at an entry.
  void Erase(const Cursor& c);
  // Removes every entry and frees the nodes and the id map.
  void Clear();

  // Tracking maps entry ids to their leaves, so that Find works. It stays
  // on until DisableTracking (when place maps took over every lookup).
  void EnableTracking(uint32_t id_limit);
  bool Tracking() const { return tracking_; }
  // The cursor of the entry with this id. REQUIRES: tracking, id present.
  Cursor Find(uint32_t id) const {
    Cursor c = FindEntry(id);
    c.pos = PositionOf(c);
    return c;
  }
  // The same without its position (pos is kUnknownPos): the position is
  // the counts left of every ancestor, a walk that a read which never asks
  // for it need not pay.
  Cursor FindEntry(uint32_t id) const;
  // The 0-based position of an entry. REQUIRES: c is at an entry.
  uint32_t PositionOf(const Cursor& c) const;
  // True when the entry with this id is in the tree. REQUIRES: tracking.
  bool Contains(uint32_t id) const {
    DCHECK(tracking_);
    return id < where_.size() && where_[id] != nullptr;
  }

  // Place maps: for one integer field whose values are unique and dense
  // (every value below DenseLimit), the leaf of every entry by its value,
  // a plain array. A lookup by the value is one array slot and one leaf:
  // no hash, no entry id, no descent. Every insert, move between leaves,
  // erase and Rewrite keeps the maps right; a caller that would insert a
  // value a map cannot hold (a repeat, or too large) drops the map first.
  // tag names the map for the caller (its field number).
  struct PlaceMap {
    uint32_t tag;
    uint32_t offset;
    uint32_t size;         // 1, 2 or 4 bytes, read zero-extended
    bool sort_only;        // the caller's: made for lookups by the sort field
    // By value: 1 + the number of the leaf that holds it, 0 where no entry
    // does. Numbers take half the room of pointers; by_no_ is small.
    std::vector<uint32_t> at;
    uint32_t Value(const uint8_t* entry) const { return LoadZeroExtended(entry + offset, size); }
  };
  // Makes a map of the field at (offset, size) over the entries there are;
  // nothing is made when a value is past the dense limit or held twice.
  // Throws std::bad_alloc, changing nothing.
  enum class MapResult { kMade, kNotDense, kRepeated };
  MapResult MakeMap(uint32_t tag, uint32_t offset, uint32_t size, bool sort_only);
  PlaceMap* MapFor(uint32_t tag);
  const PlaceMap* MapFor(uint32_t tag) const;
  // The leaf in which map m places value v, or null when no entry holds v.
  // REQUIRES: m is one of this tree's maps.
  const Leaf* MapLeaf(const PlaceMap& m, uint32_t v) const {
    if (v >= m.at.size() || m.at[v] == 0) return nullptr;
    return LeafByNo(m.at[v] - 1);
  }
  // For a prefetch: the by_no_ slot that MapLeaf reads for v (null when
  // no entry holds v or its leaf is a slab's, found without a read), and
  // where a leaf's entries begin (a fixed distance from its start, so
  // known without reading the leaf).
  Leaf* const* MapLeafSlot(const PlaceMap& m, uint32_t v) const {
    if (v >= m.at.size() || m.at[v] == 0 || m.at[v] - 1 >= kSlabNumbers) return nullptr;
    return &by_no_[m.at[v] - 1];
  }
  // A hint for a later lookup of v through map m: stage 0 fetches v's
  // slot, stage 1 reads the slot and fetches the whole block of the leaf
  // it names (a later FindInMap then finds both in cache). Nothing for a
  // value no entry holds. REQUIRES: m is one of this tree's maps.
  void PrefetchValue(const PlaceMap& m, uint32_t v, int32_t stage) const {
    if (v >= m.at.size()) return;
    if (stage == 0) {
      __builtin_prefetch(&m.at[v]);
    } else if (const Leaf* leaf = MapLeaf(m, v)) {
      PrefetchLeaf(leaf);
    }
  }
  const uint8_t* DataOf(const Leaf* l) const {
    return reinterpret_cast<const uint8_t*>(l) + LeafDataOffset();
  }
  void DropMap(uint32_t tag);
  // Gives this (empty) tree maps of the same fields as other's, sized for
  // its values, for a BulkLoad of the same entries.
  void CopyMapsFrom(const EntryTree& other);
  // The tag of a map that cannot take the entry bytes and why (a value
  // another entry holds, or one past the dense limit), or false when all
  // can. An entry being rewritten (replacing, at an entry) does not count
  // as another holder of its own value.
  bool MapRefuses(const uint8_t* bytes, const Cursor* replacing, uint32_t* tag,
                  MapResult* why) const;
  // Stops tracking (the id map goes). REQUIRES: nothing needs Find.
  void DisableTracking();
  // Makes room in every map for the entry bytes' values. REQUIRES: no map
  // refuses them. Throws std::bad_alloc, changing nothing that is seen.
  void ReserveMaps(const uint8_t* bytes);
  // The slots a map is given when its highest value is top.
  static size_t MapSlots(uint32_t top);
  // The entry whose field (of map tag) holds value, pos kUnknownPos; leaf
  // null when there is none. ascending: the leaves are sorted by that field
  // as an unsigned number (it leads the order), so the slot is searched,
  // not scanned.
  Cursor FindValue(uint32_t tag, uint32_t value, bool ascending) const {
    return FindInMap(*MapFor(tag), value, ascending);
  }
  // The same through the map itself. fetch_leaf: ask for the leaf's whole
  // block first (false where the caller's prefetch brought the entry in
  // already). REQUIRES: m is one of this tree's maps.
  Cursor FindInMap(const PlaceMap& m, uint32_t value, bool ascending, bool fetch_leaf = true) const;
  // Overwrites the entry at c with bytes that keep its place in the order.
  // REQUIRES: no map refuses bytes (replacing c), ReserveMaps(bytes).
  void Rewrite(const Cursor& c, const uint8_t* bytes);
  // Values below this may be mapped when the tree holds n entries (signed
  // fields stay non-negative, so their unsigned order is theirs).
  static uint64_t DenseLimit(uint32_t size, size_t n) {
    uint64_t cap = uint64_t{1} << (8 * size - 1);
    uint64_t dense = 2 * uint64_t{n} + 4096;
    return dense < cap ? dense : cap;
  }

  // Bytes held by nodes and the tracking map; by the place maps.
  size_t MemoryBytes() const;
  size_t SlabBytes() const { return slabs_.size() * kSlabBytes; }
  size_t MapBytes() const;

  // Checks every invariant; cmp(a, b) compares two entries under the order
  // the entries must follow. On failure *why names the first broken one.
  bool Verify(const std::function<int(const uint8_t*, const uint8_t*)>& cmp,
              std::string* why) const;

 private:
  template <class After>
  Cursor Descend(const After& after, bool normalize) const {
    Cursor c;
    if (root_ == nullptr) return c;
    const Node* n = root_;
    uint32_t pos = 0;
    uint32_t level = 1;
    while (!n->leaf) {
      const Inner* in = static_cast<const Inner*>(n);
      // The last child whose separator does not lie after the key.
      uint32_t lo = 1, hi = in->count;
      while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (after(in->sep + size_t{mid} * len_)) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      uint32_t j = lo - 1;
      for (uint32_t k = 0; k < j; ++k) pos += in->cnt[k];
      n = in->child[j];
      if (++level == height_) {
        PrefetchLeaf(n);
      } else {
        PrefetchBlock(n, inner_bytes_);
      }
    }
    Leaf* leaf = const_cast<Leaf*>(static_cast<const Leaf*>(n));
    uint32_t lo = 0, hi = leaf->count;
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      if (after(leaf->data + size_t{mid} * len_)) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    c.pos = pos + lo;
    if (normalize && lo == leaf->count && leaf->next != nullptr) {
      c.leaf = leaf->next;
      c.slot = 0;
    } else {
      c.leaf = leaf;
      c.slot = lo;
    }
    return c;
  }

  // Asks for a node's whole block at once, as soon as its address is
  // known: a binary search within the node (or the guess from a leaf's
  // first entry) then waits for one miss from memory, not one per probe.
  // A descent asks for each node below the root this way.
  void PrefetchLeaf(const void* l) const { PrefetchBlock(l, leaf_bytes_); }
  static void PrefetchBlock(const void* b, size_t bytes) {
    const char* p = static_cast<const char*>(b);
    for (size_t off = 0; off < bytes; off += 64) __builtin_prefetch(p + off);
    __builtin_prefetch(p + bytes - 1);
  }
  // Leaf numbers from kSlabNumbers on name a slab block by its place:
  // kSlabNumbers + (slab << slab_shift_) + block. A lookup through a place
  // map then goes from the map's slot straight to the leaf, where a table
  // of leaves (a large one: a pointer per leaf) would cost a miss of its
  // own; a shift, not a product, because a division on every lookup (a
  // scan makes four) would cost as much as the rest of the arithmetic.
  static constexpr uint32_t kSlabNumbers = uint32_t{1} << 31;
  Leaf* LeafByNo(uint32_t no) const {
    if (no < kSlabNumbers) return by_no_[no];
    no -= kSlabNumbers;
    const uint32_t block = no & ((uint32_t{1} << slab_shift_) - 1);
    return reinterpret_cast<Leaf*>(slab_start_[no >> slab_shift_] + size_t{block} * stride_);
  }
  size_t LeafDataOffset() const {
    return ((sizeof(Leaf) + 7) & ~size_t{7}) + (ids_ ? (size_t{leaf_cap_} * 4 + 7) & ~size_t{7} : 0);
  }
  Leaf* NewLeaf();
  // A leaf block (ids, data and slab set). Small trees take each from the
  // heap. A large one cuts them from slabs (heap blocks too, so every heap
  // figure counts them) whose 2 MB-aligned interior is advised for huge
  // pages: reads that reach leaves at random places (rows through a key)
  // then miss the TLB rarely, where with small pages nearly every such read
  // walks the page tables. Throws std::bad_alloc.
  Leaf* NewLeafBlock();
  // Slabs go back to the heap once none of their blocks is in use.
  void ReleaseSlabs();
  Inner* NewInner();
  void FreeNode(Node* n);
  // Leaf numbers: a leaf takes one in NewLeaf and gives it back when it
  // is freed; GrowNumbers makes room for one more (throws bad_alloc).
  void GrowNumbers();
  void ReleaseNumber(const Leaf* l);
  void DestroyNode(Node* n);
  void FreeSubtree(Node* n);

  // Notes that the entries in [from, to) of the leaf are there (id map and
  // place maps).
  void Track(Leaf* leaf, uint32_t from, uint32_t to);
  void Untrack(const Leaf* leaf, uint32_t slot);
  // Moves k entries from a[from] to b[at] (b has room; ranges do not
  // overlap: a != b).
  void MoveEntries(Leaf* a, uint32_t from, Leaf* b, uint32_t at, uint32_t k);
  // memmove of k entry ids within or between leaves; nothing without ids.
  void MoveIds(Leaf* to, uint32_t to_slot, const Leaf* from, uint32_t from_slot, uint32_t k);
  void AddUp(Node* n, int32_t delta);
  static uint32_t Total(const Node* n);
  static bool Rightmost(const Node* n);
  static bool Leftmost(const Node* n);

  // Writes an entry into a leaf with room (counts above not changed).
  void PutAt(Leaf* leaf, uint32_t slot, const uint8_t* bytes, uint32_t id);
  // Makes room in a full leaf by moving entries to a neighbour under the
  // same parent that has room, then inserts; false when neither has room.
  bool ShiftInsert(Leaf* leaf, uint32_t slot, const uint8_t* bytes, uint32_t id, Cursor* c);
  Cursor SplitInsert(Leaf* leaf, uint32_t slot, const uint8_t* bytes, uint32_t id);
  void InsertChild(Inner* p, uint32_t idx, Node* child, uint32_t count, const uint8_t* sep);
  void NewRoot(Node* left, Node* right, const uint8_t* sep);
  void RemoveChild(Inner* p, uint32_t idx);
  // The tree's last node, an empty root, goes: the tree is empty.
  void DropRoot();
  void RebalanceLeaf(Leaf* leaf);
  void RebalanceInner(Inner* p);
  void Unlink(Leaf* leaf);

  bool VerifyNode(const Node* n, uint32_t depth, uint32_t* leaf_depth,
                  const std::function<int(const uint8_t*, const uint8_t*)>& cmp,
                  std::vector<const Leaf*>* leaves, std::string* why) const;
  const uint8_t* FirstEntry(const Node* n) const;
  const uint8_t* LastEntry(const Node* n) const;

  const uint32_t len_;
  const bool ids_;
  const uint32_t leaf_cap_;
  const uint32_t inner_cap_;
  size_t leaf_bytes_;
  size_t inner_bytes_;

  Node* root_ = nullptr;
  Leaf* first_ = nullptr;
  Leaf* last_ = nullptr;
  uint32_t size_ = 0;
  uint32_t height_ = 0;  // levels; 0 when empty
  size_t leaves_ = 0;
  size_t inners_ = 0;

  std::vector<Leaf*> spare_leaves_;
  std::vector<Inner*> spare_inners_;

  // Leaf blocks: plain_blocks_ from the heap one by one, slab_blocks_ cut
  // from slabs_, both counting blocks in the tree and spare ones; freed
  // slab blocks wait in slab_free_ (chained through next) for reuse.
  size_t plain_blocks_ = 0;
  size_t slab_blocks_ = 0;
  // slab_start_[k]: the first block of slabs_[k] (its first cache line);
  // per_slab_ blocks of stride_ bytes are cut from each, slab_cut_ of them
  // so far from the newest.
  std::vector<void*> slabs_;
  std::vector<uint8_t*> slab_start_;
  size_t stride_ = 0;
  uint32_t per_slab_ = 0;
  uint32_t slab_shift_ = 0;  // 2^slab_shift_ >= per_slab_
  uint32_t slab_cut_ = 0;
  Leaf* slab_free_ = nullptr;

  bool tracking_ = false;
  std::vector<Leaf*> where_;  // by entry id, when tracking
  std::vector<Leaf*> by_no_;  // leaves not cut from slabs, by number; null for free numbers
  std::vector<uint32_t> free_no_;
  std::vector<PlaceMap> maps_;
};

}  // namespace orv_queue

#endif  // RUNTIME_QUEUE_QUEUE_TREE_H_
