// MemIndex: one key of a content, in one host queue of key entries kept in
// key order (ties by ascending row id).
//
// Entry layout, as described to the queue:
//   +0   int32 entry number (unnamed, type 6)
//   +4   int32 row id of the table row, named "__FILE__ID__" (type 6)
//   +8   one field per component, in component order, each a plain field
//        of the component field's full size at its running offset; named
//        "__K1__", "__K2__", ... so that every order string names exactly
//        the field it means (two components may share a label, and an
//        external name may hold characters an order string cannot carry).
// Entry length = 8 + the sum of the component sizes; the constructor
// checks that the queue's description gives exactly that.
//
// A component compares by its own type when that type has a comparison of
// its own and its size is the type's; groups, arrays and all other types
// are described and compared as fixed strings (type 18) of their size. On
// a case-insensitive key, string components (18, 19, 20) are stored
// upper-cased, so the queue's order and the driver's comparison agree.
//
// Order strings: keyOrder "+__K1__,-__K2__" (components only),
// keyOrderById keyOrder + ",+__FILE__ID__", idOrder "+__FILE__ID__".
// A lookup or add by an order of one field (idOrder, the keyOrder of a key
// of one component) names it by the field's number (row id 2, first
// component 3) instead: the same order, with no string on the stack.
// orderState: 0 at creation and after Free, 1 after a read by entry
// number, 2 after a read by row id, 3 once the queue is in key order.
// Verify checks that a queue sorted into key order (keySorted_) stays so.
//
// Thread-safety: callers hold the content lock of the owning MemContent;
// Link and Release are atomic.
#ifndef STORE_MEM_INDEX_H_
#define STORE_MEM_INDEX_H_

#include <cstdint>

#include "host/records.h"
#include "host/strings.h"
#include "store/mem_key_compare.h"
#include "store/mem_queue.h"
#include "store/mem_row_image.h"

class IMemTable;
class MemTable;

// The key's interface, in slot order. Read operations copy the entry they
// end on into the key value given. Codes as for IMemTable.
class IMemIndex {
 public:
  virtual int32_t Link() = 0;           // 0
  virtual int32_t Release() = 0;        // 1
  virtual int32_t GetUsage() = 0;       // 2
  virtual int32_t DeleteCurrent() = 0;  // 3
  virtual int32_t Free() = 0;           // 4: all entries; numbers start at 1
  virtual int32_t Records() = 0;        // 5
  virtual int32_t Pointer() = 0;        // 6
  // Adds with the next entry number (written into kv); the new entry is current.
  virtual int32_t Add(IMemKeyValue* kv) = 0;                     // 7
  virtual int32_t GetByNumber(IMemKeyValue* kv, int32_t n) = 0;  // 8
  // The first entry (in key order) whose components equal kv's.
  virtual int32_t Find(IMemKeyValue* kv) = 0;                         // 9
  virtual int32_t FindByRowId(IMemKeyValue* kv, int32_t row_id) = 0;  // 10
  // Writes kv's components over the current entry (its entry number and
  // row id are kept) and moves it to its place.
  virtual int32_t PutCurrent(IMemKeyValue* kv) = 0;  // 11
  virtual int32_t Step(IMemKeyValue* kv, int32_t position, IMemKeyValue* expected,
                       bool forward) = 0;  // 12
  // By entry number: n <= 0 is the first (forward) or last entry in key
  // order, 2147483647 the last; a missing number is not found (30).
  virtual int32_t Locate(IMemKeyValue* kv, int32_t n, bool forward) = 0;     // 13
  virtual int32_t Seek(IMemKeyValue* kv, bool forward, bool by_record) = 0;  // 14
  virtual int32_t FirstLast(IMemKeyValue* kv, bool first) = 0;               // 15
  virtual int32_t CopyAllTo(IMemIndex* other) = 0;                           // 16
  virtual int32_t CheckLayout(const Drv_KCB* kcb) = 0;                       // 17
  // A new key value for this key, held once by the caller; null when
  // memory ran out.
  virtual IMemKeyValue* NewKeyValue(const Drv_KCB* kcb) = 0;  // 18
  // The entry of the table row row_id, into kv (it becomes the current
  // entry), found by the key value that the row's stored record holds
  // (record, record_len bytes: the components are read from it as from the
  // file's record buffer) and its row id: O(log n) in a queue sorted in key
  // order. Only where that finds nothing (the queue is not sorted so, an
  // index of the file's own whose entry was made from an older value, a
  // row that has no entry) the lookup by row id, which needs an index over
  // the whole key. scratch is overwritten. Codes as for FindByRowId.
  virtual int32_t FindRowEntry(IMemKeyValue* kv, const Drv_KCB* kcb, const uint8_t* record,
                               uint32_t record_len, int32_t row_id,
                               IMemKeyValue* scratch) = 0;  // 19
  // kv->BuildFromRecord(kcb, row_id) then Find(kv), with the same result
  // and the same kv afterwards (the entry found, else the value built);
  // the value is built once, straight where the lookup reads it.
  virtual int32_t FindRecord(IMemKeyValue* kv, const Drv_KCB* kcb, int32_t row_id) = 0;  // 20

 protected:
  ~IMemIndex() = default;
};

// Makes the index of a key. Returns 0 and the index (held once by the
// caller), or 8 / 75 (the structure error's code).
int32_t NewMemIndex(const Drv_KCB* kcb, IMemIndex** out);

// MemIndex::SwapEntries through the interface: index takes the entries of
// fresh, fresh those of index.
int32_t mem_index_swap_entries(IMemIndex* index, IMemIndex* fresh);

// MemIndex::ReadAt through the interface.
int32_t mem_index_read_at(IMemIndex* index, IMemKeyValue* kv, int32_t position);

// MemIndex::FindEntry through the interface.
int32_t mem_index_find_entry(IMemIndex* index, IMemKeyValue* kv, IMemKeyValue* entry, int32_t hint);

// A hint for a read in key order that changes nothing seen: fetches
// towards the cache the table rows of the entries a few steps ahead of the
// index's current entry (forward or backward), so that the steps that read
// them find them there.
void mem_index_prefetch_rows(IMemIndex* index, IMemTable* table, bool forward);
// A hint for a lookup of a one-component key by that component's 32-bit
// value: stage 0 fetches the place-map slot, stage 1 (reading the slot)
// the entry's leaf. Changes nothing seen; nothing without such a map.
void mem_index_prefetch_value(IMemIndex* index, int32_t value, int32_t stage);

class MemIndex final : public MemQueue, public IMemIndex {
 public:
  int32_t Link() override { return ThreadedCInterface::Link(); }
  int32_t Release() override { return ThreadedCInterface::Release(); }
  int32_t GetUsage() override { return ThreadedCInterface::GetUsage(); }
  int32_t DeleteCurrent() override { return MemQueue::deleteCurrent(); }
  int32_t Free() override;
  int32_t Records() override { return records(); }
  int32_t Pointer() override { return pointer(); }
  int32_t Add(IMemKeyValue* kv) override;
  int32_t GetByNumber(IMemKeyValue* kv, int32_t n) override;
  int32_t Find(IMemKeyValue* kv) override;
  int32_t FindByRowId(IMemKeyValue* kv, int32_t row_id) override;
  int32_t PutCurrent(IMemKeyValue* kv) override;
  int32_t Step(IMemKeyValue* kv, int32_t position, IMemKeyValue* expected, bool forward) override;
  int32_t Locate(IMemKeyValue* kv, int32_t n, bool forward) override;
  int32_t Seek(IMemKeyValue* kv, bool forward, bool by_record) override;
  int32_t FirstLast(IMemKeyValue* kv, bool first) override;
  int32_t CopyAllTo(IMemIndex* other) override;
  int32_t CheckLayout(const Drv_KCB* kcb) override;
  IMemKeyValue* NewKeyValue(const Drv_KCB* kcb) override;
  int32_t FindRowEntry(IMemKeyValue* kv, const Drv_KCB* kcb, const uint8_t* record,
                       uint32_t record_len, int32_t row_id, IMemKeyValue* scratch) override;
  int32_t FindRecord(IMemKeyValue* kv, const Drv_KCB* kcb, int32_t row_id) override;

  // MemQueue overrides.
  int32_t ensureKeyOrder() override;
  void setOrderState(int32_t n) override { orderState_ = n; }
  int32_t compareCurrent(const uint8_t* image) override;
  void addCurrent() override;
  int32_t copyIn(IMemRowImage* image) override;
  int32_t freeAll() override { return Free(); }

  static MemIndex* Make(const Drv_KCB* kcb, int32_t* rc);

  // Takes the entries of other, an index made for the same key, and gives
  // it this index's entries in exchange (numbers and order state go with
  // them). 0, or 75 when the two are not of one layout. Allocates nothing,
  // so a key rebuilt aside replaces the old entries only once complete.
  int32_t SwapEntries(MemIndex* other);

  // The entry at a position of the queue (1-based) into kv; it becomes the
  // current entry. 0, or the host's code (30) for a position outside the
  // queue. O(log n): the queue's counts know positions.
  // REQUIRES: the queue is in key order when the position came from a read
  // in key order.
  int32_t ReadAt(IMemKeyValue* kv, int32_t position);

  // The entry whose components and row id equal entry's, into kv (the
  // whole entry as stored, entry number included); it becomes the current
  // entry. Tries the entry at position hint first, then, when the queue is
  // sorted in key order, a search in it: O(log n), where a lookup by row id
  // alone needs an index over the whole key. 30 when it is not found so (no
  // entry has them, or the queue is not sorted by key and the entry is not
  // at the hint). Leaves the order state as it is.
  int32_t FindEntry(IMemKeyValue* kv, IMemKeyValue* entry, int32_t hint);

  // The prefetch behind mem_index_prefetch_rows.
  void PrefetchRows(MemTable* table, bool forward) const;

  // Test support: checks the queue, the entry order and the entry numbers.
  // Moves the current entry.
  bool Verify();

  int32_t orderState() const { return orderState_; }
  uint8_t attributes() const { return attributes_; }
  const MemKeyComponents* components() const { return components_; }
  const DynStr& keyOrder() const { return keyOrder_; }
  const DynStr& keyOrderById() const { return keyOrderById_; }
  const DynStr& idOrder() const { return idOrder_; }

 private:
  MemIndex() = default;
  ~MemIndex() override;

  int32_t describe(const Drv_KCB* kcb);
  // Makes the first entry whose components equal kv's current. 0 or 30.
  int32_t findCore(IMemKeyValue* kv);
  // The get by keyOrder_ of the value in the queue buffer; the caller
  // reads Orv$ERRORCODE. REQUIRES: the key has components.
  void getByComponents();
  // The get by keyOrderById_ of the entry in the queue buffer; kv gets the
  // entry found. 0 or the queue's code. REQUIRES: keySorted_.
  int32_t getByWholeOrder(IMemKeyValue* kv);
  int32_t compareComponents(const uint8_t* image) const {
    return components_->CompareImages(queue_buffer_, image);
  }

  DynStr keyOrder_, keyOrderById_, idOrder_;
  uint8_t attributes_ = 0;
  MemKeyComponents* components_ = nullptr;  // one reference held
  int32_t orderState_ = 0;
  // A key of one component: 1 when it is descending, else 0; -1 for any
  // other key. Its keyOrder_ is then the order of one field.
  int32_t oneComponent_ = -1;
  // The queue is sorted by keyOrderById: set by every sort into key order,
  // kept while lookups by row id or number move orderState_ (they do not
  // reorder), cleared by Free (which sorts by row id).
  bool keySorted_ = false;
};

#endif  // STORE_MEM_INDEX_H_
