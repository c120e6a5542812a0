// Host queues: the Queue operations and the Orv$...queue entry points.
#include <algorithm>
#include <cstring>
#include <new>

#include "host/errors.h"
#include "host/queue.h"
#include "host/result_codes.h"
#include "host/strings.h"
#include "runtime/queue/queue.h"
#include "runtime/queue/queue_sort.h"

namespace orv_queue {

namespace {

// Byte equality of a short run (a key entry, a row id) without a library
// call; longer runs go to memcmp.
inline bool SameBytes(const uint8_t* a, const uint8_t* b, uint32_t n) {
  if (n > 64) return std::memcmp(a, b, n) == 0;
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  if (n >= 4) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    if (x != y) return false;
    a += 4, b += 4, n -= 4;
  }
  for (; n > 0; ++a, ++b, --n) {
    if (*a != *b) return false;
  }
  return true;
}

}  // namespace

Queue::Queue() : orders_(&fields_) {
  buffer = nullptr;
}

Queue::~Queue() = default;

Queue* Queue::Make(const uint8_t* description) {
  std::unique_ptr<Queue> q(new Queue);
  if (!q->fields_.Load(description)) return nullptr;
  uint32_t len = q->fields_.EntryLength();
  q->storage_.reset(new uint8_t[len]());
  q->buffer = q->storage_.get();
  // Entry ids are needed only by field indexes: until one is made the
  // leaves hold entry bytes alone.
  q->tree_ = std::make_unique<EntryTree>(len, false);
  return q.release();
}

EntryTree::Cursor Queue::PlaceOf(const uint8_t* entry) const {
  // After every entry that is equal under the sort order.
  const Order* s = sort_;
  // Entries that come in order (a table's new rows, a key refilled in row
  // id order) go after the last one: one comparison instead of a descent.
  if (tree_->Size() > 0) {
    EntryTree::Cursor end = tree_->End();
    const uint8_t* last = end.leaf->data + size_t{end.slot - 1} * tree_->EntryLength();
    if (s->Compare(last, entry) <= 0) return end;
  }
  return tree_->InsertPlace([&](const uint8_t* e) { return s->Compare(e, entry); });
}

void Queue::ReserveMaps(const uint8_t* entry, const EntryTree::Cursor* replacing) {
  uint32_t field;
  EntryTree::MapResult why;
  while (tree_->MapRefuses(entry, replacing, &field, &why)) {
    // A repeated or far-off value: the field's lookups go through a
    // FieldIndex for now.
    tree_->DropMap(field);
    RefuseMap(field, why);
  }
  tree_->ReserveMaps(entry);
}

void Queue::RefuseMap(uint32_t field, EntryTree::MapResult why) {
  // Values that are far apart for the entries there are (random keys of a
  // queue still filling) may be dense later: try again at twice the size,
  // so that the tries cost O(1) per entry added.
  uint32_t retry = UINT32_MAX;
  if (why == EntryTree::MapResult::kNotDense) {
    retry = tree_->Size() < UINT32_MAX / 4 ? 2 * tree_->Size() + 64 : UINT32_MAX;
  }
  for (NoMap& n : no_map_) {
    if (n.field == field) {
      n.retry_at = retry;
      return;
    }
  }
  no_map_.push_back(NoMap{field, retry});  // room reserved by MapFor
}

bool Queue::MapFor(uint32_t field, bool sort_field) {
  if (EntryTree::PlaceMap* m = tree_->MapFor(field)) {
    if (!sort_field) m->sort_only = false;
    return true;
  }
  for (const NoMap& n : no_map_) {
    if (n.field == field && tree_->Size() < n.retry_at) return false;
  }
  const FieldInfo& info = fields_.Field(field);
  EntryTree::MapResult made;
  try {
    no_map_.reserve(fields_.Count());
    made = tree_->MakeMap(field, info.offset, info.size, sort_field);
  } catch (const std::bad_alloc&) {
    return false;  // a FieldIndex or a search instead
  }
  if (made != EntryTree::MapResult::kMade) {
    RefuseMap(field, made);
    return false;
  }
  // The map answers this field's lookups from now on: an index kept for
  // them meanwhile goes, and the id map with the last of them.
  for (auto& idx : indexes_) {
    if (idx->FieldNumber() == field) {
      if (!idx->SortFieldOnly()) tree_->MapFor(field)->sort_only = false;
      DropIndex(idx.get());
      break;
    }
  }
  if (indexes_.empty() && tree_->HasIds()) {
    // No index needs ids any more: the leaves go back to entry bytes
    // alone (without memory for that the ids just stay, unused).
    tree_->DisableTracking();
    try {
      Relayout(false);
    } catch (const std::bad_alloc&) {
    }
  }
  return true;
}

bool Queue::MapLookup(const EntryTree::PlaceMap& map, EntryTree::Cursor* found) {
  const EntryTree::PlaceMap* m = &map;
  const uint32_t field = m->tag;
  const uint32_t value = m->Value(buffer);
  // A read of the row just read (a DELETE or PUT after a GET): the current
  // entry, when it holds the value, is the one (values are unique).
  if (has_cur_ && m->Value(tree_->Entry(cur_)) == value) {
    *found = cur_;
    return true;
  }
  const OrderPart& lead = sort_->parts[0];
  const bool ascending = lead.field == field && !lead.descending &&
                         lead.kind != PartKind::kGeneric && lead.kind != PartKind::kBytes;
  // An entry that a prefetch brought in (a scan's PrefetchRows, the last
  // stage of PrefetchValue) is in cache or on its way: asking for its whole
  // leaf again would only repeat the requests or push other lines out.
  const bool fetch_leaf = !row_prefetched_;
  row_prefetched_ = false;
  EntryTree::Cursor c = tree_->FindInMap(*m, value, ascending, fetch_leaf);
  if (c.leaf == nullptr) return false;
  *found = c;
  return true;
}

uint32_t Queue::NextId() const {
  if (!tree_->HasIds()) return 0;
  return free_ids_.empty() ? next_id_ : free_ids_.back();
}

void Queue::ReserveInsert(const uint8_t* entry, uint32_t* id) {
  *id = NextId();
  tree_->Reserve(*id);
  ReserveMaps(entry, nullptr);
  size_t n = tree_->Size() + 1;
  // A later delete pushes the id back without allocating.
  if (tree_->HasIds() && free_ids_.capacity() < n) {
    free_ids_.reserve(std::max<size_t>(n, 2 * free_ids_.capacity()));
  }
  for (auto& idx : indexes_) idx->Reserve(n);
}

void Queue::Relayout(bool ids) {
  // The entries move into a tree whose leaves carry ids (numbered in their
  // order) or not; the old tree stays until the new one is complete.
  const uint32_t n = tree_->Size();
  if (ids) free_ids_.reserve(size_t{n} + 1);
  auto fresh = std::make_unique<EntryTree>(tree_->EntryLength(), ids);
  fresh->CopyMapsFrom(*tree_);
  uint32_t cur_pos = 0;
  if (has_cur_) {
    KnowPosition();
    cur_pos = cur_.pos;
  }
  if (n > 0) {
    EntryTree::Cursor c = tree_->At(0);
    const EntryTree* old = tree_.get();
    fresh->BulkLoad(n, [old, &c](uint32_t k, const uint8_t** bytes, uint32_t* id) {
      *bytes = old->Entry(c);
      *id = k;
      old->Next(&c);
    });
  }
  tree_ = std::move(fresh);
  if (ids) {
    free_ids_.clear();
    next_id_ = n;
  } else {
    std::vector<uint32_t>().swap(free_ids_);
    next_id_ = 0;
  }
  if (has_cur_) cur_ = tree_->At(cur_pos);
}

void Queue::IndexInsert(const uint8_t* entry, uint32_t id) {
  for (auto& idx : indexes_) idx->Insert(idx->Value(entry), id);
}

void Queue::IndexErase(const uint8_t* entry, uint32_t id) {
  for (auto& idx : indexes_) idx->Erase(idx->Value(entry), id);
}

int32_t Queue::Add(const Order* order) {
  if (tree_->Size() >= static_cast<uint32_t>(INT32_MAX)) return ERR_NO_MEMORY;
  uint32_t id;
  ReserveInsert(buffer, &id);
  if (sort_ == nullptr) {
    sort_ = order;
    // A queue kept in the order of one integer field (a table by its row
    // id) is read by that field: its place map (or index) grows with the
    // adds from the first entry on, instead of being built by the first
    // read.
    uint32_t f = order->parts[0].field;
    if (order->Size() == 1 && fields_.Field(f).indexable && !NoSortIndex(f)) {
      if (MapFor(f, true)) {
        ReserveMaps(buffer, nullptr);  // the new map takes this entry too
      } else if (IndexFor(f, true) != nullptr) {
        id = NextId();       // the entries have ids from now on
        tree_->Reserve(id);  // the id map, on from now, takes this id too
      }
    }
  }
  EntryTree::Cursor where = PlaceOf(buffer);
  cur_ = tree_->Insert(where, buffer, id);
  has_cur_ = true;
  if (!tree_->HasIds()) {
    // no ids to hand out
  } else if (!free_ids_.empty() && free_ids_.back() == id) {
    free_ids_.pop_back();
  } else {
    ++next_id_;
  }
  IndexInsert(buffer, id);
  return 0;
}

bool Queue::NoSortIndexListed(uint32_t field) const {
  return std::find(no_sort_index_.begin(), no_sort_index_.end(), field) != no_sort_index_.end();
}

void Queue::DropIndex(FieldIndex* idx) {
  for (size_t i = 0; i < indexes_.size(); ++i) {
    if (indexes_[i].get() == idx) {
      indexes_.erase(indexes_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

FieldIndex* Queue::IndexFor(uint32_t field, bool sort_field) {
  for (auto& idx : indexes_) {
    if (idx->FieldNumber() == field) {
      if (!sort_field) idx->SetSortFieldOnly(false);
      return idx.get();
    }
  }
  const FieldInfo& info = fields_.Field(field);
  try {
    auto idx = std::make_unique<FieldIndex>(field, info.offset, info.size);
    idx->SetSortFieldOnly(sort_field);
    idx->Reserve(tree_->Size() + 1);
    indexes_.reserve(indexes_.size() + 1);
    if (!tree_->HasIds()) Relayout(true);
    tree_->EnableTracking(next_id_);
    if (tree_->Size() > 0) {
      EntryTree::Cursor c = tree_->At(0);
      do {
        idx->Insert(idx->Value(tree_->Entry(c)), tree_->Id(c));
      } while (tree_->Next(&c));
    }
    indexes_.push_back(std::move(idx));
    return indexes_.back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;  // the caller scans instead
  }
}

bool Queue::IndexLookup(const FieldIndex* idx, EntryTree::Cursor* found) {
  const uint32_t value = idx->Value(buffer);
  // A read of the row just read (a DELETE or PUT after a GET): while the
  // values are unique the current entry, when it holds the value, is the
  // one, and its bytes are at hand.
  if (has_cur_ && idx->Unique() && idx->Value(tree_->Entry(cur_)) == value) {
    *found = cur_;
    return true;
  }
  // Among several holders the one at the lowest position; a single holder
  // needs no position.
  bool any = false, positioned = false;
  idx->ForEach(value, [&](uint32_t id) {
    if (!any) {
      *found = tree_->FindEntry(id);
      any = true;
      return;
    }
    if (!positioned) found->pos = tree_->PositionOf(*found);
    positioned = true;
    EntryTree::Cursor c = tree_->Find(id);
    if (c.pos < found->pos) *found = c;
  });
  return any;
}

bool Queue::Lookup(const Order* order, EntryTree::Cursor* found) {
  if (tree_->Size() == 0 || sort_ == nullptr) return false;
  const Order* s = sort_;
  const uint8_t* key = buffer;
  size_t m = order->CommonFields(*s);
  if (m == 1 && order->Size() == 1) {
    // A lookup by the sort field alone. When that is an integer field whose
    // values are unique (a table's row id, a unique key's number), a hash
    // index answers without a descent: one probe, then the entry's leaf
    // from the id map and its position from the counts above it.
    uint32_t f = order->parts[0].field;
    if (fields_.Field(f).indexable && !NoSortIndex(f)) {
      if (MapFor(f, true)) return MapLookup(f, found);
      if (FieldIndex* idx = IndexFor(f, true)) {
        if (idx->Unique()) return IndexLookup(idx, found);
        if (idx->SortFieldOnly()) DropIndex(idx);
        no_sort_index_.push_back(f);
      }
    }
  }
  if (m == order->Size()) {
    // A prefix of the sort order: the first entry equal on those fields.
    EntryTree::Cursor c =
        tree_->LowerBound([&](const uint8_t* e) { return s->Compare(e, key, m); });
    if (c.slot >= c.leaf->count || s->Compare(tree_->Entry(c), key, m) != 0) return false;
    *found = c;
    return true;
  }
  if (order->Size() == 1 && fields_.Field(order->parts[0].field).indexable) {
    const uint32_t f = order->parts[0].field;
    if (MapFor(f, false)) return MapLookup(f, found);
    if (FieldIndex* idx = IndexFor(f, false)) return IndexLookup(idx, found);
  }
  EntryTree::Cursor c;
  if (m > 0) {
    // Search on the shared leading fields, then walk their equal run.
    c = tree_->LowerBound([&](const uint8_t* e) { return s->Compare(e, key, m); });
    if (c.slot >= c.leaf->count) return false;
  } else {
    c = tree_->At(0);
  }
  do {
    const uint8_t* e = tree_->Entry(c);
    if (m > 0 && s->Compare(e, key, m) != 0) return false;
    if (order->Compare(e, key) == 0) {
      *found = c;
      return true;
    }
  } while (tree_->Next(&c));
  return false;
}

int32_t Queue::Get(const Order* order) {
  EntryTree::Cursor c;
  if (!Lookup(order, &c)) return ERR_ENTRY_NOT_FOUND;
  std::memcpy(buffer, tree_->Entry(c), tree_->EntryLength());
  cur_ = c;
  has_cur_ = true;
  return 0;
}

int32_t Queue::GetAt(int32_t position) {
  if (position < 1 || static_cast<uint32_t>(position) > tree_->Size()) return ERR_ENTRY_NOT_FOUND;
  uint32_t p = static_cast<uint32_t>(position) - 1;
  if (has_cur_) KnowPosition();
  EntryTree::Cursor c = cur_;
  if (has_cur_ && p == c.pos + 1) {
    tree_->Next(&c);
  } else if (has_cur_ && p + 1 == c.pos) {
    tree_->Prev(&c);
  } else if (!has_cur_ || p != c.pos) {
    c = tree_->At(p);
  }
  std::memcpy(buffer, tree_->Entry(c), tree_->EntryLength());
  cur_ = c;
  has_cur_ = true;
  return 0;
}

int32_t Queue::StepFrom(int32_t position, const uint8_t* expected, uint32_t len, bool forward,
                        bool* matched) {
  *matched = false;
  if (position < 1 || static_cast<uint32_t>(position) > tree_->Size()) return ERR_ENTRY_NOT_FOUND;
  const uint32_t p = static_cast<uint32_t>(position) - 1;
  if (has_cur_) KnowPosition();
  EntryTree::Cursor c = cur_;
  if (!has_cur_ || p != c.pos) c = tree_->At(p);
  const uint8_t* e = tree_->Entry(c);
  const uint32_t n = tree_->EntryLength();
  cur_ = c;
  has_cur_ = true;
  if (len > n || !SameBytes(e, expected, len)) {
    std::memcpy(buffer, e, n);
    return 0;
  }
  *matched = true;
  // The neighbour; past either end the entry at position stays current
  // and in the buffer, as after the two gets.
  if (!(forward ? tree_->Next(&c) : tree_->Prev(&c))) {
    std::memcpy(buffer, e, n);
    return ERR_ENTRY_NOT_FOUND;
  }
  std::memcpy(buffer, tree_->Entry(c), n);
  cur_ = c;
  return 0;
}

int32_t Queue::GetByMap(int32_t number_field) {
  if (sort_ == nullptr || tree_->Size() == 0) return -1;
  const int f = fields_.NthValueField(number_field);
  if (f < 0 || sort_->parts[0].field != static_cast<uint32_t>(f)) return -1;
  // Lookup would take the place map here too (a field with a map is
  // indexable and its values unique); without one it may make it.
  const EntryTree::PlaceMap* m = tree_->MapFor(static_cast<uint32_t>(f));
  if (m == nullptr || NoSortIndex(static_cast<uint32_t>(f))) return -1;
  EntryTree::Cursor c;
  if (!MapLookup(*m, &c)) return ERR_ENTRY_NOT_FOUND;
  std::memcpy(buffer, tree_->Entry(c), tree_->EntryLength());
  cur_ = c;
  has_cur_ = true;
  return 0;
}

int32_t Queue::GetCurrent() {
  if (!has_cur_) return ERR_ENTRY_NOT_FOUND;
  std::memcpy(buffer, tree_->Entry(cur_), tree_->EntryLength());
  return 0;
}

bool Queue::MapField(int32_t number_field) {
  const int f = fields_.NthValueField(number_field);
  if (f < 0 || !fields_.Field(static_cast<size_t>(f)).indexable) return false;
  return MapFor(static_cast<uint32_t>(f), false);
}

bool Queue::PrefetchValue(int32_t number_field, uint32_t value, int32_t stage) const {
  const int f = fields_.NthValueField(number_field);
  if (f < 0) return false;
  const EntryTree::PlaceMap* m = tree_->MapFor(static_cast<uint32_t>(f));
  if (m == nullptr) return false;
  tree_->PrefetchValue(*m, value, stage);
  // The get this stage prepares finds the leaf's block requested already.
  if (stage == 1) row_prefetched_ = true;
  return true;
}

int32_t Queue::Put() {
  if (!has_cur_) return ERR_ENTRY_NOT_FOUND;
  uint8_t* old = tree_->Entry(cur_);
  uint32_t id = tree_->HasIds() ? tree_->Id(cur_) : 0;
  ReserveMaps(buffer, &cur_);
  if (sort_->Compare(old, buffer) == 0) {
    // Same place under the sort order: overwrite where it stands.
    IndexErase(old, id);
    tree_->Rewrite(cur_, buffer);
    IndexInsert(old, id);
    return 0;
  }
  // The key changed: take the entry out and place it like an add.
  tree_->Reserve(id);
  IndexErase(old, id);
  tree_->Erase(cur_);
  has_cur_ = false;
  cur_ = tree_->Insert(PlaceOf(buffer), buffer, id);
  has_cur_ = true;
  IndexInsert(buffer, id);
  return 0;
}

int32_t Queue::Delete() {
  if (!has_cur_) return ERR_ENTRY_NOT_FOUND;
  const bool ids = tree_->HasIds();
  uint32_t id = ids ? tree_->Id(cur_) : 0;
  IndexErase(tree_->Entry(cur_), id);
  tree_->Erase(cur_);
  has_cur_ = false;
  if (ids) free_ids_.push_back(id);  // capacity reserved by the add or Relayout
  return 0;
}

void Queue::Free() {
  tree_->Clear();
  for (auto& idx : indexes_) idx->Clear();
  std::vector<uint32_t>().swap(free_ids_);
  next_id_ = 0;
  has_cur_ = false;
}

void Queue::DropSortFieldIndexes(const Order* order) {
  // An index or map made only for gets by the sort field serves no get
  // once the queue is sorted by another field.
  for (size_t i = indexes_.size(); i-- > 0;) {
    if (indexes_[i]->SortFieldOnly() && indexes_[i]->FieldNumber() != order->parts[0].field) {
      indexes_.erase(indexes_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (uint32_t f = 0; f < fields_.Count(); ++f) {
    const EntryTree::PlaceMap* m = tree_->MapFor(f);
    if (m != nullptr && m->sort_only && f != order->parts[0].field) tree_->DropMap(f);
  }
}

int32_t Queue::Sort(const Order* order) {
  if (sort_ == nullptr || tree_->Size() == 0) {
    // Nothing to move: the order is taken as it stands.
    if (sort_ == nullptr || !order->IsPrefixOf(*sort_)) {
      sort_ = order;
      DropSortFieldIndexes(order);
    }
    return 0;
  }
  // Sorted by this order already (or by one it begins): nothing to do.
  if (order->IsPrefixOf(*sort_)) return 0;
  // Every entry is sorted as a small item (a key of its leading parts, its
  // address and id) and the new tree is loaded from the sorted items, full
  // nodes left to right. The old tree stays until the new one is complete,
  // so running out of memory changes nothing.
  const uint32_t n = tree_->Size();
  // The new tree keeps ids only while a field index needs them.
  const bool ids = tree_->Tracking();
  if (has_cur_) KnowPosition();
  std::vector<SortItem> items(n);
  EntryTree::Cursor c = tree_->At(0);
  uint32_t i = 0;
  do {
    items[i] = SortItem{0, 0, tree_->Entry(c), ids ? tree_->Id(c) : 0, i};
    ++i;
  } while (tree_->Next(&c));
  SortItems(*order, &items);
  auto fresh = std::make_unique<EntryTree>(tree_->EntryLength(), ids);
  if (ids) fresh->EnableTracking(next_id_);
  fresh->CopyMapsFrom(*tree_);
  const SortItem* it = items.data();
  fresh->BulkLoad(n, [it, n](uint32_t k, const uint8_t** bytes, uint32_t* id) {
    // The entries lie all over the old tree: ask for the next ones early.
    if (k + 8 < n) __builtin_prefetch(it[k + 8].entry);
    *bytes = it[k].entry;
    *id = it[k].id;
  });
  uint32_t cur_pos = 0;
  if (has_cur_) {
    while (items[cur_pos].seq != cur_.pos) ++cur_pos;
  }
  if (!ids && tree_->HasIds()) {
    std::vector<uint32_t>().swap(free_ids_);
    next_id_ = 0;
  }
  tree_ = std::move(fresh);
  sort_ = order;
  DropSortFieldIndexes(order);
  if (has_cur_) cur_ = tree_->At(cur_pos);
  return 0;
}

QueueMemory Queue::Memory() const {
  QueueMemory m;
  m.tree_bytes = tree_->MemoryBytes();
  m.slab_bytes = tree_->SlabBytes();
  m.index_bytes = tree_->MapBytes();
  for (const auto& idx : indexes_) m.index_bytes += idx->MemoryBytes();
  m.entries = tree_->Size();
  m.entry_length = tree_->EntryLength();
  m.entry_ids = tree_->HasIds();
  return m;
}

bool Queue::Verify(std::string* why) const {
  if (buffer != storage_.get()) return *why = "record buffer moved", false;
  uint32_t n = tree_->Size();
  if (sort_ == nullptr && n != 0) return *why = "entries without an order", false;
  const Order* s = sort_;
  // The definition of the order, not its compiled form: the tree must be
  // sorted by what the order means.
  auto cmp = [s](const uint8_t* a, const uint8_t* b) { return s->CompareGeneric(a, b); };
  if (!tree_->Verify(cmp, why)) return false;
  if (has_cur_) {
    if (cur_.leaf == nullptr || cur_.slot >= cur_.leaf->count) {
      return *why = "current entry out of range", false;
    }
    KnowPosition();
    if (cur_.pos >= n) {
      return *why = "current entry out of range", false;
    }
    EntryTree::Cursor c = tree_->At(cur_.pos);
    if (c.leaf != cur_.leaf || c.slot != cur_.slot) {
      return *why = "current entry not at its position", false;
    }
  }
  if (!tree_->HasIds()) {
    if (!indexes_.empty() || next_id_ != 0 || !free_ids_.empty()) {
      return *why = "ids handed out in a tree without ids", false;
    }
    return true;
  }
  // Ids: unique, below next_id_, and with the free ones exactly next_id_.
  std::vector<bool> seen(next_id_, false);
  if (n > 0) {
    EntryTree::Cursor c = tree_->At(0);
    do {
      uint32_t id = tree_->Id(c);
      if (id >= next_id_ || seen[id]) return *why = "entry ids not unique", false;
      seen[id] = true;
      for (const auto& idx : indexes_) {
        if (!idx->Holds(idx->Value(tree_->Entry(c)), id)) {
          return *why = "entry missing from an index", false;
        }
      }
      if (tree_->Tracking() && tree_->Find(id).pos != c.pos) {
        return *why = "position by id differs", false;
      }
    } while (tree_->Next(&c));
  }
  for (uint32_t id : free_ids_) {
    if (id >= next_id_ || seen[id]) return *why = "free id in use", false;
    seen[id] = true;
  }
  if (free_ids_.size() + n != next_id_) return *why = "ids lost", false;
  for (const auto& idx : indexes_) {
    if (idx->Size() != n) return *why = "index size", false;
  }
  return true;
}

}  // namespace orv_queue

using orv_queue::Order;
using orv_queue::Queue;

namespace {

Queue* Q(OrvQueue* q) {
  return static_cast<Queue*>(q);
}

// Pops the call's order string and releases it at scope exit.
class PoppedOrder {
 public:
  PoppedOrder() { Orv$PopTemp(&s_); }
  ~PoppedOrder() { Orv$freestr(&s_); }
  PoppedOrder(const PoppedOrder&) = delete;
  PoppedOrder& operator=(const PoppedOrder&) = delete;
  const char* data() const { return s_.ptr; }
  size_t size() const { return s_.len > 0 ? static_cast<size_t>(s_.len) : 0; }

 private:
  OrvTemp s_{};
};

// Reports a result code the host's way: 0 clears the error state.
void Report(int32_t code) {
  if (code == 0) {
    Orv$clearerror();
  } else {
    Orv$seterror(code);
  }
}

// Runs an operation, turning a failed allocation into error 8. Other
// exceptions (faults raised in protected frames) pass through.
template <class F>
void Run(F&& f) {
  int32_t code;
  try {
    code = f();
  } catch (const std::bad_alloc&) {
    code = ERR_NO_MEMORY;
  }
  Report(code);
}

// A queue operation by an order: add, get or sort.
using OrderedOp = int32_t (Queue::*)(const Order*);

// Runs op by number field (field, descending): 30 for a null queue, 76 for
// a field number that names no field.
void RunByNumber(OrvQueue* q, int32_t field, int32_t descending, OrderedOp op) {
  Run([&]() -> int32_t {
    if (q == nullptr) return ERR_ENTRY_NOT_FOUND;
    const Order* o = Q(q)->Orders().ForNumber(field, descending != 0);
    return o == nullptr ? ERR_BAD_ORDER : (Q(q)->*op)(o);
  });
}

// Runs op by the order string it pops (on every path): 30 for a null
// queue, 76 for a string that names no order.
void RunByString(OrvQueue* q, OrderedOp op) {
  PoppedOrder s;
  Run([&]() -> int32_t {
    if (q == nullptr) return ERR_ENTRY_NOT_FOUND;
    const Order* o = Q(q)->Orders().ForString(s.data() != nullptr ? s.data() : "", s.size());
    return o == nullptr ? ERR_BAD_ORDER : (Q(q)->*op)(o);
  });
}

}  // namespace

extern "C" {

OrvQueue* Orv$NEWqueue(const uint8_t* description) {
  try {
    return Queue::Make(description);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void Orv$DISPOSEqueue(OrvQueue* q) {
  delete Q(q);
}

void Orv$ADDqueuekey(OrvQueue* q, int32_t field, int32_t descending) {
  RunByNumber(q, field, descending, &Queue::Add);
}

void Orv$ADDqueueskey(OrvQueue* q) {
  RunByString(q, &Queue::Add);
}

void Orv$GETqueuekey(OrvQueue* q, int32_t field, int32_t descending) {
  // A read of a row by its id: straight to its place map.
  if (q != nullptr) {
    if (int32_t rc = Q(q)->GetByMap(field); rc >= 0) return Report(rc);
  }
  RunByNumber(q, field, descending, &Queue::Get);
}

void Orv$GETqueueskey(OrvQueue* q) {
  RunByString(q, &Queue::Get);
}

void Orv$GETqueueptr(OrvQueue* q, int32_t p) {
  Run([&]() -> int32_t { return q == nullptr ? ERR_ENTRY_NOT_FOUND : Q(q)->GetAt(p); });
}

void Orv$GETqueuecurrent(OrvQueue* q) {
  Run([&]() -> int32_t { return q == nullptr ? ERR_ENTRY_NOT_FOUND : Q(q)->GetCurrent(); });
}

int32_t Orv$STEPqueue(OrvQueue* q, int32_t p, const uint8_t* expected, int32_t len,
                      int32_t forward) {
  bool matched = false;
  Run([&]() -> int32_t {
    if (q == nullptr || len < 0) return ERR_ENTRY_NOT_FOUND;
    return Q(q)->StepFrom(p, expected, static_cast<uint32_t>(len), forward != 0, &matched);
  });
  return matched ? 1 : 0;
}

void Orv$PUTqueuekey(OrvQueue* q, int32_t field, int32_t descending) {
  // The entry goes by the queue's own order; the order named does not
  // move it elsewhere.
  (void)field;
  (void)descending;
  Run([&]() -> int32_t { return q == nullptr ? ERR_ENTRY_NOT_FOUND : Q(q)->Put(); });
}

void Orv$SORTqueueskey(OrvQueue* q) {
  RunByString(q, &Queue::Sort);
}

void Orv$DELETEqueue(OrvQueue* q) {
  Run([&]() -> int32_t { return q == nullptr ? ERR_ENTRY_NOT_FOUND : Q(q)->Delete(); });
}

void Orv$FREEqueue(OrvQueue* q) {
  if (q != nullptr) Q(q)->Free();
  Orv$clearerror();
}

int32_t Orv$RECORDSqueue(OrvQueue* q) {
  Orv$clearerror();
  return q == nullptr ? 0 : Q(q)->Records();
}

int32_t Orv$POINTERqueue(OrvQueue* q) {
  Orv$clearerror();
  return q == nullptr ? 0 : Q(q)->Pointer();
}

bool Orv$VERIFYqueue(OrvQueue* q) {
  if (q == nullptr) return false;
  std::string why;
  return Q(q)->Verify(&why);
}

void Orv$PREFETCHqueue(OrvQueue* q, int32_t field, int32_t ahead, OrvQueue* rows,
                       int32_t rows_field) {
  if (q != nullptr && rows != nullptr) Q(q)->PrefetchRows(field, ahead, Q(rows), rows_field);
}

int32_t Orv$MAPqueuekey(OrvQueue* q, int32_t field) {
  return q != nullptr && Q(q)->MapField(field) ? 1 : 0;
}

int32_t Orv$PREFETCHqueuekey(OrvQueue* q, int32_t field, int32_t value, int32_t stage) {
  return q != nullptr && Q(q)->PrefetchValue(field, static_cast<uint32_t>(value), stage) ? 1 : 0;
}

}  // extern "C"

namespace orv_queue {

// A row reached through another queue's entry takes up to four dependent
// loads: the place-map slot, the leaf's pointer in the array of leaves by
// number (not for a leaf cut from a slab: its number gives its address),
// the leaf's header with its first entry (its value fixes the row's slot;
// both lie at known places once the leaf is known) and the row. Each step
// fetches one stage for each of four entries ahead, the furthest its slot,
// the nearest its row, so that by the time a read gets to an entry every
// load it needs was fetched at least one step before. The rows' next map
// lookup is told (row_prefetched_) that it need not fetch the leaf.
// Only loads that an earlier stage fetched are made here; the rest are
// prefetches, which never fault.
void Queue::PrefetchRows(int32_t field, int32_t ahead, const Queue* rows,
                         int32_t rows_field) const {
  constexpr uint32_t kLineBytes = 64;
  if (!has_cur_ || ahead == 0 || cur_.leaf == nullptr) return;
  const int f = fields_.NthValueField(field);
  const int rf = rows->fields_.NthValueField(rows_field);
  if (f < 0 || rf < 0) return;
  const FieldInfo& info = fields_.Field(static_cast<size_t>(f));
  if (info.size != 1 && info.size != 2 && info.size != 4) return;
  const EntryTree* rt = rows->tree_.get();
  const EntryTree::PlaceMap* m = rt->MapFor(static_cast<uint32_t>(rf));
  if (m == nullptr) return;
  const uint32_t len = tree_->EntryLength();
  const uint32_t row_len = rt->EntryLength();
  // The values of the entries 1, 2, 3 and 4 times ahead of the current one.
  uint32_t v[4];
  bool have[4];
  const EntryTree::Leaf* cur = cur_.leaf;
  const int64_t far = int64_t{cur_.slot} + 4 * int64_t{ahead};
  // This queue's own entries further on: the values the next steps read
  // lie a few lines ahead (or in the neighbour leaf, which another block
  // holds).
  const int64_t next_line = far + (ahead > 0 ? 1 : -1) * int64_t{kLineBytes / len + 1};
  if (next_line >= 0 && next_line < cur->count) {
    __builtin_prefetch(cur->data + static_cast<size_t>(next_line) * len + info.offset);
  } else if (const EntryTree::Leaf* side = ahead > 0 ? cur->next : cur->prev) {
    // Forward its first entries; backward its header (where its last
    // entries lie is in it).
    __builtin_prefetch(ahead > 0 ? tree_->DataOf(side) : reinterpret_cast<const uint8_t*>(side));
  }
  if (far >= 0 && far < cur->count) {
    // All four in the current leaf (the common case).
    const uint8_t* p = cur->data + size_t{cur_.slot} * len + info.offset;
    const ptrdiff_t step = ptrdiff_t{ahead} * static_cast<ptrdiff_t>(len);
    for (int k = 0; k < 4; ++k) {
      v[k] = LoadZeroExtended(p + (k + 1) * step, info.size);
      have[k] = true;
    }
  } else {
    // Near the leaf's end: entries in the neighbour leaf (its links are in
    // cache after the reads) count, further ones do not.
    for (int k = 0; k < 4; ++k) {
      const EntryTree::Leaf* leaf = cur;
      int64_t s = int64_t{cur_.slot} + (k + 1) * int64_t{ahead};
      have[k] = false;
      if (s >= leaf->count) {
        s -= leaf->count;
        leaf = leaf->next;
        if (leaf == nullptr || s >= leaf->count) continue;
      } else if (s < 0) {
        leaf = leaf->prev;
        if (leaf == nullptr) continue;
        s += leaf->count;
        if (s < 0) continue;
      }
      v[k] = LoadZeroExtended(leaf->data + static_cast<size_t>(s) * len + info.offset, info.size);
      have[k] = true;
    }
  }
  if (have[3] && v[3] < m->at.size()) __builtin_prefetch(&m->at[v[3]]);
  // The scan's next read of a row finds it fetched.
  rows->row_prefetched_ = true;
  // A leaf cut from a slab is known from its map slot alone: its header
  // is fetched a stage earlier, and its row a stage after that, so that
  // every load has two steps to arrive. Other leaves take a stage for
  // their pointer in the table of leaves.
  auto fetch_leaf = [&](const EntryTree::Leaf* leaf) {
    __builtin_prefetch(leaf);
    __builtin_prefetch(rt->DataOf(leaf));
  };
  auto fetch_row = [&](const EntryTree::Leaf* leaf, uint32_t value) {
    // Row values run up through a leaf: without gaps the row lies as far
    // from the first entry as its value from the first value.
    const uint8_t* data = rt->DataOf(leaf);
    const uint32_t guess = value - m->Value(data);
    if (guess < leaf->count) {
      const uint8_t* row = data + size_t{guess} * row_len;
      __builtin_prefetch(row);
      __builtin_prefetch(row + row_len - 1);
    }
  };
  if (have[2]) {
    if (EntryTree::Leaf* const* slot = rt->MapLeafSlot(*m, v[2])) {
      __builtin_prefetch(slot);
    } else if (const EntryTree::Leaf* leaf = rt->MapLeaf(*m, v[2])) {
      fetch_leaf(leaf);
    }
  }
  if (have[1]) {
    if (const EntryTree::Leaf* leaf = rt->MapLeaf(*m, v[1])) {
      if (rt->MapLeafSlot(*m, v[1]) != nullptr) {
        fetch_leaf(leaf);
      } else {
        fetch_row(leaf, v[1]);
      }
    }
  }
  if (have[0] && rt->MapLeafSlot(*m, v[0]) != nullptr) {
    if (const EntryTree::Leaf* leaf = rt->MapLeaf(*m, v[0])) fetch_row(leaf, v[0]);
  }
}

}  // namespace orv_queue
