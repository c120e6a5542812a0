// MemTable: all rows of one table content, in one host queue sorted by the
// hidden row id.
//
// Row layout (one queue entry), as described to the queue:
//   +0                     int32 row id (unnamed, type 6)
//   +4                     the record's fields as declared (record length)
//   +4+reclen              NULL flags, type 18, one byte per Drv_FLD
//   +4+reclen+nfields      memo slots, type 18, kMemoSlotSize per memo
// Row length = 4 + record length + field count + kMemoSlotSize x memo count
// (kMemoSlotSize is 4 on i386, pointer-sized elsewhere).
//
// Invariants: row ids are unique, ascend with the position, and never
// exceed rowNumber(); a memo slot holds 0, a MemBlob the row holds one
// count of, or a MEMO block of exactly the memo's size owned by the row.
//
// Thread-safety: callers hold the content lock of the owning MemContent
// around every call; Link and Release are atomic.
#ifndef STORE_MEM_TABLE_H_
#define STORE_MEM_TABLE_H_

#include <cstdint>

#include "host/records.h"
#include "store/mem_memo_slot.h"
#include "store/mem_queue.h"
#include "store/mem_row_image.h"

// The table's interface, in slot order. Codes: 0, the host's queue code
// (30: no such row), 33 past either end, 8 when memory or row ids ran out.
class IMemTable {
 public:
  virtual int32_t Link() = 0;           // 0
  virtual int32_t Release() = 0;        // 1
  virtual int32_t GetUsage() = 0;       // 2
  virtual int32_t DeleteCurrent() = 0;  // 3
  virtual int32_t Free() = 0;           // 4
  virtual int32_t Records() = 0;        // 5
  virtual int32_t Pointer() = 0;        // 6
  // Adds the row with the next row id (written into the row buffer's number);
  // the new row becomes current, so DeleteCurrent undoes the add.
  virtual int32_t Add(IMemRowBuffer* row) = 0;  // 7
  // Overwrites the current row (the one last read). The stored row id is
  // kept whatever the row buffer's number says.
  virtual int32_t Put(IMemRowBuffer* row) = 0;  // 8
  // The row after (forward) or before the row that was at position with
  // that row id; wherever it went, or the nearest when it is gone.
  virtual int32_t Step(IMemRowBuffer* row, int32_t position, int32_t row_id, bool transfer,
                       bool forward) = 0;  // 9
  // The row with that id, else the nearest in the direction (row id <= 0:
  // the first or last row; 2147483647: the last row).
  virtual int32_t Locate(IMemRowBuffer* row, int32_t row_id, bool forward,
                         bool transfer) = 0;                                       // 10
  virtual int32_t GetById(IMemRowBuffer* row, int32_t row_id, bool transfer) = 0;  // 11
  virtual int32_t CheckLayout(const Drv_FCB* fcb) = 0;                             // 12
  // Appends copies of all rows, keeping their row ids (BLOBs shared, MEMOs
  // copied); the target's counter ends at least at the highest id copied.
  virtual int32_t CopyAllTo(IMemTable* other) = 0;  // 13
  // A new row buffer for that file's layout, held once by the caller; null
  // when memory ran out.
  virtual IMemRowBuffer* NewRowBuffer(const Drv_FCB* fcb) = 0;  // 14

 protected:
  ~IMemTable() = default;
};

// MemTable::ReadAt through the interface.
int32_t mem_table_read_at(IMemTable* table, IMemRowBuffer* row, int32_t position, bool transfer);

// The read of a row through a record field that a unique key keeps apart
// (a LONG field outside arrays and OVER fields): the table keeps a place
// map of the field's values, so the row is one map slot and one leaf away,
// and a read through the key can fetch both side by side with the key's
// own lookup, not after it.
//
// mem_table_mapped_field: the field's index in fcb->fields when the table
// can map it, else -1. mem_table_prefetch_field: a hint for the read of
// value, in two stages (0: the map's slot; 1: reading it, the row's leaf);
// answers true when the map exists. The first stage-1 call without a map
// makes it (O(n) once). mem_table_get_by_field: the row whose field holds
// value into row, current in the table, when its id is row_id; else the
// row by its id (GetById). REQUIRES for the last two: field came from
// mem_table_mapped_field for this table.
int32_t mem_table_mapped_field(IMemTable* table, const Drv_FCB* fcb, const Drv_FLD* field);
bool mem_table_prefetch_field(IMemTable* table, int32_t field, int32_t value, int32_t stage);
int32_t mem_table_get_by_field(IMemTable* table, IMemRowBuffer* row, const Drv_FCB* fcb,
                               int32_t field, int32_t value, int32_t row_id, bool transfer);

// Makes the table of a new content for the creating file's layout. Returns
// 0 and the table (held once by the caller), or 8 / the layout error.
int32_t NewMemTable(const Drv_FCB* fcb, IMemTable** out);

class MemTable final : public MemQueue, public IMemTable {
 public:
  // Interface.
  int32_t Link() override { return ThreadedCInterface::Link(); }
  int32_t Release() override { return ThreadedCInterface::Release(); }
  int32_t GetUsage() override { return ThreadedCInterface::GetUsage(); }
  int32_t DeleteCurrent() override;
  int32_t Free() override;
  int32_t Records() override { return records(); }
  int32_t Pointer() override { return pointer(); }
  int32_t Add(IMemRowBuffer* row) override;
  int32_t Put(IMemRowBuffer* row) override;
  int32_t Step(IMemRowBuffer* row, int32_t position, int32_t row_id, bool transfer,
               bool forward) override;
  int32_t Locate(IMemRowBuffer* row, int32_t row_id, bool forward, bool transfer) override;
  int32_t GetById(IMemRowBuffer* row, int32_t row_id, bool transfer) override;
  int32_t CheckLayout(const Drv_FCB* fcb) override;
  int32_t CopyAllTo(IMemTable* other) override;
  IMemRowBuffer* NewRowBuffer(const Drv_FCB* fcb) override;

  // MemQueue overrides.
  int32_t compareCurrent(const uint8_t* image) override;
  void addCurrent() override;
  int32_t copyFromQueue(MemQueue* other) override;
  // Also makes the row's memo values from the row buffer's holders.
  int32_t copyIn(IMemRowImage* image) override;
  void copyOut(IMemRowImage* image) override;
  int32_t deleteCurrent() override { return DeleteCurrent(); }
  int32_t freeAll() override { return Free(); }

  // The row at a position (1-based) into the row buffer, as a read does
  // (transfer as for GetById); it becomes the current row. 0, or the
  // host's code (30) for a position outside the queue. O(log n).
  int32_t ReadAt(IMemRowBuffer* row, int32_t position, bool transfer);

  // The mem_table_*_field calls above.
  int32_t MappedField(const Drv_FCB* fcb, const Drv_FLD* field) const;
  bool PrefetchField(int32_t i, int32_t value, int32_t stage);
  int32_t GetByField(IMemRowBuffer* row, int32_t i, uint32_t offset, int32_t value, int32_t row_id,
                     bool transfer);

  // Test support: checks the queue and every row invariant above. Moves
  // the current row.
  bool Verify();

  static MemTable* Make(const Drv_FCB* fcb, int32_t* rc);

  uint32_t field_count() const { return nfields_; }
  uint32_t memo_count() const { return nmemos_; }
  uint32_t key_count() const { return nkeys_; }
  uint32_t slots_offset() const { return row_length_ - kMemoSlotSize * nmemos_; }
  // The queue's number field of fields[i] when a place map may hold it,
  // else 0. REQUIRES: i < field_count().
  int32_t queue_field(uint32_t i) const;

 private:
  struct FieldCopy;
  struct MemoCopy;

  MemTable() = default;
  ~MemTable() override;

  bool describe(const Drv_FCB* fcb, bool plain);
  uint32_t describeEntry(const Drv_FLD* fields, uint32_t i, uint32_t end, bool repeated);
  bool isBlob(uint32_t i) const;
  // Releases the memo values held by the row in the queue buffer.
  void releaseSlots();

  uint32_t nfields_ = 0, nkeys_ = 0, nmemos_ = 0;
  FieldCopy* fields_ = nullptr;
  MemoCopy* memos_ = nullptr;
  uint8_t transferMemos_ = 1;
  uint32_t described_ = 0;  // number fields described so far (describe)
};

#endif  // STORE_MEM_TABLE_H_
