// The driver's own record of a file's cursor, taken by the state snapshot
// and written back at the end of its restore.
//
// The replay of file statements brings back what the runtime keeps (open
// state, STREAM, LOCK, WATCH, HOLD) and finds out whether the saved record
// is still there, but it cannot bring back everything the next statement
// sees: ADD, SET and DELETE leave nothing it could re-read, a sequence
// standing past an end after 33 has no record to re-read, and the reads in
// between move cursors (other keys' values and POINTERs, the pending SKIP)
// that no statement puts back. So the snapshot keeps these itself:
//
//   last_op, last_result     what armed or advanced the sequence (0x35/0x39)
//   last_positioning_op      what read the record in the buffer (0x3D)
//   current_key              index of the current key (0x76), -1: file order
//   duplicate_key            index of the key blamed for the last 40, -1: none
//   set_key, set_argument    the SET's key and argument (0x96, 0x9A)
//   hold_argument            0x92
//   start_position           where the next positioning step starts, or where
//   seek_hint                  the cursor stands, with its queue position
//   current_row              the row that PUT and DELETE act on, 0: none
//   pending_skip, omit_memos what the next NEXT or PREVIOUS does first
//   state_bits               the runtime's record and hold/watch/stream/lock
//                            bits of Drv_FCB 0x45 (kRestoredStateBits)
//   reset_pos, saved_pos,    the three position texts, each with whether the
//   restored_pos               buffer existed (the next NEXT re-synchronises
//                              only while a restored position exists)
//   keys[]                   per key: its POINTER (sequence) and its two
//                            cursor values' bytes, when the key had key
//                            values (a failed key POSITION answers the
//                            second one as it stands)
//
// Restore writes these into the file's current Drv_FCB. Keys are matched by
// index; a key whose cursor value now has another size (a dynamic index
// built again in another order, a re-attached structure) keeps its own.
//
// Thread-safety: used by the thread that runs the file's save or restore,
// which holds the frame's locks for the file. Immutable after Save.
#ifndef SNAPSHOT_MEM_CURSOR_RECORD_H_
#define SNAPSHOT_MEM_CURSOR_RECORD_H_

#include <cstdint>
#include <memory>

#include "host/records.h"
#include "snapshot/mem_snapshot_text.h"

// The Drv_FCB state bits (0x45) that describe the file's record and the
// runtime's pending statements rather than its open state: the record-size
// bit and the STREAM, LOCK, WATCH and HOLD bits.
constexpr uint32_t kRestoredStateBits = STATE_RECORD_SIZE | STATE_HOST_STATEMENTS;

// A position text together with whether its buffer existed.
struct MemSavedPosition {
  bool present = false;
  MemSnapshotText text;
};

struct MemKeyCursor {
  bool has_value = false;  // the key had a cursor value (an index in this open)
  uint32_t sequence = 0;   // key POINTER
  MemSnapshotText value;   // the cursor value's bytes
  MemSnapshotText value2;  // the second cursor value's (key POSITION answers it)
};

class MemCursorRecord {
 public:
  MemCursorRecord() = default;
  MemCursorRecord(const MemCursorRecord&) = delete;
  MemCursorRecord& operator=(const MemCursorRecord&) = delete;

  // Takes the cursor of fcb. Returns 0, or 8 when memory ran out (the
  // record is then incomplete and must not be restored).
  int32_t Save(const Drv_FCB* fcb);

  // Writes the saved cursor into fcb. Returns 0, or 8 when a position
  // buffer cannot be made (everything else is written all the same).
  // REQUIRES: Save returned 0; fcb belongs to the file saved and is open.
  int32_t Restore(Drv_FCB* fcb) const;

 private:
  int32_t last_op_ = 0;
  int32_t last_result_ = 0;
  int32_t last_positioning_op_ = 0;
  int64_t current_key_ = -1;
  int64_t duplicate_key_ = -1;
  FileKey* set_key_ = nullptr;
  int32_t set_argument_ = 0;
  uint32_t hold_argument_ = 0;
  int32_t start_position_ = 0;
  int32_t seek_hint_ = 0;
  int32_t current_row_ = 0;
  int32_t pending_skip_ = 0;
  uint8_t omit_memos_ = 0;
  uint32_t state_bits_ = 0;
  MemSavedPosition reset_pos_;
  MemSavedPosition saved_pos_;
  MemSavedPosition restored_pos_;
  std::unique_ptr<MemKeyCursor[]> keys_;
  uint32_t nkeys_ = 0;
};

#endif  // SNAPSHOT_MEM_CURSOR_RECORD_H_
