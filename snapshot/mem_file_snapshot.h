// The file state snapshot: save, restore and free of a file's complete
// state (open or closed, processing sequence, current record, record buffer
// with NULL flags and memos, error state).
//
// A restore replays the runtime's own file statements for what the runtime
// keeps (OPEN or CLOSE, STREAM, LOCK, WATCH, HOLD, and a re-read of the
// current record by its position, which tells whether it is still there);
// they re-enter the driver for the same FileObject on the same thread. It
// then writes the driver's own record of the cursor back (current row,
// current key and sequence, every key's cursor, pending SKIP), and the
// record buffer, NULL flags and memo values, the behaviour word and the
// thread's error state. After it, the next statement sees the file as it
// was at the save.
//
// Handles. The program gets a number, never an address: each snapshot is
// kept in a process-wide table of live snapshots under an id that is never
// handed out again (ids are 32-bit and counted up; once they run out, saves
// yield null handles). A restore or free looks the number up; a number
// that is not a live snapshot (0, freed, never made, forged) is refused by
// the restore with 78 and ignored by the free. A live snapshot of another
// file is refused with 47 and changes nothing.
//
// Thread-safety: the table is guarded by its own mutex (MemSnapshotTable,
// snapshot/mem_snapshot_table.h), never held while a snapshot is made or
// replayed. A snapshot that a
// restore is using stays alive until that restore ends, also when another
// thread frees its handle meanwhile. The file's own state is guarded by
// the frame's content lock, which is recursive, as the nested statements
// of a restore require.
#ifndef SNAPSHOT_MEM_FILE_SNAPSHOT_H_
#define SNAPSHOT_MEM_FILE_SNAPSHOT_H_

#include <cstdint>

#include "host/records.h"

// Saves the state of fcb's file. Returns the handle, or 0 when the snapshot
// cannot be made (nothing is left behind). Leaves the file's state, its
// behaviour word and the thread's error state as they were.
// REQUIRES: fcb is attached (fcb->file set).
intptr_t SaveFileState(Drv_FCB* fcb, bool with_blobs);

// Brings fcb's file back to the snapshot. restore_record: put the saved
// record buffer, NULL flags and memos back (else keep the current ones).
// Returns 0, 78, 47, 35 (the record in the buffer is no longer in the
// table: the cursor still comes back), 8, or the error of a failed re-open
// (then nothing more is replayed). The file's Drv_FCB may be another one
// afterwards: the caller reads it again from the FileObject.
int32_t RestoreFileState(Drv_FCB* fcb, intptr_t handle, bool restore_record);

// Releases the snapshot; a handle that is not live does nothing. Returns 0.
int32_t FreeFileState(Drv_FCB* fcb, intptr_t handle);

// Number of live snapshots (for tests and leak checks).
uint32_t mem_live_snapshots();

#endif  // SNAPSHOT_MEM_FILE_SNAPSHOT_H_
