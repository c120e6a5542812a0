#include "store/mem_index.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>

#include "host/errors.h"
#include "host/queue.h"
#include "host/result_codes.h"
#include "store/mem_table.h"

namespace {

const char kFileId[] = "__FILE__ID__";

// Field numbers of an entry as the queue's calls by number field count
// them: the entry number, the row id, then the components in order.
constexpr int32_t kRowIdField = 2;
constexpr int32_t kFirstComponentField = 3;

// The type a component is described and compared by.
uint8_t CompareType(const Drv_FLD& f) {
  if (f.type == TYPE_GROUP || f.elements > 1) return TYPE_STRING;
  switch (f.type) {
    case TYPE_STRING:
    case TYPE_CSTRING:
    case TYPE_PSTRING:
    case TYPE_DECIMAL:
    case TYPE_PDECIMAL:
      return f.size ? f.type : static_cast<uint8_t>(TYPE_STRING);
    default: {
      uint32_t s = mem_type_size(f.type);
      return (s != 0 && s == f.size) ? f.type : static_cast<uint8_t>(TYPE_STRING);
    }
  }
}

}  // namespace

int32_t NewMemIndex(const Drv_KCB* kcb, IMemIndex** out) {
  int32_t rc = 0;
  MemIndex* x = MemIndex::Make(kcb, &rc);
  *out = x;
  return x ? 0 : rc;
}

MemIndex* MemIndex::Make(const Drv_KCB* kcb, int32_t* rc) {
  auto* x = new (std::nothrow) MemIndex();
  if (x == nullptr) {
    *rc = ERR_NO_MEMORY;
    return nullptr;
  }
  *rc = x->describe(kcb);
  if (*rc != 0) {
    x->Release();
    return nullptr;
  }
  return x;
}

int32_t MemIndex::describe(const Drv_KCB* kcb) {
  attributes_ = kcb->attributes;
  components_ = new (std::nothrow)
      MemKeyComponents((kcb->attributes & KEY_NOCASE) ? MemKeyCompare::CaseInsensitive()
                                                      : MemKeyCompare::CaseSensitive());
  if (components_ == nullptr) return ERR_NO_MEMORY;
  builder_->AddSimple(TYPE_LONG, kFileId, nullptr);
  if (kcb->ncomponents != 0 && kcb->components == nullptr)
    return DFSetKeyerror(kcb, STRUCT_MISMATCH, "FIELDS", nullptr);
  uint64_t total = 0;
  for (uint32_t i = 0; i < kcb->ncomponents; i++) {
    const Drv_KCOMP& kc = kcb->components[i];
    if (kc.field == nullptr)
      return DFSetComponentError(kcb, static_cast<int32_t>(i), STRUCT_MISMATCH, "FIELD", nullptr);
    const Drv_FLD& f = *kc.field;
    total += f.size;
    if (total > 0x7FFFFFF0ull) return DFSetKeyerror(kcb, STRUCT_MISMATCH, "SIZE", nullptr);
    const uint8_t type = CompareType(f);
    if (!components_->Append(f.size, type, f.number, kc.descending ? 1 : 0)) return ERR_NO_MEMORY;
    char name[24];
    snprintf(name, sizeof name, "__K%u__", i + 1);
    // A plain field of the full size at the running offset: no overlay and
    // no array call, so the entry has exactly the layout the images copy.
    switch (type) {
      case TYPE_STRING:
      case TYPE_CSTRING:
      case TYPE_PSTRING:
        builder_->AddField(type, f.size, name, 0, nullptr, 0);
        break;
      case TYPE_DECIMAL:
      case TYPE_PDECIMAL:
        builder_->AddField(type, f.size, name, 0, nullptr, f.u.dec.places);
        break;
      default:
        builder_->AddSimple(type, name, nullptr);
        break;
    }
    bool kept = (i == 0 || keyOrder_.Append(",")) && keyOrder_.Append(kc.descending ? "-" : "+");
    if (!kept || !keyOrder_.Append(name)) return ERR_NO_MEMORY;
  }
  // An order string missing a part would sort by another order.
  if (!idOrder_.Append("+") || !idOrder_.Append(kFileId)) return ERR_NO_MEMORY;
  if (!keyOrderById_.Assign(keyOrder_.Text(), keyOrder_.Length())) return ERR_NO_MEMORY;
  if (keyOrder_.Length() > 0 && !keyOrderById_.Append(",")) return ERR_NO_MEMORY;
  if (!keyOrderById_.Append(idOrder_.Text())) return ERR_NO_MEMORY;
  if (!finishDescription()) return ERR_NO_MEMORY;
  if (row_length_ != 8 + components_->running_length())
    return DFSetKeyerror(kcb, STRUCT_MISMATCH, "SIZE", nullptr);
  if (components_->Count() == 1) oneComponent_ = components_->At(0).descending ? 1 : 0;
  return 0;
}

MemIndex::~MemIndex() {
  if (components_ != nullptr) components_->Release();
}

int32_t MemIndex::ensureKeyOrder() {
  if (orderState_ == 3) return 0;
  keyOrderById_.Push();
  Orv$SORTqueueskey(queue_);
  // A sort that ran out of memory leaves the queue as it was: the searches
  // that rely on key order must not run on it.
  const int32_t rc = Orv$ERRORCODE();
  if (rc == 0) orderState_ = 3, keySorted_ = true;
  return rc;
}

int32_t MemIndex::compareCurrent(const uint8_t* image) {
  int32_t r = compareComponents(image);
  if (r != 0) return r;
  int32_t a = MemReadInt32(queue_buffer_ + 4), b = MemReadInt32(image + 4);
  return (a > b) - (a < b);
}

void MemIndex::addCurrent() {
  if (orderState_ == 3 && oneComponent_ >= 0) {
    Orv$ADDqueuekey(queue_, kFirstComponentField, oneComponent_);
  } else if (orderState_ == 3 && components_->Count() > 0) {
    keyOrder_.Push();
    Orv$ADDqueueskey(queue_);
  } else if (orderState_ == 3 || orderState_ == 2) {
    // keyOrderById_ of a key without components is idOrder_.
    Orv$ADDqueuekey(queue_, kRowIdField, 0);
  } else {
    Orv$ADDqueuekey(queue_, 1, 0);
  }
}

int32_t MemIndex::copyIn(IMemRowImage* image) {
  if (int32_t rc = MemQueue::copyIn(image); rc != 0) return rc;
  // Images may come from a program's position string: store and look up
  // case-insensitive components upper-cased, as BuildFromRecord makes them.
  components_->NormaliseImage(queue_buffer_);
  return 0;
}

int32_t MemIndex::Free() {
  orderState_ = 0;
  keySorted_ = false;
  int32_t rc = MemQueue::freeAll();
  if (rc != 0) return rc;
  // The emptied queue keeps the order it had; put it in row id order, so
  // that refilling it (BUILD, ADD after EMPTY: rows in ascending row id)
  // appends instead of placing every entry by key; the first read in key
  // order then sorts once. Only speed depends on it: when it fails (no
  // memory) the queue keeps its key order and the free has still succeeded.
  idOrder_.Push();
  Orv$SORTqueueskey(queue_);
  Orv$clearerror();
  return 0;
}

int32_t MemIndex::Add(IMemKeyValue* kv) {
  return addFromImage(kv);
}

int32_t MemIndex::GetByNumber(IMemKeyValue* kv, int32_t n) {
  return readByNumber(kv, n);
}

int32_t MemIndex::findCore(IMemKeyValue* kv) {
  if (int32_t rc = ensureKeyOrder(); rc != 0) return rc;
  if (components_->Count() == 0) return getAt(1);  // every entry is equal
  if (int32_t rc = copyIn(kv); rc != 0) return rc;
  getByComponents();
  return Orv$ERRORCODE();
}

void MemIndex::getByComponents() {
  // The queue is in key order (components, then row id), and a get by the
  // components alone, a prefix of that order, answers with the first equal
  // entry in O(log n), however many duplicates there are. A key of one
  // component names that order by the component's field number: the same
  // order as keyOrder_, without a string through the string stack.
  if (oneComponent_ >= 0) {
    Orv$GETqueuekey(queue_, kFirstComponentField, oneComponent_);
  } else {
    keyOrder_.Push();
    Orv$GETqueueskey(queue_);
  }
}

int32_t MemIndex::FindRecord(IMemKeyValue* kv, const Drv_KCB* kcb, int32_t row_id) {
  // A key value of another index (BUILD fills a new index with the old
  // one's values) is built by its own component list, as before.
  if (kv->Size() != row_length_ || components_->Count() == 0 ||
      static_cast<MemKeyValue*>(kv)->components() != components_) {
    kv->BuildFromRecord(kcb, row_id);
    return Find(kv);
  }
  if (int32_t rc = ensureKeyOrder(); rc != 0) {
    kv->BuildFromRecord(kcb, row_id);
    return rc;
  }
  // The value is built once, in the queue buffer, where the get reads it.
  const Drv_FCB* fcb = kcb->file;
  const uint8_t* record = fcb != nullptr ? fcb->record : nullptr;
  memcpy(queue_buffer_, kv->Buffer(), 4);
  components_->BuildImage(kcb, record, record != nullptr ? fcb->record_len : 0, row_id,
                          queue_buffer_);
  getByComponents();
  const int32_t rc = Orv$ERRORCODE();
  if (rc == 0) {
    copyOut(kv);
  } else {
    // A failed get leaves the buffer as it was: kv gets the value built,
    // its number kept, as a build into kv would have left it.
    memcpy(kv->Buffer() + 4, queue_buffer_ + 4, row_length_ - 4);
  }
  return rc;
}

int32_t MemIndex::Find(IMemKeyValue* kv) {
  int32_t rc = findCore(kv);
  if (rc == 0) copyOut(kv);
  return rc;
}

int32_t MemIndex::FindByRowId(IMemKeyValue* kv, int32_t row_id) {
  MemWriteInt32(queue_buffer_ + 4, row_id);
  setOrderState(2);
  // idOrder_ by the row id's field number: no string pushed.
  Orv$GETqueuekey(queue_, kRowIdField, 0);
  int32_t rc = Orv$ERRORCODE();
  if (rc == 0) copyOut(kv);
  return rc;
}

int32_t MemIndex::PutCurrent(IMemKeyValue* kv) {
  if (getCurrent() != 0) return putCurrent();  // the host's code: no current entry
  // Entry numbers and row ids identify entries: only components change.
  uint8_t ids[8];
  memcpy(ids, queue_buffer_, 8);
  const int32_t rc = copyIn(kv);
  memcpy(queue_buffer_, ids, 8);
  if (rc != 0) return rc;
  return putCurrent();
}

int32_t MemIndex::Step(IMemKeyValue* kv, int32_t position, IMemKeyValue* expected, bool forward) {
  if (expected == nullptr || expected->Size() != row_length_) return FirstLast(kv, forward);
  if (int32_t rc = ensureKeyOrder(); rc != 0) return rc;
  // The common case of a read in key order: the entry at the position is
  // byte for byte the one the cursor holds (entry numbers are unique), so
  // the neighbour is one step away without comparing components.
  int32_t rc;
  if (stepExact(kv, position, expected->Buffer(), row_length_, forward, &rc)) return rc;
  return stepFrom(kv, position, expected->Buffer(), forward);
}

int32_t MemIndex::Locate(IMemKeyValue* kv, int32_t n, bool forward) {
  if (n <= 0) return FirstLast(kv, forward);
  if (n == kLastMarker) return FirstLast(kv, false);
  // Entry numbers are not in key order: a missing number is not found
  // rather than the result of a search over the wrong order.
  return readByNumber(kv, n);
}

int32_t MemIndex::FirstLast(IMemKeyValue* kv, bool first) {
  if (int32_t rc = ensureKeyOrder(); rc != 0) return rc;
  int32_t rc = getAt(first ? 1 : records());
  if (rc == 0) copyOut(kv);
  return rc;
}

int32_t MemIndex::Seek(IMemKeyValue* kv, bool forward, bool by_record) {
  const uint8_t* k = kv->Buffer();
  int32_t rc = findCore(kv);
  if (rc == ERR_ENTRY_NOT_FOUND) {
    // No entry has these components: forward the first greater entry,
    // backward the last smaller one (33 past either end).
    return search(kv, records() / 2, k, SearchMode::kByKey, forward);
  }
  if (rc != 0) return rc;
  const int32_t d = pointer();
  const int32_t n = records();
  int32_t target = d;
  if (by_record) {
    // First entry not before (kv's components, kv's row id).
    int32_t pos = lowerBound(
        d, n, [&] { return compareCurrent(k) >= 0; }, &rc);
    if (rc != 0) return rc;
    if (forward) {
      target = pos;  // n + 1: the read past the end fails with the host's code
    } else {
      // Backward: the last entry not after it. That is pos itself only when
      // pos equals kv in components and row id.
      bool exact = pos <= n && getAt(pos) == 0 && compareCurrent(k) == 0;
      target = exact ? pos : pos - 1;
    }
  } else if (!forward && (attributes_ & KEY_DUPLICATES)) {
    // The last entry with kv's components.
    int32_t pos = lowerBound(
        d, n, [&] { return compareComponents(k) > 0; }, &rc);
    if (rc != 0) return rc;
    target = pos - 1;
  }
  rc = getAt(target);
  if (rc == 0) copyOut(kv);
  return rc;
}

int32_t MemIndex::CopyAllTo(IMemIndex* other_if) {
  auto* other = static_cast<MemIndex*>(other_if);
  if (other == this || other->row_length_ != row_length_ ||
      other->components_->Count() != components_->Count())
    return ERR_STRUCTURE;
  // An entry that cannot be read or added ends the copy with its error: a
  // key missing entries would let a copy hold two rows with one unique value.
  const int32_t n = records();
  for (int32_t p = 1; p <= n; p++) {
    int32_t rc = getAt(p);
    if (rc != 0) return rc;
    if (rc = other->MemQueue::copyFromQueue(this); rc != 0) return rc;
    other->addCurrent();
    rc = Orv$ERRORCODE();
    if (rc != 0) return rc;
    other->noteNumber(MemReadInt32(other->queue_buffer_));
  }
  return 0;
}

int32_t MemIndex::SwapEntries(MemIndex* other) {
  if (other == this) return 0;
  if (other->row_length_ != row_length_ || other->components_->Count() != components_->Count())
    return ERR_STRUCTURE;
  swapEntries(other);
  std::swap(orderState_, other->orderState_);
  std::swap(keySorted_, other->keySorted_);
  return 0;
}

int32_t mem_index_swap_entries(IMemIndex* index, IMemIndex* fresh) {
  return static_cast<MemIndex*>(index)->SwapEntries(static_cast<MemIndex*>(fresh));
}

int32_t MemIndex::ReadAt(IMemKeyValue* kv, int32_t position) {
  int32_t rc = getAt(position);
  if (rc == 0) copyOut(kv);
  return rc;
}

int32_t mem_index_read_at(IMemIndex* index, IMemKeyValue* kv, int32_t position) {
  return static_cast<MemIndex*>(index)->ReadAt(kv, position);
}

int32_t MemIndex::FindEntry(IMemKeyValue* kv, IMemKeyValue* entry, int32_t hint) {
  if (entry->Size() != row_length_) return ERR_ENTRY_NOT_FOUND;
  // The common case: the entry is still where it was read (entry numbers
  // are unique, so equal bytes are the same entry).
  if (hint >= 1 && getAt(hint) == 0 && memcmp(queue_buffer_, entry->Buffer(), row_length_) == 0) {
    copyOut(kv);
    return 0;
  }
  // A get by the whole key order (components, then row id) is a tree
  // search while the queue is sorted in that order (in any other it would
  // scan the queue); the lookup copies the entry found into the queue
  // buffer, entry number included.
  if (!keySorted_) return ERR_ENTRY_NOT_FOUND;
  if (int32_t rc = copyIn(entry); rc != 0) return rc;
  return getByWholeOrder(kv);
}

int32_t MemIndex::getByWholeOrder(IMemKeyValue* kv) {
  keyOrderById_.Push();
  Orv$GETqueueskey(queue_);
  int32_t rc = Orv$ERRORCODE();
  if (rc == 0) copyOut(kv);
  return rc;
}

int32_t mem_index_find_entry(IMemIndex* index, IMemKeyValue* kv, IMemKeyValue* entry,
                             int32_t hint) {
  return static_cast<MemIndex*>(index)->FindEntry(kv, entry, hint);
}

// Entries ahead by this many steps per prefetch stage: the host queue
// fetches four stages, so rows are fetched from eight steps ahead on.
constexpr int32_t kPrefetchStride = 2;

void MemIndex::PrefetchRows(MemTable* table, bool forward) const {
  // The row id is the entry's second number field, the table's row
  // number its first.
  Orv$PREFETCHqueue(queue_, kRowIdField, forward ? kPrefetchStride : -kPrefetchStride,
                    table->queue(), 1);
}

void mem_index_prefetch_rows(IMemIndex* index, IMemTable* table, bool forward) {
  static_cast<MemIndex*>(index)->PrefetchRows(static_cast<MemTable*>(table), forward);
}

void mem_index_prefetch_value(IMemIndex* index, int32_t value, int32_t stage) {
  // The key's first component, where a place map of a unique 32-bit
  // component lies.
  Orv$PREFETCHqueuekey(static_cast<MemIndex*>(index)->queue(), kFirstComponentField, value, stage);
}

int32_t MemIndex::FindRowEntry(IMemKeyValue* kv, const Drv_KCB* kcb, const uint8_t* record,
                               uint32_t record_len, int32_t row_id, IMemKeyValue* scratch) {
  const MemKeyComponents* comps = components_;
  const bool built = scratch->Size() == row_length_ &&
                     static_cast<uint32_t>(comps->Count()) == kcb->ncomponents &&
                     (kcb->ncomponents == 0 || kcb->components != nullptr);
  if (built) {
    // The key value the stored record gives, in the stored form, as the
    // key value's build from the record buffer makes it.
    uint8_t* image = scratch->Buffer();
    MemWriteInt32(image, 0);
    comps->BuildImage(kcb, record, record_len, row_id, image);
    // The current entry first: after a GET by this key it is the row's
    // (row id and components name one entry; the number is not known).
    if (getCurrent() == 0 && memcmp(queue_buffer_ + 4, image + 4, row_length_ - 4) == 0) {
      copyOut(kv);
      return 0;
    }
    // Then a search by the whole key order while the queue is sorted so
    // (as FindEntry; the image is in the stored form already).
    if (keySorted_) {
      memcpy(queue_buffer_, image, row_length_);
      if (getByWholeOrder(kv) == 0) return 0;
    }
    Orv$clearerror();
  }
  return FindByRowId(kv, row_id);
}

int32_t MemIndex::CheckLayout(const Drv_KCB* kcb) {
  if (static_cast<int32_t>(kcb->ncomponents) != components_->Count())
    return DFSetKeyerror(kcb, STRUCT_MISMATCH, "FIELDS", nullptr);
  if (kcb->attributes != attributes_)
    return DFSetKeyerror(kcb, STRUCT_MISMATCH, "ATTRIBUTES", nullptr);
  for (int32_t i = 0; i < components_->Count(); i++) {
    const Drv_KCOMP& kc = kcb->components[i];
    const MemKeyComponent& c = components_->At(i);
    if (kc.field == nullptr || kc.field->number != c.field_number)
      return DFSetComponentError(kcb, i, STRUCT_MISMATCH, "FIELD", nullptr);
    if ((kc.descending != 0) != (c.descending != 0))
      return DFSetComponentError(kcb, i, STRUCT_MISMATCH, "ASCENDING", nullptr);
  }
  return 0;
}

IMemKeyValue* MemIndex::NewKeyValue(const Drv_KCB* kcb) {
  return MemKeyValue::Make(kcb, components_);
}

bool MemIndex::Verify() {
  if (!Orv$VERIFYqueue(queue_)) return false;
  // The one-field orders stand for keyOrder_ only on a key of one component.
  const int32_t one = components_->Count() == 1 ? (components_->At(0).descending ? 1 : 0) : -1;
  if (oneComponent_ != one) return false;
  const int32_t n = records();
  std::unordered_set<int32_t> numbers;
  uint8_t* prev = new uint8_t[row_length_];
  bool key_sorted = true, number_sorted = true, id_sorted = true, ok = true;
  for (int32_t p = 1; ok && p <= n; p++) {
    if (getAt(p) != 0) {
      ok = false;
      break;
    }
    int32_t num = MemReadInt32(queue_buffer_);
    if (num < 1 || num > rowNumber() || !numbers.insert(num).second) ok = false;
    if (p > 1) {
      if (compareCurrent(prev) <= 0) key_sorted = false;
      if (num <= MemReadInt32(prev)) number_sorted = false;
      if (MemReadInt32(queue_buffer_ + 4) <= MemReadInt32(prev + 4)) id_sorted = false;
    }
    memcpy(prev, queue_buffer_, row_length_);
  }
  delete[] prev;
  if (!ok) return false;
  // Once in key order the queue stays in it. Before that it is in the order
  // of its first add (entry numbers) or, refilled after a Free, in row-id
  // order (Free sorts the emptied queue so), or still in the key order of an
  // earlier sort.
  if (keySorted_ && !key_sorted) return false;
  return orderState_ == 3 ? key_sorted : (key_sorted || number_sorted || id_sorted);
}
