// What one file state snapshot holds.
//
// Fields, in order:
//   record_copy      record buffer, NULL flags, memos (mem_record_copy.h)
//   error_state      the thread's error state at save time
//   open_mode        Drv_FCB open mode (0x31), for the re-open
//   state            Drv_FCB state bits (0x45); bit 0: the file was open
//   file             the FileObject the snapshot belongs to (compared only,
//                    never followed)
//   record_position  file position of the current record, when a read put
//                    it there
//   reading_op       last positioning operation (0x3D): what read the record
//   hold_argument    Drv_FCB 0x92, for HOLD with its argument
//   cursor           the driver's own record of the cursor and sequence,
//                    written back after the replay (mem_cursor_record.h)
//
// Invariant: every text owns its bytes (null when its length is 0).
// Thread-safety: immutable after the save (two threads may restore the
// same snapshot).
#ifndef SNAPSHOT_MEM_SNAPSHOT_H_
#define SNAPSHOT_MEM_SNAPSHOT_H_

#include <cstdint>

#include "host/errors.h"
#include "host/records.h"
#include "snapshot/mem_cursor_record.h"
#include "snapshot/mem_record_copy.h"
#include "snapshot/mem_snapshot_text.h"

struct MemFileSnapshot {
  MemRecordCopy record_copy;
  ErrorBlock error_state;
  uint32_t open_mode = 0;
  uint32_t state = 0;
  FileObject* file = nullptr;
  MemSnapshotText record_position;
  int32_t reading_op = 0;
  uint32_t hold_argument = 0;
  MemCursorRecord cursor;

  MemFileSnapshot() = default;
  ~MemFileSnapshot() { FreeRecordCopy(&record_copy); }
  MemFileSnapshot(const MemFileSnapshot&) = delete;
  MemFileSnapshot& operator=(const MemFileSnapshot&) = delete;
};

#endif  // SNAPSHOT_MEM_SNAPSHOT_H_
