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
//   memos       nmemos MemMemoCopy entries, each owning `bytes`
//
// BLOB values are copied out as bytes and written back as a new value of
// the record buffer; the copy holds no reference to any MemBlob.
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
  uint8_t saved;        // 0: a BLOB whose bytes were not saved (leave it alone)
  uint32_t size;        // bytes saved: MEMO buffer size, BLOB length
  uint8_t* bytes;       // size bytes, or null when size is 0
};

struct MemRecordCopy {
  uint8_t* record = nullptr;
  uint32_t record_len = 0;
  uint8_t* null_flags = nullptr;
  uint32_t nnull_flags = 0;
  MemMemoCopy* memos = nullptr;  // null when the file had no Drv_FCB or no memos
  uint32_t nmemos = 0;
  FileObject* file = nullptr;
  uint8_t with_blobs = 0;  // 1 when BLOB bytes were saved
};

// Copies file's record buffer and, when the file is attached, its NULL
// flags, MEMO buffers and (with_blobs) BLOB bytes into *copy. Returns 0, or
// 8 when a block cannot be allocated; then *copy holds nothing.
// REQUIRES: *copy is empty (default made or freed).
int32_t SaveRecordCopy(MemRecordCopy* copy, FileObject* file, bool with_blobs);

// Puts the saved bytes back into the file's record buffer, NULL flags and
// memos, as far as they fit the file now. Returns 0, or 8 when a BLOB value
// cannot be made (the other values are put back all the same).
int32_t RestoreRecordCopy(const MemRecordCopy& copy);

// Releases what the copy holds and leaves it empty.
void FreeRecordCopy(MemRecordCopy* copy);

#endif  // SNAPSHOT_MEM_RECORD_COPY_H_
