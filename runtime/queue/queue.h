// The runtime's host queue behind the Orv$...queue calls (host/queue.h).
//
// A Queue keeps its entries in an EntryTree sorted by one order, the sort
// order: the order of its first keyed add or of its last sort. Every add and
// put places the entry by the sort order (after the entries equal under
// it), whatever order the call names. A get by an order
//   - of the sort field alone, an integer field whose values are unique,
//     asks a FieldIndex on that field (made on the first such get and
//     dropped when a value turns out to repeat);
//   - that is a prefix of the sort order (fields compared, directions not)
//     searches the tree: the first entry equal under the named fields;
//   - of one integer field otherwise asks a FieldIndex on that field, made
//     on the first such get and kept in step from then on;
//   - sharing leading fields with the sort order searches the tree on
//     those fields and walks the equal run;
//   - of anything else scans the queue from its first entry.
// Each finds the first equal entry in the sort order; none reorders.
//
// Current entry: a cursor (leaf, slot, position) that every call sets or
// clears. Every change of the tree goes through a call that leaves a new
// current entry (add, put) or none (delete, free), so the cursor is never
// stale. A sort keeps the same entry current at its new position.
//
// Ids: each entry has a 32-bit id, unique among the live entries and
// reused after a delete; indexes and the tree's tracking refer to entries
// by id.
//
// Errors: 30 for a failed get, put or delete (no such entry, no current
// entry); 76 for an order string or field number that names no field of
// the description; 8 when memory runs out (nothing changed). Every
// successful call clears the error code.
//
// Thread-safety: none; the owner of a queue guards it.
#ifndef RUNTIME_QUEUE_QUEUE_H_
#define RUNTIME_QUEUE_QUEUE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/queue.h"
#include "host/result_codes.h"
#include "runtime/queue/queue_index.h"
#include "runtime/queue/queue_order.h"
#include "runtime/queue/queue_tree.h"

namespace orv_queue {

// Memory figures of a queue, for tests and benchmarks.
struct QueueMemory {
  size_t tree_bytes;   // nodes and the id-to-leaf map
  size_t slab_bytes;   // of tree_bytes: the slabs leaves are cut from
  size_t index_bytes;  // place maps and secondary indexes
  size_t entries;
  uint32_t entry_length;
  bool entry_ids;  // leaves carry entry ids (while a field index needs them)
};

class Queue : public OrvQueue {
 public:
  // Null when the description is not valid.
  static Queue* Make(const uint8_t* description);
  ~Queue();

  // REQUIRES for all: the queue's guard is held.
  int32_t Add(const Order* order);
  int32_t Get(const Order* order);
  int32_t GetAt(int32_t position);
  // Orv$GETqueuecurrent: the current entry into the buffer (30 when there
  // is none), as GetAt(Pointer()) without working out the position.
  int32_t GetCurrent();
  // Orv$STEPqueue: when the entry at position begins with the len bytes of
  // expected (*matched), its neighbour in the direction, as GetAt(position)
  // and then GetAt(position +- 1) would; otherwise what GetAt(position)
  // answers. One positioning and one copy where the two gets make two.
  int32_t StepFrom(int32_t position, const uint8_t* expected, uint32_t len, bool forward,
                   bool* matched);
  // Orv$GETqueuekey's common case: a get by the number field that leads the
  // sort order and has a place map. 0 or 30 as Get answers; -1 when the
  // case does not apply (Get then takes the general way).
  int32_t GetByMap(int32_t number_field);
  int32_t Put();
  int32_t Sort(const Order* order);
  int32_t Delete();
  void Free();
  int32_t Records() const { return static_cast<int32_t>(tree_->Size()); }
  int32_t Pointer() const {
    if (!has_cur_) return 0;
    KnowPosition();
    return static_cast<int32_t>(cur_.pos) + 1;
  }
  bool Verify(std::string* why) const;
  // Orv$PREFETCHqueue: fetches rows' entries for the entries ahead of the
  // current one; changes nothing seen (only rows' row_prefetched_).
  void PrefetchRows(int32_t field, int32_t ahead, const Queue* rows, int32_t rows_field) const;

  // Orv$MAPqueuekey: makes the place map of the number field where its
  // values allow one (O(n) once); true when the queue keeps one. Never
  // makes a FieldIndex.
  bool MapField(int32_t number_field);
  // Orv$PREFETCHqueuekey: for a get by the number field of value, fetches
  // its place-map slot (stage 0) or, reading the slot, its leaf (stage 1);
  // changes nothing seen (stage 1 sets row_prefetched_). True when the
  // queue keeps a map of the field.
  bool PrefetchValue(int32_t number_field, uint32_t value, int32_t stage) const;

  OrderCache& Orders() { return orders_; }
  const Order* SortOrder() const { return sort_; }
  QueueMemory Memory() const;

 private:
  Queue();

  // Entry found for a lookup by order, or false.
  bool Lookup(const Order* order, EntryTree::Cursor* found);
  // The index on field, made (O(n)) when there is none; null when memory
  // ran out. sort_field: asked for a lookup by the sort field, which uses
  // the index only while its values are unique.
  FieldIndex* IndexFor(uint32_t field, bool sort_field);
  // The first entry, in the sort order, that holds the buffer's value of
  // the index's field; false when none does.
  bool IndexLookup(const FieldIndex* idx, EntryTree::Cursor* found);
  bool NoSortIndex(uint32_t field) const {
    return !no_sort_index_.empty() && NoSortIndexListed(field);
  }
  bool NoSortIndexListed(uint32_t field) const;
  // True when the tree has a place map of the field, made now (O(n)) if
  // there is none and the field's values allow one. sort_field as for
  // IndexFor.
  bool MapFor(uint32_t field, bool sort_field);
  // The entry whose field holds the buffer's value, through its place map.
  bool MapLookup(uint32_t field, EntryTree::Cursor* found) {
    return MapLookup(*tree_->MapFor(field), found);
  }
  bool MapLookup(const EntryTree::PlaceMap& m, EntryTree::Cursor* found);
  // Drops every place map that cannot take the entry bytes (replacing: the
  // entry they overwrite), then makes room in the others. Throws
  // std::bad_alloc, changing nothing seen.
  void ReserveMaps(const uint8_t* entry, const EntryTree::Cursor* replacing);
  void DropIndex(FieldIndex* idx);
  void DropSortFieldIndexes(const Order* order);
  // Reserves everything an insert of the entry needs; the id it will take
  // comes back in *id. Throws std::bad_alloc, changing nothing.
  void ReserveInsert(const uint8_t* entry, uint32_t* id);
  // The id the next insert takes (0 in a tree without ids).
  uint32_t NextId() const;
  // Moves the entries into a tree with ids (for a first field index) or
  // without (after the last). Throws std::bad_alloc, changing nothing.
  void Relayout(bool ids);
  void IndexInsert(const uint8_t* entry, uint32_t id);
  void IndexErase(const uint8_t* entry, uint32_t id);
  EntryTree::Cursor PlaceOf(const uint8_t* entry) const;
  // Fills in the current entry's position when a get by id left it open.
  void KnowPosition() const {
    if (cur_.pos == EntryTree::kUnknownPos) cur_.pos = tree_->PositionOf(cur_);
  }

  std::unique_ptr<uint8_t[]> storage_;  // the record buffer
  FieldTable fields_;
  OrderCache orders_;
  std::unique_ptr<EntryTree> tree_;
  const Order* sort_ = nullptr;  // null only while the queue has had no order
  bool has_cur_ = false;
  // The current entry; its position may be kUnknownPos after a get by id,
  // until a call needs it (mutable: Pointer fills it in).
  mutable EntryTree::Cursor cur_;
  // The next map lookup's entry was prefetched, by a scan through another
  // queue (PrefetchRows, which is const on this queue) or by the last stage
  // of PrefetchValue: that lookup skips the leaf fetch. A stale flag costs
  // one lookup its fetch.
  mutable bool row_prefetched_ = false;
  uint32_t next_id_ = 0;
  std::vector<uint32_t> free_ids_;
  std::vector<std::unique_ptr<FieldIndex>> indexes_;
  // Sort fields whose values were found not unique: their lookups descend
  // the tree and make no index again.
  std::vector<uint32_t> no_sort_index_;
  // Fields whose values turned out not unique (retry_at UINT32_MAX: no
  // place map is made for them again) or not dense (a map is tried again
  // once the queue holds retry_at entries). Meanwhile their lookups use a
  // FieldIndex.
  struct NoMap {
    uint32_t field;
    uint32_t retry_at;
  };
  std::vector<NoMap> no_map_;
  void RefuseMap(uint32_t field, EntryTree::MapResult why);
};

}  // namespace orv_queue

#endif  // RUNTIME_QUEUE_QUEUE_H_
