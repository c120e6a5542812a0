// A copy of a file's record buffer, NULL flags and memo values, taken by
// the state snapshot and put back by its restore.
//
// The copy keeps its own sizes: the record length, the number of NULL
// flags, the number of memos and, per memo, its kind (MEMO or BLOB) and
// the number of bytes saved. Restoring copies only what fits the file as it
// is at that moment (the smaller record, the smaller flag array, the memos
// both have, each memo only when it is of the same kind, MEMO bytes up to
// the smaller size), and freeing releases exactly what was saved, without
// looking at the FileObject (which may be gone by then).
//
// Memory layout (heap blocks owned by the copy):
//   record      record_len bytes
//   null_flags  nnull_flags bytes, one per field (1 = NULL)
//   memos       nmemos MemMemoCopy entries, each owning the `bytes` of a
//               MEMO or one count of the `blob` value of a BLOB
//
// BLOB values are not copied: the copy holds the record buffer's value (one
// more holder of it) and a restore makes that value the buffer's again.
// Values are copy on write, so a later write through the buffer or a row
// gives the writer its own value and never changes what the copy holds;
// saving and restoring a file with a large BLOB costs no bytes. The
// value's changed flag comes back with it, as the value has it.
//
// Thread-safety: a copy is used by the thread that runs its file's
// operation. The file's record buffer and memo values are the caller's to
// guard (the frame's content lock).
#ifndef SNAPSHOT_MEM_RECORD_COPY_H_
#define SNAPSHOT_MEM_RECORD_COPY_H_

#include <cstdint>

#include "host/records.h"

struct MemMemoCopy {
  uint32_t attributes;  // Drv_MCB attributes when saved (MEMO_BLOB: a BLOB)
  uint8_t saved;        // 0: a BLOB whose value was not saved (leave it alone)
  uint32_t size;        // MEMO buffer size, BLOB length when saved
  uint8_t* bytes;       // MEMO: size bytes, or null when size is 0
  void* blob;           // BLOB: its value (IMemBlob, one count held), null when empty
};

struct MemRecordCopy {
  uint8_t* record = nullptr;
  uint32_t record_len = 0;
  uint8_t* null_flags = nullptr;
  uint32_t nnull_flags = 0;
  MemMemoCopy* memos = nullptr;  // null when the file had no Drv_FCB or no memos
  uint32_t nmemos = 0;
  FileObject* file = nullptr;
  uint8_t with_blobs = 0;  // 1 when BLOB values were saved
};

// Copies file's record buffer and, when the file is attached, its NULL
// flags and MEMO buffers into *copy, and (with_blobs) holds its BLOB
// values. Returns 0, or 8 when a block cannot be allocated; then *copy
// holds nothing.
// REQUIRES: *copy is empty (default made or freed).
int32_t SaveRecordCopy(MemRecordCopy* copy, FileObject* file, bool with_blobs);

// Puts the saved bytes back into the file's record buffer, NULL flags and
// memos, as far as they fit the file now, and the saved BLOB values back
// into its BLOBs. Returns 0, or 8 when an empty BLOB value cannot be made
// (the other values are put back all the same).
int32_t RestoreRecordCopy(const MemRecordCopy& copy);

// Releases what the copy holds and leaves it empty.
void FreeRecordCopy(MemRecordCopy* copy);

#endif  // SNAPSHOT_MEM_RECORD_COPY_H_
