#include "snapshot/mem_file_snapshot.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "driver/op_codes.h"
#include "host/errors.h"
#include "host/statements.h"
#include "host/strings.h"
#include "snapshot/mem_snapshot.h"
#include "snapshot/mem_snapshot_table.h"

namespace {

constexpr int32_t kNoMemory = 8;
constexpr int32_t kEndOfRows = 33;
constexpr int32_t kNotFound = 35;

// Runtime state bits that the restore replays.
enum : uint32_t {
  kStream = STATE_STREAM,
  kLocked = STATE_LOCKED,
  kWatchAfterRead = STATE_WATCH_NEXT,
  kWatchBeforeRead = STATE_WATCHED,
  kHoldAfterRead = STATE_HOLD_NEXT,
  kHoldBeforeRead = STATE_HELD,
};

bool IsSequentialRead(int32_t op) {
  return op == OP_NEXT || op == OP_PREVIOUS || op == OP_SKIP;
}

// Asks the runtime for the position of the key (or of the file in row
// order) and pops it into *out.
bool PopPosition(FileObject* file, FileKey* key, MemSnapshotText* out) {
  if (key != nullptr) {
    Orv$FILE_POSITIONk(key);
  } else {
    Orv$FILE_POSITIONf(file);
  }
  return out->Pop();
}

// The nested statements of a save or restore set the file's behaviour word
// and the thread's error state for themselves; this puts the outer
// operation's word back into the file's current Drv_FCB.
void PutBackBehaviour(FileObject* file, uint32_t behaviour) {
  if (file->fcb != nullptr) file->fcb->behaviour = behaviour;
}

// Step 7: the current record. Returns the result of the restore so far.
int32_t ReplayCurrentRecord(FileObject* file, MemFileSnapshot& s) {
  const uint32_t st = s.state;
  if (s.reading_op == 0) {
    // No record was read: the runtime's GET of record 0 leaves none.
    Orv$FILE_GETfl(file, 0);
    return 0;
  }
  if (st & kWatchBeforeRead) Orv$FILE_WATCH(file);
  if (st & kHoldBeforeRead) Orv$FILE_HOLDf(file);
  if (!IsSequentialRead(s.reading_op)) {
    s.record_position.Push();
    Orv$FILE_REGETf(file);
    return Orv$ERRORCODE();
  }
  int32_t result = 0;
  s.resume_position.Push();
  if (s.key != nullptr) {
    Orv$FILE_RESETk(s.key);
  } else {
    Orv$FILE_RESETf(file);
  }
  if (s.reading_op == OP_PREVIOUS) {
    Orv$FILE_PREV(file);
  } else {
    Orv$FILE_NEXT(file);
  }
  const int32_t read = Orv$ERRORCODE();
  if (read == 0) {
    MemSnapshotText reached;
    if (!PopPosition(file, s.key, &reached)) {
      result = kNoMemory;
    } else if (!s.resume_position.Equals(reached.data(), reached.size())) {
      result = kNotFound;  // another record stands where the saved one was
    }
  } else {
    // The saved record is gone and nothing follows it: that is not a
    // successful restore either.
    result = read == kEndOfRows ? kNotFound : read;
  }
  // The re-read set the sequence up already; this and every later restore
  // from the snapshot leave the sequence step out.
  s.sequence_op.store(0, std::memory_order_relaxed);
  return result;
}

// Step 8, the restored position: the next NEXT, PREVIOUS or SKIP continues
// from the resume position.
int32_t SetRestoredPosition(Drv_FCB* fcb, const MemSnapshotText& pos) {
  const int32_t len = pos.size();
  if (fcb->restored_pos == nullptr || fcb->restored_pos_len != static_cast<uint32_t>(len)) {
    char* fresh = static_cast<char*>(malloc(len > 0 ? len : 1));
    if (fresh == nullptr) return kNoMemory;
    free(fcb->restored_pos);
    fcb->restored_pos = fresh;
    fcb->restored_pos_len = static_cast<uint32_t>(len);
  }
  if (len > 0) memcpy(fcb->restored_pos, pos.data(), len);
  return 0;
}

// Step 8: the processing sequence.
int32_t ReplaySequence(FileObject* file, MemFileSnapshot& s) {
  switch (s.sequence_op.load(std::memory_order_relaxed)) {
    case OP_SETf:
      Orv$FILE_SETf(file);
      break;
    case OP_SETfk:
      Orv$FILE_SETfk(file, s.set_key);
      break;
    case OP_SETfl:
      Orv$FILE_SETfl(file, s.set_argument);
      break;
    case OP_SETk:
      Orv$FILE_SETk(s.key);
      break;
    case OP_SETkk:
      Orv$FILE_SETkk(s.key, s.key);
      break;
    case OP_SETkl:
      Orv$FILE_SETkl(s.key, s.set_argument);
      break;
    case OP_SETkkl:
      Orv$FILE_SETkkl(s.key, s.key, s.set_argument);
      break;
    case OP_RESET:
      s.reset_position.Push();
      Orv$FILE_RESETf(file);
      break;
    case OP_KEY_RESET:
      s.reset_position.Push();
      Orv$FILE_RESETk(s.key);
      break;
    case OP_NEXT:
    case OP_PREVIOUS:
    case OP_SKIP:
      if (file->fcb != nullptr) return SetRestoredPosition(file->fcb, s.resume_position);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

intptr_t SaveFileState(Drv_FCB* fcb, bool with_blobs) {
  FileObject* file = fcb->file;
  if (file == nullptr) return 0;
  const uint32_t behaviour = fcb->behaviour;
  std::shared_ptr<MemFileSnapshot> s;
  try {
    s = std::make_shared<MemFileSnapshot>();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (SaveRecordCopy(&s->record_copy, file, with_blobs) != 0) return 0;
  // The driver's own record of the cursor, before the position statements
  // below run through the frame.
  if (s->cursor.Save(fcb) != 0) return 0;
  s->error_state.Save();
  s->open_mode = fcb->open_mode;
  s->state = fcb->state;
  s->file = file;
  s->sequence_op.store(fcb->last_op, std::memory_order_relaxed);
  s->hold_argument = fcb->host_value92;
  s->set_key = fcb->set_key;
  s->set_argument = fcb->set_argument;
  s->key = fcb->current_key != nullptr ? fcb->current_key->file_key : nullptr;
  s->reading_op = fcb->last_positioning_op;
  bool ok = s->reset_position.Assign(fcb->reset_pos, static_cast<int32_t>(fcb->reset_pos_len));
  bool asked = false;
  if (s->reading_op != 0 && !IsSequentialRead(s->reading_op)) {
    ok = PopPosition(file, nullptr, &s->record_position) && ok;
    asked = true;
  }
  const int32_t seq = s->sequence_op.load(std::memory_order_relaxed);
  if (seq == OP_NEXT || seq == OP_PREVIOUS) {
    ok = ok && s->resume_position.Assign(file->fcb->saved_pos,
                                         static_cast<int32_t>(file->fcb->saved_pos_len));
  } else if (seq == OP_SKIP) {
    ok = PopPosition(file, s->key, &s->resume_position) && ok;
    asked = true;
  }
  if (asked) {
    // The positions were asked through statements of their own; the
    // program's error state and this operation's word are as before.
    s->error_state.Restore();
    PutBackBehaviour(file, behaviour);
  }
  if (!ok) return 0;
  return MemSnapshotTable::Get().Add(std::move(s));
}

int32_t RestoreFileState(Drv_FCB* fcb, intptr_t handle, bool restore_record) {
  std::shared_ptr<MemFileSnapshot> snap = MemSnapshotTable::Get().Find(handle);
  if (!snap) return SNAPSHOT_NONE;
  MemFileSnapshot& s = *snap;
  FileObject* file = fcb->file;
  const uint32_t behaviour = fcb->behaviour;
  if (file == nullptr || s.file != file) return SNAPSHOT_OTHER_FILE;

  // Restoring without the record keeps the buffer as it is now: take it
  // aside before the replay reads other records into it. Without room for
  // that copy nothing is changed.
  MemRecordCopy current;
  if (!restore_record && SaveRecordCopy(&current, file, true) != 0) return kNoMemory;

  int32_t result = 0;
  bool replay = true;
  const bool was_open = (s.state & STATE_OPEN) != 0;
  const bool is_open = (fcb->state & STATE_OPEN) != 0;
  if (!was_open) {
    // A closed file has no sequence or record to replay.
    if (is_open) Orv$FILE_CLOSE(file);
    replay = false;
  } else if (!is_open) {
    Orv$FILE_OPEN(file, static_cast<int32_t>(s.open_mode));
    const int32_t open = Orv$ERRORCODE();
    if (open != 0 || file->fcb == nullptr) {
      // The content is gone (2) or refused (5): the file stays closed and
      // the record buffer as it is.
      result = open != 0 ? open : kNoMemory;
      replay = false;
    }
  }

  if (replay) {
    if (s.state & kStream) Orv$FILE_STREAM(file);
    if (s.state & kLocked) Orv$FILE_LOCKf(file);
    result = ReplayCurrentRecord(file, s);
    const int32_t seq = ReplaySequence(file, s);
    if (result == 0) result = seq;
    if (s.state & kWatchAfterRead) Orv$FILE_WATCH(file);
    if (s.state & kHoldAfterRead) Orv$FILE_HOLDfi(file, static_cast<int32_t>(s.hold_argument));
    // The replay found out whether the saved record is still there and
    // brought back what the runtime keeps; what the driver's cursor held
    // (current row, current key, every key's value and POINTER, a sequence
    // past an end, a pending SKIP) goes back from the driver's own record.
    if (file->fcb != nullptr) {
      const int32_t rc = s.cursor.Restore(file->fcb);
      if (result == 0) result = rc;
    }
  }

  if (!restore_record) {
    RestoreRecordCopy(current);
    FreeRecordCopy(&current);
  } else if (replay || !was_open) {
    const int32_t rc = RestoreRecordCopy(s.record_copy);
    if (result == 0) result = rc;
  }

  s.error_state.Restore();
  PutBackBehaviour(file, behaviour);
  return result;
}

int32_t FreeFileState(Drv_FCB* /*fcb*/, intptr_t handle) {
  // The snapshot is released here, outside the table's lock (or at the end
  // of a restore that still uses it).
  std::shared_ptr<MemFileSnapshot> gone = MemSnapshotTable::Get().Remove(handle);
  return 0;
}

uint32_t mem_live_snapshots() {
  return MemSnapshotTable::Get().live();
}
