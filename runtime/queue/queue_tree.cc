/*
 * Stores fixed-length entries, with optional ids, in a B+ tree whose inner nodes hold the entry
 * count of each child, so a position is found by walking down the counts and computed by walking
 * up the parent links. Insert does not compare entries: the cursor handed in decides the place, so
 * the caller keeps the order. An insert into a full leaf first tries to pass entries to a sibling
 * and otherwise splits upward, while an erase merges or borrows upward. Side tables lead from an
 * id or a small value to the leaf that holds it, and are updated wherever entries change leaf.
 * Reserve and ReserveMaps come before an insert that must not allocate.
 */
#include "runtime/queue/queue_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "host/dcheck.h"

namespace orv_queue {

namespace {

constexpr size_t Align8(size_t n) {
  return (n + 7) & ~size_t{7};
}

constexpr size_t Align64(size_t n) {
  return (n + 63) & ~size_t{63};
}

// Asks for huge pages on the 2 MB-aligned part of a fresh slab. Only a
// hint: where it is refused or unknown the slab keeps small pages.
void AdviseHugePages(void* p, size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // The start is rounded up and the end down, so the advice covers only whole 2 MB pages inside
  // the block. A block that contains no such page gives hi <= lo and is left alone.
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t lo = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (hi > lo) (void)madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

// An id costs 4 bytes beside its entry, so a leaf with ids holds fewer entries for the same byte
// budget. The lower clamp means that very long entries make a leaf larger than kLeafBytes, not
// unusably small.
uint32_t LeafCapacity(uint32_t len, bool ids) {
  size_t cap = EntryTree::kLeafBytes / (size_t{len} + (ids ? 4 : 0));
  return static_cast<uint32_t>(std::clamp<size_t>(cap, EntryTree::kMinLeaf, 1024));
}

// A child costs its pointer, a 4-byte count and one separator of entry length. At least 4 children
// are kept however long the entries are, which InsertChild relies on when it splits a node after
// its first child.
uint32_t InnerCapacity(uint32_t len) {
  size_t cap = EntryTree::kInnerBytes / (size_t{len} + sizeof(void*) + 4);
  return static_cast<uint32_t>(std::clamp<size_t>(cap, 4, EntryTree::kMaxFanout));
}

// Spare nodes kept after merges, so that an insert-delete rhythm around a
// node boundary does not allocate each time.
constexpr size_t kMaxSpare = 8;

}  // namespace

EntryTree::EntryTree(uint32_t entry_length, bool with_ids)
    : len_(entry_length),
      ids_(with_ids),
      leaf_cap_(LeafCapacity(entry_length, with_ids)),
      inner_cap_(InnerCapacity(entry_length)) {
  // FreeNode keeps up to kMaxSpare nodes; reserving here keeps an erase
  // from allocating.
  spare_leaves_.reserve(kMaxSpare);
  spare_inners_.reserve(kMaxSpare);
  leaf_bytes_ = LeafDataOffset() + size_t{leaf_cap_} * len_;
  // Slab blocks start on cache lines: a leaf's header and its first
  // entries are then two whole lines. A slab's first line starts at most
  // 63 bytes into it.
  stride_ = Align64(leaf_bytes_);
  // The 63 bytes are what aligning the slab's start may use up. The loop below then finds a power
  // of two that is not less than per_slab_, so that slab and place can be packed into one number:
  // 5 blocks per slab need a shift of 3.
  per_slab_ = static_cast<uint32_t>((kSlabBytes - 63) / stride_);
  while ((uint32_t{1} << slab_shift_) < per_slab_) ++slab_shift_;
  // One block holds the header, the child pointers, the counts and the separators, in that order.
  // The counts are padded to 8 bytes. NewInner and Reserve cut the block by the same sums, so the
  // three places must change together.
  inner_bytes_ = Align8(sizeof(Inner)) + size_t{inner_cap_} * sizeof(Node*) +
                 Align8(size_t{inner_cap_} * 4) + size_t{inner_cap_} * len_;
}

// The slabs go last: DestroyNode writes into a slab block to put it on the free list, and
// ReleaseSlabs expects no block to be in use.
EntryTree::~EntryTree() {
  Clear();
  for (Leaf* l : spare_leaves_) DestroyNode(l);
  for (Inner* i : spare_inners_) DestroyNode(i);
  ReleaseSlabs();
}

// Takes a block from the free list, else the next uncut one of the newest slab, else from a new
// slab or the heap. The leaf comes back with its arrays set but without links, count or, for a
// heap block, a number; NewLeaf fills those in.
EntryTree::Leaf* EntryTree::NewLeafBlock() {
  uint8_t* block;
  bool slab = true;
  uint32_t no = 0;
  if (slab_free_ != nullptr) {
    // A slab block keeps the number of its place.
    block = reinterpret_cast<uint8_t*>(slab_free_);
    // The number and the link are read out of the old header now, because the placement new
    // further down builds a new Leaf over it.
    no = slab_free_->no;
    slab_free_ = slab_free_->next;
  } else {
    if (slabs_.empty() || slab_cut_ == per_slab_) {
      // Slab numbers stay below 2^32 - 1, so that 1 + number fits a map slot.
      const size_t max_slabs = (size_t{kSlabNumbers} - 2) >> slab_shift_;
      // The heap serves while its leaves add up to less than kSlabFrom, so a small tree never pays
      // for a whole slab. It also serves when fewer than four blocks would fit a slab, or when the
      // slab numbers have run out.
      if (plain_blocks_ * leaf_bytes_ < kSlabFrom || stride_ > kSlabBytes / 4 ||
          slabs_.size() >= max_slabs) {
        slab = false;
      } else {
        // Both vectors get their room before the malloc, so that the push_backs cannot throw and
        // lose the new slab.
        slabs_.reserve(slabs_.size() + 1);
        slab_start_.reserve(slabs_.size() + 1);
        void* s = std::malloc(kSlabBytes);
        if (s == nullptr) throw std::bad_alloc();
        slabs_.push_back(s);
        slab_start_.push_back(reinterpret_cast<uint8_t*>(Align64(reinterpret_cast<uintptr_t>(s))));
        AdviseHugePages(s, kSlabBytes);
        slab_cut_ = 0;
      }
    }
    if (slab) {
      block = slab_start_.back() + size_t{slab_cut_} * stride_;
      // The number packs slab index and place above kSlabNumbers. With a shift of 3, place 5 of
      // slab 2 gets kSlabNumbers + 21, and shifting and masking find the block again without a
      // table.
      no = kSlabNumbers + (static_cast<uint32_t>(slabs_.size() - 1) << slab_shift_) + slab_cut_;
      ++slab_cut_;
    } else {
      block = static_cast<uint8_t*>(::operator new(leaf_bytes_));
    }
  }
  if (slab) {
    ++slab_blocks_;
  } else {
    ++plain_blocks_;
  }
  Leaf* l = new (block) Leaf;
  l->ids = ids_ ? reinterpret_cast<uint32_t*>(block + Align8(sizeof(Leaf))) : nullptr;
  l->data = block + LeafDataOffset();
  l->slab = slab;
  l->no = no;  // a slab block's for good; NewLeaf numbers the others
  DCHECK(!slab || LeafByNo(no) == l);
  return l;
}

// The free list runs through the blocks themselves, so it has to be emptied along with the slabs.
// Swapping with an empty vector gives up the capacity too, which clear would keep.
void EntryTree::ReleaseSlabs() {
  DCHECK(slab_blocks_ == 0);
  for (void* s : slabs_) std::free(s);
  std::vector<void*>().swap(slabs_);
  std::vector<uint8_t*>().swap(slab_start_);
  slab_cut_ = 0;
  slab_free_ = nullptr;
}

// free_no_ grows first. If the second reserve throws, free_no_ merely has room to spare; the other
// way round by_no_ could hand out more numbers than free_no_ can take back.
void EntryTree::GrowNumbers() {
  // free_no_ can always take every number, so that a leaf freed by an
  // erase gives its number back without allocating.
  size_t cap = std::max<size_t>(16, 2 * by_no_.capacity());
  free_no_.reserve(cap);
  by_no_.reserve(cap);
}

// Both steps that can throw, growing the number tables and getting a block, come before the tree's
// own state changes. A heap leaf gets its number here and not with its block, so a spare leaf
// holds no number.
EntryTree::Leaf* EntryTree::NewLeaf() {
  if (free_no_.empty() && by_no_.size() == by_no_.capacity()) GrowNumbers();
  Leaf* l;
  if (!spare_leaves_.empty()) {
    l = spare_leaves_.back();
    spare_leaves_.pop_back();
  } else {
    l = NewLeafBlock();
  }
  l->parent = nullptr;
  l->count = 0;
  l->pidx = 0;
  l->leaf = true;
  // A spare or recycled leaf may still carry links from its former place in the chain or the free
  // list.
  l->prev = l->next = nullptr;
  if (l->slab) {
    // Numbered by its place in its slab.
  } else if (!free_no_.empty()) {
    l->no = free_no_.back();
    free_no_.pop_back();
    by_no_[l->no] = l;
  } else {
    l->no = static_cast<uint32_t>(by_no_.size());
    by_no_.push_back(l);  // within the capacity made above
  }
  ++leaves_;
  return l;
}

EntryTree::Inner* EntryTree::NewInner() {
  Inner* in;
  if (!spare_inners_.empty()) {
    in = spare_inners_.back();
    spare_inners_.pop_back();
  } else {
    uint8_t* block = static_cast<uint8_t*>(::operator new(inner_bytes_));
    in = new (block) Inner;
    uint8_t* p = block + Align8(sizeof(Inner));
    in->child = reinterpret_cast<Node**>(p);
    p += size_t{inner_cap_} * sizeof(Node*);
    // The pointers before and the padded counts after keep this array aligned; the separators are
    // plain bytes and need no alignment.
    in->cnt = reinterpret_cast<uint32_t*>(p);
    p += Align8(size_t{inner_cap_} * 4);
    in->sep = p;
  }
  in->parent = nullptr;
  in->count = 0;
  in->pidx = 0;
  in->leaf = false;
  in->slab = false;
  ++inners_;
  return in;
}

// The emptied slot stays in by_no_, so other leaves keep their numbers and the place maps that
// hold them stay right. NewLeaf hands out the last freed number first.
void EntryTree::ReleaseNumber(const Leaf* l) {
  if (l->slab) return;  // the number goes with the block
  by_no_[l->no] = nullptr;
  free_no_.push_back(l->no);  // capacity kept by GrowNumbers
}

// Takes a node out of the tree's counts and keeps its block as a spare while there is room. The
// caller has already unlinked a leaf and moved its entries away, as nothing here looks at them.
void EntryTree::FreeNode(Node* n) {
  if (n->leaf) {
    ReleaseNumber(static_cast<Leaf*>(n));
    --leaves_;
    if (spare_leaves_.size() < kMaxSpare) {
      spare_leaves_.push_back(static_cast<Leaf*>(n));
      return;
    }
  } else {
    --inners_;
    if (spare_inners_.size() < kMaxSpare) {
      spare_inners_.push_back(static_cast<Inner*>(n));
      return;
    }
  }
  DestroyNode(n);
}

// A slab block cannot be returned to the heap by itself, so it joins the free list through its
// next link and keeps its number in the header. Node totals such as leaves_ are the caller's to
// adjust.
void EntryTree::DestroyNode(Node* n) {
  if (n->leaf && n->slab) {
    Leaf* l = static_cast<Leaf*>(n);
    l->next = slab_free_;
    slab_free_ = l;
    --slab_blocks_;
    return;
  }
  if (n->leaf) --plain_blocks_;
  // Nodes are trivially destructible records placed in raw blocks.
  ::operator delete(static_cast<void*>(n));
}

// Children go before their parent, whose child array is still being read. Leaf numbers are not
// given back one by one, because Clear, the caller, drops the number tables whole.
void EntryTree::FreeSubtree(Node* n) {
  if (!n->leaf) {
    Inner* in = static_cast<Inner*>(n);
    for (uint32_t i = 0; i < in->count; ++i) FreeSubtree(in->child[i]);
    --inners_;
  } else {
    --leaves_;
  }
  DestroyNode(n);
}

// Empties the tree but keeps its setup: tracking stays on and the place maps stay registered with
// empty arrays. Before the next tracked or mapped entry, Reserve and ReserveMaps must therefore
// size the arrays again.
void EntryTree::Clear() {
  if (root_ != nullptr) FreeSubtree(root_);
  root_ = nullptr;
  first_ = last_ = nullptr;
  size_ = 0;
  height_ = 0;
  // The id map goes too (ids start again); it grows back with the adds,
  // and so do the place maps' arrays (the maps themselves stay).
  std::vector<Leaf*>().swap(where_);
  for (PlaceMap& m : maps_) std::vector<uint32_t>().swap(m.at);
  std::vector<Leaf*>().swap(by_no_);
  std::vector<uint32_t>().swap(free_no_);
  // The slabs go back to the heap with their last block.
  if (!slabs_.empty()) {
    // A spare leaf that lives in a slab would keep slab_blocks_ above zero and the slabs
    // allocated. Those spares are handed back, and the heap spares are moved together at the front
    // of the list.
    size_t kept = 0;
    for (Leaf* l : spare_leaves_) {
      if (l->slab) {
        DestroyNode(l);
      } else {
        spare_leaves_[kept++] = l;
      }
    }
    spare_leaves_.resize(kept);
    if (slab_blocks_ == 0) ReleaseSlabs();
  }
}

// Does the allocating for one Insert in advance, so that a failure shows up here, with the entries
// untouched, and not halfway through a split. Place maps are sized separately by ReserveMaps.
void EntryTree::Reserve(uint32_t id) {
  // A split needs one leaf (and its number), one inner node per level and
  // a new root.
  if (free_no_.empty() && by_no_.size() == by_no_.capacity()) GrowNumbers();
  while (spare_leaves_.empty()) {
    Leaf* l = NewLeafBlock();
    // A spare can reach DestroyNode without ever passing through NewLeaf, so its kind must be set
    // already.
    l->leaf = true;
    spare_leaves_.push_back(l);
  }
  // At height 3 a split can reach two inner levels and add a root, which is 3 nodes; the loop
  // keeps 4, one more than needed.
  while (spare_inners_.size() < height_ + 1) {
    // Makes room in the list before the block exists, so that the push_back below cannot throw and
    // leak it.
    spare_inners_.reserve(height_ + 1);
    uint8_t* block = static_cast<uint8_t*>(::operator new(inner_bytes_));
    Inner* in = new (block) Inner;
    in->leaf = false;
    in->slab = false;
    uint8_t* p = block + Align8(sizeof(Inner));
    in->child = reinterpret_cast<Node**>(p);
    p += size_t{inner_cap_} * sizeof(Node*);
    in->cnt = reinterpret_cast<uint32_t*>(p);
    p += Align8(size_t{inner_cap_} * 4);
    in->sep = p;
    spare_inners_.push_back(in);
  }
  // Grows by half the old size beyond what the id needs, so that rising ids do not resize each
  // time: with 100 slots, id 100 makes 151.
  if (tracking_ && id >= where_.size()) where_.resize(size_t{id} + 1 + where_.size() / 2, nullptr);
}

// Subtracts the counts of the children passed over until the position falls inside one. With
// counts 5, 3, 4, position 6 skips the first child and becomes slot 1 of the second. A position at
// or beyond size_ would run off the counts, hence the check.
EntryTree::Cursor EntryTree::At(uint32_t pos) const {
  DCHECK(pos < size_);
  Cursor c;
  c.pos = pos;
  const Node* n = root_;
  while (!n->leaf) {
    const Inner* in = static_cast<const Inner*>(n);
    uint32_t j = 0;
    while (pos >= in->cnt[j]) pos -= in->cnt[j++];
    n = in->child[j];
  }
  c.leaf = const_cast<Leaf*>(static_cast<const Leaf*>(n));
  c.slot = pos;
  return c;
}

// The place after the last entry, where an Insert appends. In an empty tree the leaf is null,
// which Insert accepts.
EntryTree::Cursor EntryTree::End() const {
  Cursor c;
  c.leaf = last_;
  c.slot = last_ != nullptr ? last_->count : 0;
  c.pos = size_;
  return c;
}

// Points the side tables at this leaf for slots from up to but not including to. The entries and
// ids must already be in those slots, and the tables large enough, since the writes are not
// bounds-checked. Maps store the leaf number plus one, so that 0 can mean no entry.
void EntryTree::Track(Leaf* leaf, uint32_t from, uint32_t to) {
  if (tracking_) {
    for (uint32_t i = from; i < to; ++i) where_[leaf->ids[i]] = leaf;
  }
  for (PlaceMap& m : maps_) {
    for (uint32_t i = from; i < to; ++i) m.at[m.Value(leaf->data + size_t{i} * len_)] = leaf->no + 1;
  }
}

// Reads the id and the mapped values out of the slot, so it must run before the entry is
// overwritten or shifted.
void EntryTree::Untrack(const Leaf* leaf, uint32_t slot) {
  if (tracking_) where_[leaf->ids[slot]] = nullptr;
  for (PlaceMap& m : maps_) m.at[m.Value(leaf->data + size_t{slot} * len_)] = 0;
}

// Copies entries between two different leaves (memcpy allows no overlap) and points the side
// tables at the new one. Neither count changes and the hole in a stays; both are left to the
// caller, who has made room in b.
void EntryTree::MoveEntries(Leaf* a, uint32_t from, Leaf* b, uint32_t at, uint32_t k) {
  std::memcpy(b->data + size_t{at} * len_, a->data + size_t{from} * len_, size_t{k} * len_);
  if (ids_) std::memcpy(b->ids + at, a->ids + from, size_t{k} * 4);
  Track(b, at, at + k);
}

// Shifts ids alongside their entries and allows overlap. It does not touch the side tables, which
// is right for shifts within a leaf because the tables record the leaf and not the slot.
void EntryTree::MoveIds(Leaf* to, uint32_t to_slot, const Leaf* from, uint32_t from_slot,
                        uint32_t k) {
  if (ids_) std::memmove(to->ids + to_slot, from->ids + from_slot, size_t{k} * 4);
}

// Adjusts the count that each ancestor holds for the branch n is in. A delta of -1 works on the
// unsigned counts by wrapping: 5 plus 2^32 - 1 gives 4. Correct pidx values along the path are
// essential.
void EntryTree::AddUp(Node* n, int32_t delta) {
  for (; n->parent != nullptr; n = n->parent) n->parent->cnt[n->pidx] += delta;
}

// Reads only the node itself and does not descend, so an inner node's cnt array has to be up to
// date before the call.
uint32_t EntryTree::Total(const Node* n) {
  if (n->leaf) return n->count;
  const Inner* in = static_cast<const Inner*>(n);
  uint32_t t = 0;
  for (uint32_t i = 0; i < in->count; ++i) t += in->cnt[i];
  return t;
}

// True when no ancestor has a child to the right of this path, so that the node is on the tree's
// right edge. The root qualifies trivially.
bool EntryTree::Rightmost(const Node* n) {
  for (; n->parent != nullptr; n = n->parent) {
    if (n->pidx + 1 != n->parent->count) return false;
  }
  return true;
}

bool EntryTree::Leftmost(const Node* n) {
  for (; n->parent != nullptr; n = n->parent) {
    if (n->pidx != 0) return false;
  }
  return true;
}

// Needs a leaf with a free slot. Only the leaf and the side tables are updated; the counts in the
// ancestors are the caller's, because ShiftInsert sets some of them itself.
void EntryTree::PutAt(Leaf* leaf, uint32_t slot, const uint8_t* bytes, uint32_t id) {
  uint8_t* at = leaf->data + size_t{slot} * len_;
  std::memmove(at + len_, at, size_t{leaf->count - slot} * len_);
  MoveIds(leaf, slot + 1, leaf, slot, leaf->count - slot);
  std::memcpy(at, bytes, len_);
  if (ids_) leaf->ids[slot] = id;
  ++leaf->count;
  Track(leaf, slot, slot + 1);
}

// Puts the entry in front of the one the cursor names, or after the last entry when the cursor has
// no leaf. After Reserve for this id, and ReserveMaps for these bytes, no step allocates or writes
// outside a table. Cursors taken earlier may be stale afterwards, as entries can move to other
// leaves.
EntryTree::Cursor EntryTree::Insert(const Cursor& where, const uint8_t* bytes, uint32_t id) {
  DCHECK(size_ < UINT32_MAX);
  if (root_ == nullptr) {
    Leaf* l = NewLeaf();
    root_ = first_ = last_ = l;
    height_ = 1;
  }
  Leaf* leaf = where.leaf != nullptr ? where.leaf : last_;
  uint32_t slot = where.leaf != nullptr ? where.slot : leaf->count;
  ++size_;
  Cursor c;
  if (leaf->count < leaf_cap_) {
    PutAt(leaf, slot, bytes, id);
    AddUp(leaf, 1);
    c.leaf = leaf;
    c.slot = slot;
  } else if (!ShiftInsert(leaf, slot, bytes, id, &c)) {
    c = SplitInsert(leaf, slot, bytes, id);
  }
  c.pos = where.pos;
  return c;
}

// Makes room in a full leaf without a new node by passing entries to a neighbour under the same
// parent, left first. Returns false with nothing changed when neither has room. Staying under one
// parent means that one separator and two counts describe the whole move.
bool EntryTree::ShiftInsert(Leaf* leaf, uint32_t slot, const uint8_t* bytes, uint32_t id,
                            Cursor* c) {
  uint32_t cap = leaf_cap_;
  Inner* p = leaf->parent;
  if (p == nullptr) return false;
  // Appends and prepends at the ends split instead: that leaves full leaves.
  if ((slot == cap && leaf->next == nullptr) || (slot == 0 && leaf->prev == nullptr)) {
    return false;
  }
  uint32_t i = leaf->pidx;
  Leaf* left = i > 0 ? static_cast<Leaf*>(p->child[i - 1]) : nullptr;
  Leaf* right = i + 1 < p->count ? static_cast<Leaf*>(p->child[i + 1]) : nullptr;
  if (left != nullptr && left->count < cap) {
    // Hand about half the left neighbour's room over from this leaf's front.
    uint32_t m = (cap - left->count + 1) / 2;
    bool into_left = slot < m;
    if (into_left) m = slot;  // only the entries before the new one move
    MoveEntries(leaf, 0, left, left->count, m);
    left->count += m;
    std::memmove(leaf->data, leaf->data + size_t{m} * len_, size_t{cap - m} * len_);
    MoveIds(leaf, 0, leaf, m, cap - m);
    leaf->count = cap - m;
    if (into_left) {
      c->leaf = left;
      c->slot = left->count;
      PutAt(left, left->count, bytes, id);
    } else {
      c->leaf = leaf;
      c->slot = slot - m;
      PutAt(leaf, slot - m, bytes, id);
    }
    // These counts are set outright and already include the new entry, so AddUp starts at the
    // parent to raise only the levels above it.
    p->cnt[i - 1] = left->count;
    p->cnt[i] = leaf->count;
    std::memcpy(p->sep + size_t{i} * len_, leaf->data, len_);
    AddUp(p, 1);
    return true;
  }
  if (right != nullptr && right->count < cap) {
    uint32_t m = (cap - right->count + 1) / 2;
    // Mirrors the left case. With capacity 10, m of 2 and slot 9, one entry moves and the new one
    // goes in front of it in the right leaf; slot 8 equals cap - m and still fits at the end of
    // this leaf.
    bool into_right = slot > cap - m;
    if (into_right) m = cap - slot;  // only the entries after the new one move
    // The right leaf's entries make way at the front first, since MoveEntries writes over slots 0
    // to m - 1.
    std::memmove(right->data + size_t{m} * len_, right->data, size_t{right->count} * len_);
    MoveIds(right, m, right, 0, right->count);
    MoveEntries(leaf, cap - m, right, 0, m);
    right->count += m;
    leaf->count = cap - m;
    if (into_right) {
      c->leaf = right;
      c->slot = 0;
      PutAt(right, 0, bytes, id);
    } else {
      c->leaf = leaf;
      c->slot = slot;
      PutAt(leaf, slot, bytes, id);
    }
    p->cnt[i] = leaf->count;
    p->cnt[i + 1] = right->count;
    std::memcpy(p->sep + size_t{i + 1} * len_, right->data, len_);
    AddUp(p, 1);
    return true;
  }
  return false;
}

// Splits a full leaf and adds the entry to one half. A cut at either end of the chain leaves one
// leaf full and the new entry alone in the other, so loading in ascending or descending order
// packs leaves fully instead of by half.
EntryTree::Cursor EntryTree::SplitInsert(Leaf* leaf, uint32_t slot, const uint8_t* bytes,
                                         uint32_t id) {
  uint32_t cap = leaf_cap_;
  uint32_t k;  // entries that stay in the old leaf
  if (slot == cap && leaf->next == nullptr) {
    k = cap;  // appending: keep the full leaf full
  } else if (slot == 0 && leaf->prev == nullptr) {
    k = 0;  // prepending
  } else {
    k = cap / 2;
  }
  Leaf* right = NewLeaf();
  MoveEntries(leaf, k, right, 0, cap - k);
  right->count = cap - k;
  leaf->count = k;
  right->next = leaf->next;
  right->prev = leaf;
  if (leaf->next != nullptr) {
    leaf->next->prev = right;
  } else {
    last_ = right;
  }
  leaf->next = right;

  Leaf* into = leaf;
  uint32_t s = slot;
  // A slot right at the cut goes to the end of the old leaf, except when that leaf stayed full.
  // With capacity 10 and k of 5, slot 5 is appended on the left and slot 7 becomes slot 2 on the
  // right. When prepending, k is 0 and the entry goes into the emptied old leaf.
  if (!(slot < k || (slot == k && k < cap))) {
    into = right;
    s = slot - k;
  }
  uint8_t* at = into->data + size_t{s} * len_;
  std::memmove(at + len_, at, size_t{into->count - s} * len_);
  MoveIds(into, s + 1, into, s, into->count - s);
  std::memcpy(at, bytes, len_);
  if (ids_) into->ids[s] = id;
  ++into->count;
  Track(into, s, s + 1);

  if (leaf->parent == nullptr) {
    NewRoot(leaf, right, right->data);
  } else {
    Inner* p = leaf->parent;
    // The old leaf's count is corrected first. Together with the new child's count, the parent
    // then covers exactly one entry more than before, which is the 1 that InsertChild passes up.
    p->cnt[leaf->pidx] = leaf->count;
    InsertChild(p, leaf->pidx + 1, right, right->count, right->data);
  }
  Cursor c;
  c.leaf = into;
  c.slot = s;
  return c;
}

// Only separator 1 is written. The separator of child 0 has no left neighbour to divide it from
// and is not read while the node is the root.
void EntryTree::NewRoot(Node* left, Node* right, const uint8_t* sep) {
  Inner* r = NewInner();
  r->count = 2;
  r->child[0] = left;
  r->child[1] = right;
  r->cnt[0] = Total(left);
  r->cnt[1] = Total(right);
  std::memcpy(r->sep + len_, sep, len_);
  left->parent = r;
  left->pidx = 0;
  right->parent = r;
  right->pidx = 1;
  root_ = r;
  ++height_;
}

// Adds a child that was split off its left neighbour at idx - 1, whose count the caller has
// already lowered. Where p has room, the ancestors gain the one new entry. Where it has none, p
// splits and the same step repeats one level up, ending at the latest in a new root.
void EntryTree::InsertChild(Inner* p, uint32_t idx, Node* child, uint32_t count,
                            const uint8_t* sep) {
  uint32_t cap = inner_cap_;
  auto place = [&](Inner* in, uint32_t i) {
    std::memmove(in->child + i + 1, in->child + i, size_t{in->count - i} * sizeof(Node*));
    std::memmove(in->cnt + i + 1, in->cnt + i, size_t{in->count - i} * 4);
    std::memmove(in->sep + size_t{i + 1} * len_, in->sep + size_t{i} * len_,
                 size_t{in->count - i} * len_);
    in->child[i] = child;
    in->cnt[i] = count;
    std::memcpy(in->sep + size_t{i} * len_, sep, len_);
    ++in->count;
    child->parent = in;
    // Children from the insertion point on have moved by one, and AddUp, PositionOf and the
    // sibling lookups depend on their pidx.
    for (uint32_t j = i; j < in->count; ++j) in->child[j]->pidx = j;
  };
  if (p->count < cap) {
    place(p, idx);
    AddUp(p, 1);
    return;
  }
  // Cuts to suit loads at either edge, as in SplitInsert. Prepending always splits child 0, so its
  // new sibling arrives at idx 1: with capacity 16, p keeps 2 children and q takes 15, nearly
  // full.
  uint32_t k;
  if (idx == cap && Rightmost(p)) {
    k = cap;
  } else if (idx == 1 && Leftmost(p)) {
    k = 1;
  } else {
    k = cap / 2;
  }
  Inner* q = NewInner();
  uint32_t moved = cap - k;
  std::memcpy(q->child, p->child + k, size_t{moved} * sizeof(Node*));
  std::memcpy(q->cnt, p->cnt + k, size_t{moved} * 4);
  std::memcpy(q->sep, p->sep + size_t{k} * len_, size_t{moved} * len_);
  q->count = moved;
  p->count = k;
  for (uint32_t j = 0; j < moved; ++j) {
    q->child[j]->parent = q;
    q->child[j]->pidx = j;
  }
  // An index equal to k goes to the end of p, so q's first separator remains the one that stood at
  // the cut and can be handed to the parent as it is.
  if (idx < k || (idx == k && k < cap)) {
    place(p, idx);
  } else {
    place(q, idx - k);
  }
  if (p->parent == nullptr) {
    NewRoot(p, q, q->sep);
  } else {
    Inner* g = p->parent;
    g->cnt[p->pidx] = Total(p);
    InsertChild(g, p->pidx + 1, q, Total(q), q->sep);
  }
}

// Builds an empty tree bottom up from n entries that get supplies in order, with full leaves, then
// level upon level of inner nodes. The id table and the place maps must already be large enough
// for the entries, as Track writes to them directly. If memory runs out, the tree is empty again
// and the exception goes on to the caller.
void EntryTree::BulkLoad(uint32_t n,
                         const std::function<void(uint32_t, const uint8_t**, uint32_t*)>& get) {
  DCHECK(size_ == 0);
  if (n == 0) return;
  // made records the nodes taken so far, so that the handler can give them back even while they
  // are not yet linked into one tree.
  std::vector<Node*> level, made;
  try {
    level.reserve(n / leaf_cap_ + 1);
    made.reserve(n / leaf_cap_ + n / (leaf_cap_ * 2) + 8);
    Leaf* prev = nullptr;
    for (uint32_t i = 0; i < n;) {
      uint32_t k = std::min(leaf_cap_, n - i);
      Leaf* l = NewLeaf();
      made.push_back(l);
      for (uint32_t j = 0; j < k; ++j) {
        const uint8_t* bytes;
        uint32_t id = 0;
        get(i + j, &bytes, &id);
        if (ids_) l->ids[j] = id;
        std::memcpy(l->data + size_t{j} * len_, bytes, len_);
      }
      l->count = k;
      Track(l, 0, k);
      l->prev = prev;
      if (prev != nullptr) prev->next = l;
      prev = l;
      level.push_back(l);
      i += k;
    }
    height_ = 1;
    while (level.size() > 1) {
      std::vector<Node*> up;
      up.reserve(level.size() / inner_cap_ + 1);
      for (size_t i = 0; i < level.size();) {
        size_t k = std::min<size_t>(inner_cap_, level.size() - i);
        // No inner node with a single child: the last two share.
        if (level.size() - i - k == 1 && k > 2) --k;
        Inner* in = NewInner();
        made.push_back(in);
        for (uint32_t j = 0; j < k; ++j) {
          Node* c = level[i + j];
          in->child[j] = c;
          in->cnt[j] = Total(c);
          std::memcpy(in->sep + size_t{j} * len_, FirstEntry(c), len_);
          c->parent = in;
          c->pidx = j;
        }
        in->count = static_cast<uint32_t>(k);
        up.push_back(in);
        i += k;
      }
      level.swap(up);
      ++height_;
    }
    root_ = level[0];
    first_ = static_cast<Leaf*>(made[0]);
    last_ = prev;
    size_ = n;
  } catch (const std::bad_alloc&) {
    // The nodes are returned one by one, not through FreeSubtree, because the links between them
    // may be half made. Numbers go back singly too, as the tables are kept.
    for (Node* m : made) {
      if (m->leaf) {
        ReleaseNumber(static_cast<Leaf*>(m));
        --leaves_;
      } else {
        --inners_;
      }
      DestroyNode(m);
    }
    root_ = first_ = last_ = nullptr;
    size_ = height_ = 0;
    // Leaves already filled were entered in the side tables, and those references would now point
    // to freed blocks.
    if (tracking_) std::fill(where_.begin(), where_.end(), nullptr);
    for (PlaceMap& m : maps_) std::fill(m.at.begin(), m.at.end(), 0);
    throw;
  }
}

// Untracks first, while the slot still holds the entry, then closes the gap. The ancestors' counts
// are lowered before rebalancing, which moves counts between siblings and expects them to be
// right. The cursor must not be used afterwards, since its leaf may have been merged away.
void EntryTree::Erase(const Cursor& c) {
  DCHECK(c.leaf != nullptr && c.slot < c.leaf->count);
  Leaf* leaf = c.leaf;
  uint32_t s = c.slot;
  Untrack(leaf, s);
  uint8_t* at = leaf->data + size_t{s} * len_;
  std::memmove(at, at + len_, size_t{leaf->count - s - 1} * len_);
  MoveIds(leaf, s, leaf, s + 1, leaf->count - s - 1);
  --leaf->count;
  --size_;
  AddUp(leaf, -1);
  RebalanceLeaf(leaf);
}

// Takes the leaf out of the chain and moves the ends of the chain when it was first or last. Its
// own links stay as they were, and the parent is not touched.
void EntryTree::Unlink(Leaf* leaf) {
  if (leaf->prev != nullptr) {
    leaf->prev->next = leaf->next;
  } else {
    first_ = leaf->next;
  }
  if (leaf->next != nullptr) {
    leaf->next->prev = leaf->prev;
  } else {
    last_ = leaf->prev;
  }
}

// Closes the gap in the child, count and separator arrays. Counts above p need no change: the
// removed child was empty or a neighbour has taken over its count. RebalanceInner may free p, so
// callers must not touch p after this returns.
void EntryTree::RemoveChild(Inner* p, uint32_t idx) {
  uint32_t rest = p->count - idx - 1;
  std::memmove(p->child + idx, p->child + idx + 1, size_t{rest} * sizeof(Node*));
  std::memmove(p->cnt + idx, p->cnt + idx + 1, size_t{rest} * 4);
  std::memmove(p->sep + size_t{idx} * len_, p->sep + size_t{idx + 1} * len_, size_t{rest} * len_);
  --p->count;
  for (uint32_t j = idx; j < p->count; ++j) p->child[j]->pidx = j;
  RebalanceInner(p);
}

void EntryTree::DropRoot() {
  FreeNode(root_);
  root_ = first_ = last_ = nullptr;
  height_ = 0;
}

// Brings a leaf below half full back up after an erase: merge with a neighbour if both fit in one
// leaf, else borrow. A root leaf may hold any number of entries and is dropped only when empty.
void EntryTree::RebalanceLeaf(Leaf* leaf) {
  if (leaf->parent == nullptr) {
    if (leaf->count == 0) DropRoot();
    return;
  }
  uint32_t min = leaf_cap_ / 2;
  if (leaf->count >= min) return;
  Inner* p = leaf->parent;
  uint32_t i = leaf->pidx;
  Leaf* left = i > 0 ? static_cast<Leaf*>(p->child[i - 1]) : nullptr;
  Leaf* right = i + 1 < p->count ? static_cast<Leaf*>(p->child[i + 1]) : nullptr;
  auto merge = [&](Leaf* a, Leaf* b, uint32_t bidx) {
    // a takes the entries of b, its right neighbour (child bidx of p).
    MoveEntries(b, 0, a, a->count, b->count);
    a->count += b->count;
    // The count moves to a's place before b's is removed, so the sum that the ancestors hold for p
    // stays the same.
    p->cnt[bidx - 1] += b->count;
    Unlink(b);
    FreeNode(b);
    RemoveChild(p, bidx);
  };
  if (left != nullptr && left->count + leaf->count <= leaf_cap_) {
    merge(left, leaf, i);
    return;
  }
  if (right != nullptr && leaf->count + right->count <= leaf_cap_) {
    merge(leaf, right, i + 1);
    return;
  }
  if (left != nullptr) {
    // Borrow from the left: its last entries go to the front of this leaf.
    uint32_t k = (left->count - leaf->count) / 2;
    if (k == 0) return;
    std::memmove(leaf->data + size_t{k} * len_, leaf->data, size_t{leaf->count} * len_);
    MoveIds(leaf, k, leaf, 0, leaf->count);
    MoveEntries(left, left->count - k, leaf, 0, k);
    left->count -= k;
    leaf->count += k;
    p->cnt[i - 1] -= k;
    p->cnt[i] += k;
    // This leaf has a new first entry, so the separator in front of it must follow. In the borrow
    // from the right it is the right leaf's separator that changes.
    std::memcpy(p->sep + size_t{i} * len_, leaf->data, len_);
    return;
  }
  if (right != nullptr) {
    uint32_t k = (right->count - leaf->count) / 2;
    if (k == 0) return;
    MoveEntries(right, 0, leaf, leaf->count, k);
    std::memmove(right->data, right->data + size_t{k} * len_, size_t{right->count - k} * len_);
    MoveIds(right, 0, right, k, right->count - k);
    right->count -= k;
    leaf->count += k;
    p->cnt[i] += k;
    p->cnt[i + 1] -= k;
    std::memcpy(p->sep + size_t{i + 1} * len_, right->data, len_);
    return;
  }
  // The only child of its parent: it goes when it is empty.
  if (leaf->count == 0) {
    Unlink(leaf);
    FreeNode(leaf);
    RemoveChild(p, i);
  }
}

// Restores the inner levels after a child was removed. A thin node merges when a neighbour can
// take its children; otherwise it simply stays thin, as there is no borrowing here. A merge
// removes a child from the parent, which can carry the work up to the root.
void EntryTree::RebalanceInner(Inner* p) {
  if (p->parent == nullptr) {
    // A root with one child hands the root to it.
    while (!root_->leaf && root_->count == 1) {
      Inner* old = static_cast<Inner*>(root_);
      root_ = old->child[0];
      root_->parent = nullptr;
      root_->pidx = 0;
      FreeNode(old);
      --height_;
    }
    if (!root_->leaf && root_->count == 0) DropRoot();
    return;
  }
  uint32_t min = inner_cap_ / 2;
  if (p->count >= min) return;
  Inner* g = p->parent;
  uint32_t i = p->pidx;
  Inner* left = i > 0 ? static_cast<Inner*>(g->child[i - 1]) : nullptr;
  Inner* right = i + 1 < g->count ? static_cast<Inner*>(g->child[i + 1]) : nullptr;
  auto merge = [&](Inner* a, Inner* b, uint32_t bidx) {
    // b's children follow a's; the separator in front of b's first child
    // is the one that g holds for b.
    std::memcpy(b->sep, g->sep + size_t{bidx} * len_, len_);
    uint32_t at = a->count;
    std::memcpy(a->child + at, b->child, size_t{b->count} * sizeof(Node*));
    std::memcpy(a->cnt + at, b->cnt, size_t{b->count} * 4);
    std::memcpy(a->sep + size_t{at} * len_, b->sep, size_t{b->count} * len_);
    a->count += b->count;
    for (uint32_t j = at; j < a->count; ++j) {
      a->child[j]->parent = a;
      a->child[j]->pidx = j;
    }
    g->cnt[bidx - 1] += g->cnt[bidx];
    b->count = 0;
    FreeNode(b);
    RemoveChild(g, bidx);
  };
  if (left != nullptr && left->count + p->count <= inner_cap_) {
    merge(left, p, i);
    return;
  }
  if (right != nullptr && p->count + right->count <= inner_cap_) {
    merge(p, right, i + 1);
    return;
  }
  // Reached only without a neighbour, since an empty node fits into any. Its count in g is already
  // 0, so no ancestor needs correcting.
  if (p->count == 0) {
    FreeNode(p);
    RemoveChild(g, i);
  }
}

// Builds the id table from the entries present by walking the leaf chain. id_limit must be greater
// than the ids in the tree, as Track does not check; Reserve extends the table for later ones.
void EntryTree::EnableTracking(uint32_t id_limit) {
  DCHECK(ids_);
  if (tracking_) return;
  where_.assign(id_limit, nullptr);
  tracking_ = true;
  for (Leaf* l = first_; l != nullptr; l = l->next) Track(l, 0, l->count);
}

// The table gives the leaf and a scan of its ids gives the slot; the scan ends because a tracked
// id is in its leaf. Recording slots instead would mean updating the table at every shift. The
// position is left unknown, and PositionOf works it out when it is needed.
EntryTree::Cursor EntryTree::FindEntry(uint32_t id) const {
  DCHECK(tracking_ && Contains(id));
  Cursor c;
  Leaf* leaf = where_[id];
  uint32_t s = 0;
  while (leaf->ids[s] != id) ++s;
  c.leaf = leaf;
  c.slot = s;
  c.pos = kUnknownPos;
  return c;
}

// The reverse of At: adds the counts of the siblings to the left at each level. Slot 1 under the
// second child, with counts 5, 3, 4, is position 6. The cursor's own pos is not consulted.
uint32_t EntryTree::PositionOf(const Cursor& c) const {
  DCHECK(c.leaf != nullptr && c.slot < c.leaf->count);
  uint32_t pos = c.slot;
  for (const Node* n = c.leaf; n->parent != nullptr; n = n->parent) {
    const Inner* p = n->parent;
    for (uint32_t j = 0; j < n->pidx; ++j) pos += p->cnt[j];
  }
  return pos;
}

// Slabs count in full, including blocks that are free or not yet cut, and heap leaves include the
// spares. The place maps are reported separately by MapBytes.
size_t EntryTree::MemoryBytes() const {
  return plain_blocks_ * leaf_bytes_ + slabs_.size() * kSlabBytes +
         (inners_ + spare_inners_.size()) * inner_bytes_ + where_.capacity() * sizeof(Leaf*);
}

size_t EntryTree::MapBytes() const {
  size_t bytes = 0;
  for (const PlaceMap& m : maps_) bytes += m.at.capacity() * sizeof(uint32_t);
  // The number tables are charged to the maps only when there are any, since it is the maps that
  // refer to leaves by number.
  if (!maps_.empty()) bytes += by_no_.capacity() * sizeof(Leaf*) + free_no_.capacity() * 4;
  return bytes;
}

// Makes a table from an entry's value, 1 to 4 bytes at offset, to its leaf. The first pass refuses
// values too large for the number of entries before anything is allocated, and the second refuses
// duplicates. The map joins maps_ only when complete, so a refusal leaves the tree as it was.
EntryTree::MapResult EntryTree::MakeMap(uint32_t tag, uint32_t offset, uint32_t size,
                                        bool sort_only) {
  DCHECK(MapFor(tag) == nullptr && size >= 1 && size <= 4);
  PlaceMap m{tag, offset, size, sort_only, {}};
  const uint64_t limit = DenseLimit(size, size_);
  uint32_t top = 0;
  for (const Leaf* l = first_; l != nullptr; l = l->next) {
    for (uint32_t s = 0; s < l->count; ++s) {
      uint32_t v = m.Value(l->data + size_t{s} * len_);
      if (v >= limit) return MapResult::kNotDense;
      top = std::max(top, v);
    }
  }
  m.at.assign(size_ == 0 ? 0 : MapSlots(top), 0);
  for (Leaf* l = first_; l != nullptr; l = l->next) {
    for (uint32_t s = 0; s < l->count; ++s) {
      uint32_t& slot = m.at[m.Value(l->data + size_t{s} * len_)];
      if (slot != 0) return MapResult::kRepeated;
      slot = l->no + 1;
    }
  }
  maps_.reserve(maps_.size() + 1);
  maps_.push_back(std::move(m));
  return MapResult::kMade;
}

// The pointer leads into maps_, so it does not outlive a later MakeMap or DropMap.
EntryTree::PlaceMap* EntryTree::MapFor(uint32_t tag) {
  for (PlaceMap& m : maps_) {
    if (m.tag == tag) return &m;
  }
  return nullptr;
}

const EntryTree::PlaceMap* EntryTree::MapFor(uint32_t tag) const {
  return const_cast<EntryTree*>(this)->MapFor(tag);
}

void EntryTree::DropMap(uint32_t tag) {
  for (size_t i = 0; i < maps_.size(); ++i) {
    if (maps_[i].tag == tag) {
      maps_.erase(maps_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// Takes over the definitions and array sizes but not the contents, which are leaf numbers of the
// other tree. The slots fill when entries are added here.
void EntryTree::CopyMapsFrom(const EntryTree& other) {
  DCHECK(size_ == 0 && maps_.empty());
  maps_.reserve(other.maps_.size());
  for (const PlaceMap& m : other.maps_) {
    maps_.push_back(PlaceMap{m.tag, m.offset, m.size, m.sort_only, {}});
    maps_.back().at.assign(m.at.size(), 0);
  }
}

// Tells in advance whether adding or rewriting an entry would break a map, without changing the
// tree. replacing names the entry about to be rewritten, or is null for an insert. tag and why are
// meaningful only when the result is true.
bool EntryTree::MapRefuses(const uint8_t* bytes, const Cursor* replacing, uint32_t* tag,
                           MapResult* why) const {
  for (const PlaceMap& m : maps_) {
    uint32_t v = m.Value(bytes);
    *tag = m.tag;
    // A value over the limit still passes when the array already reaches that far, because it
    // costs no more memory.
    if (v >= DenseLimit(m.size, size_) && v >= m.at.size()) {
      *why = MapResult::kNotDense;
      return true;
    }
    // Held already: only by the entry being rewritten may it be.
    if (v < m.at.size() && m.at[v] != 0 &&
        (replacing == nullptr || m.Value(Entry(*replacing)) != v)) {
      *why = MapResult::kRepeated;
      return true;
    }
  }
  return false;
}

void EntryTree::DisableTracking() {
  tracking_ = false;
  std::vector<Leaf*>().swap(where_);
}

// A top value of 80 gives 80 + 1 + 10 = 91 slots.
size_t EntryTree::MapSlots(uint32_t top) {
  // An eighth of headroom: a map is a pointer per value, so slack costs
  // as much as the map itself; growth by an eighth still copies each
  // slot only a few times over the queue's life.
  return size_t{top} + 1 + top / 8;
}

// Must run before Insert or Rewrite with these bytes, because both index the arrays without a
// bounds check. New slots are 0, meaning no entry.
void EntryTree::ReserveMaps(const uint8_t* bytes) {
  for (PlaceMap& m : maps_) {
    uint32_t v = m.Value(bytes);
    if (v >= m.at.size()) {
      // reserve first: resize alone would double the capacity.
      size_t slots = MapSlots(v);
      if (slots > m.at.capacity()) m.at.reserve(slots);
      m.at.resize(slots, 0);
    }
  }
}

// Looks up the leaf by value and then the slot within it. A value that is not held returns a
// cursor whose leaf and slot were never set here. ascending is the caller's word that values rise
// through a leaf; without it the leaf is scanned.
EntryTree::Cursor EntryTree::FindInMap(const PlaceMap& map, uint32_t value, bool ascending,
                                        bool fetch_leaf) const {
  Cursor c;
  c.pos = kUnknownPos;
  const PlaceMap* m = &map;
  // The size is tested first, as a value from outside may lie beyond the array. The 1 taken off
  // below undoes the offset that Track adds.
  if (value >= m->at.size() || m->at[value] == 0) return c;
  Leaf* leaf = LeafByNo(m->at[value] - 1);
  if (fetch_leaf) PrefetchLeaf(leaf);
  // The entries lie at a fixed distance from the leaf's start: their first
  // line is fetched beside the header, not after it.
  const uint8_t* data = reinterpret_cast<const uint8_t*>(leaf) + LeafDataOffset();
  DCHECK(data == leaf->data);
  uint32_t s;
  if (ascending) {
    // Values run up through the leaf: where there are no gaps the entry
    // is as far from the first as its value is; else a binary search.
    uint32_t first = m->Value(data);
    // With a first value of 40, value 43 is tried at slot 3 and found at once if no value is
    // missing between. The subtraction wraps when value is below first, hence the test before the
    // guess is used.
    uint32_t guess = value - first;
    if (value >= first && guess < leaf->count && m->Value(data + size_t{guess} * len_) == value) {
      s = guess;
    } else {
      uint32_t lo = 0, hi = leaf->count;
      while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (m->Value(data + size_t{mid} * len_) < value) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      s = lo;
    }
  } else {
    // The scan needs no end check, since the map has said that the value is in this leaf.
    s = 0;
    while (m->Value(data + size_t{s} * len_) != value) ++s;
  }
  DCHECK(s < leaf->count && m->Value(data + size_t{s} * len_) == value);
  c.leaf = leaf;
  c.slot = s;
  return c;
}

// Replaces an entry where it stands; the caller vouches that the order still holds. Old values are
// read and cleared before the copy and new ones set after it, so a value that stays the same ends
// up set. The id keeps its leaf, so the id table needs no change.
void EntryTree::Rewrite(const Cursor& c, const uint8_t* bytes) {
  for (PlaceMap& m : maps_) m.at[m.Value(Entry(c))] = 0;
  std::memcpy(Entry(c), bytes, len_);
  for (PlaceMap& m : maps_) m.at[m.Value(bytes)] = c.leaf->no + 1;
}

const uint8_t* EntryTree::FirstEntry(const Node* n) const {
  while (!n->leaf) n = static_cast<const Inner*>(n)->child[0];
  return static_cast<const Leaf*>(n)->data;
}

// Needs non-empty nodes on the way down, because count - 1 would wrap at 0. VerifyNode calls it
// only on children that it has already checked.
const uint8_t* EntryTree::LastEntry(const Node* n) const {
  while (!n->leaf) {
    const Inner* in = static_cast<const Inner*>(n);
    n = in->child[in->count - 1];
  }
  const Leaf* l = static_cast<const Leaf*>(n);
  return l->data + size_t{l->count - 1} * len_;
}

// Checks a subtree from left to right and collects its leaves in that order for the chain test in
// Verify. A separator need not equal an entry; it only has to lie between its neighbours, equality
// allowed. The comma in the returns sets the message and yields false.
bool EntryTree::VerifyNode(const Node* n, uint32_t depth, uint32_t* leaf_depth,
                           const std::function<int(const uint8_t*, const uint8_t*)>& cmp,
                           std::vector<const Leaf*>* leaves, std::string* why) const {
  if (n->count == 0) return *why = "empty node", false;
  if (n->leaf) {
    if (n->count > leaf_cap_) return *why = "leaf over capacity", false;
    // Depths start at 1, so 0 means that no leaf has been seen yet; the first one sets the depth
    // for the rest.
    if (*leaf_depth == 0) *leaf_depth = depth;
    if (*leaf_depth != depth) return *why = "leaves at different depths", false;
    leaves->push_back(static_cast<const Leaf*>(n));
    return true;
  }
  const Inner* in = static_cast<const Inner*>(n);
  if (in->count > inner_cap_) return *why = "inner node over capacity", false;
  for (uint32_t i = 0; i < in->count; ++i) {
    const Node* c = in->child[i];
    if (c->parent != in || c->pidx != i) return *why = "parent link", false;
    if (!VerifyNode(c, depth + 1, leaf_depth, cmp, leaves, why)) return false;
    if (in->cnt[i] != Total(c)) return *why = "subtree count", false;
    if (i > 0) {
      const uint8_t* sep = in->sep + size_t{i} * len_;
      if (cmp(LastEntry(in->child[i - 1]), sep) > 0 || cmp(sep, FirstEntry(c)) > 0) {
        return *why = "separator out of order", false;
      }
    }
  }
  return true;
}

// Checks the whole structure and stops at the first mismatch, with its reason in why. The node
// walk comes first, since the later checks rely on its list of leaves and on sound counts. The
// cost is proportional to the tree and its tables, with a comparison per entry.
bool EntryTree::Verify(const std::function<int(const uint8_t*, const uint8_t*)>& cmp,
                       std::string* why) const {
  if (plain_blocks_ + slab_blocks_ != leaves_ + spare_leaves_.size()) {
    return *why = "leaf blocks lost", false;
  }
  if (slab_blocks_ > 0 && slabs_.empty()) return *why = "slab blocks without a slab", false;
  if (root_ == nullptr) {
    if (size_ != 0 || first_ != nullptr || last_ != nullptr || height_ != 0) {
      return *why = "empty tree state", false;
    }
  } else {
    if (root_->parent != nullptr) return *why = "root has a parent", false;
    uint32_t leaf_depth = 0;
    std::vector<const Leaf*> leaves;
    if (!VerifyNode(root_, 1, &leaf_depth, cmp, &leaves, why)) return false;
    if (leaf_depth != height_) return *why = "height", false;
    if (Total(root_) != size_) return *why = "size", false;
    size_t numbered = 0, plain = 0;
    for (const Leaf* w : by_no_) numbered += w != nullptr;
    for (const Leaf* l : leaves) plain += !l->slab;
    // Heap leaves in the tree and free numbers must together account for every slot of by_no_.
    // Spare leaves hold no number and do not count.
    if (numbered != plain || by_no_.size() != plain + free_no_.size()) {
      return *why = "leaf numbers", false;
    }
    const Leaf* prev = nullptr;
    for (const Leaf* l : leaves) {
      if (l->slab) {
        // The range is checked before LeafByNo, which would otherwise compute an address from a
        // bad number.
        if (l->no < kSlabNumbers || ((l->no - kSlabNumbers) >> slab_shift_) >= slab_start_.size() ||
            LeafByNo(l->no) != l) {
          return *why = "slab leaf number", false;
        }
      } else if (l->no >= kSlabNumbers || l->no >= by_no_.size() || by_no_[l->no] != l) {
        return *why = "leaf number", false;
      }
      if (l->prev != prev || (prev != nullptr && prev->next != l)) {
        return *why = "leaf chain", false;
      }
      prev = l;
    }
    if (first_ != leaves.front() || last_ != leaves.back() || last_->next != nullptr) {
      return *why = "leaf chain ends", false;
    }
    const uint8_t* before = nullptr;
    for (const Leaf* l : leaves) {
      for (uint32_t s = 0; s < l->count; ++s) {
        const uint8_t* e = l->data + size_t{s} * len_;
        if (before != nullptr && cmp(before, e) > 0) return *why = "entries out of order", false;
        before = e;
        if (tracking_ && (l->ids[s] >= where_.size() || where_[l->ids[s]] != l)) {
          return *why = "entry id not tracked to its leaf", false;
        }
        for (const PlaceMap& m : maps_) {
          uint32_t v = m.Value(e);
          if (v >= m.at.size() || m.at[v] != l->no + 1) {
            return *why = "place map misses an entry", false;
          }
        }
      }
    }
  }
  if (tracking_) {
    // The loop above showed that each entry is in the table. An equal total then shows that
    // nothing else is, such as an id left behind by an erase. The maps are tested in the same way
    // below.
    size_t tracked = 0;
    for (const Leaf* w : where_) tracked += w != nullptr;
    if (tracked != size_) return *why = "tracked ids do not match the entries", false;
  }
  for (const PlaceMap& m : maps_) {
    size_t mapped = 0;
    for (uint32_t w : m.at) mapped += w != 0;
    if (mapped != size_) return *why = "place map holds values of no entry", false;
  }
  return true;
}

}  // namespace orv_queue
