#include "snapshot/mem_file_snapshot.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "host/dcheck.h"
#include "host/errors.h"
#include "host/result_codes.h"
#include "host/statements.h"
#include "host/strings.h"
#include "snapshot/mem_snapshot.h"
#include "snapshot/mem_snapshot_table.h"

namespace {

// The nested statements of a save or restore set the file's behaviour word
// and the thread's error state for themselves; this puts the outer
// operation's word back into the file's current Drv_FCB.
void PutBackBehaviour(FileObject* file, uint32_t behaviour) {
  if (file->fcb != nullptr) file->fcb->behaviour = behaviour;
}

// The current record: read again by its file position, so that the
// runtime applies a WATCH or HOLD issued before it was read, and so that a
// record deleted meanwhile is noticed (the re-read's error is the result).
// With no record read there is nothing to look for.
int32_t ReplayCurrentRecord(FileObject* file, const MemFileSnapshot& s) {
  if (s.reading_op == 0) {
    Orv$FILE_GETfl(file, 0);
    return 0;
  }
  if (s.state & STATE_WATCHED) Orv$FILE_WATCH(file);
  if (s.state & STATE_HELD) Orv$FILE_HOLDf(file);
  s.record_position.Push();
  Orv$FILE_REGETf(file);
  return Orv$ERRORCODE();
}

}  // namespace

intptr_t SaveFileState(Drv_FCB* fcb, bool with_blobs) {
  DCHECK(fcb->file != nullptr);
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
  // The driver's own record of the cursor, before the position statement
  // below runs through the frame.
  if (s->cursor.Save(fcb) != 0) return 0;
  s->error_state.Save();
  s->open_mode = fcb->open_mode;
  s->state = fcb->state;
  s->file = file;
  s->hold_argument = fcb->host_value92;
  s->reading_op = fcb->last_positioning_op;
  bool ok = true;
  if (s->reading_op != 0) {
    Orv$FILE_POSITIONf(file);
    ok = s->record_position.Pop();
    // The position was asked through a statement of its own; the
    // program's error state and this operation's word are as before.
    s->error_state.Restore();
    PutBackBehaviour(file, behaviour);
  }
  if (!ok) return 0;
  return MemSnapshotTable::Get().Add(std::move(s));
}

int32_t RestoreFileState(Drv_FCB* fcb, intptr_t handle, bool restore_record) {
  std::shared_ptr<MemFileSnapshot> snap = MemSnapshotTable::Get().Find(handle);
  if (!snap) return ERR_NO_SNAPSHOT;
  MemFileSnapshot& s = *snap;
  FileObject* file = fcb->file;
  const uint32_t behaviour = fcb->behaviour;
  if (file == nullptr || s.file != file) return ERR_OTHER_FILE;

  // Restoring without the record keeps the buffer as it is now: take it
  // aside before the replay reads other records into it. Without room for
  // that copy nothing is changed.
  MemRecordCopy current;
  if (!restore_record && SaveRecordCopy(&current, file, true) != 0) return ERR_NO_MEMORY;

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
      result = open != 0 ? open : ERR_NO_MEMORY;
      replay = false;
    }
  }

  if (replay) {
    // The replay's own read must not take a SKIP or an omit-memos that the
    // program has pending; the cursor record puts both back.
    file->fcb->pending_skip = 0;
    file->fcb->omit_memos = 0;
    if (s.state & STATE_STREAM) Orv$FILE_STREAM(file);
    if (s.state & STATE_LOCKED) Orv$FILE_LOCKf(file);
    result = ReplayCurrentRecord(file, s);
    if (s.state & STATE_WATCH_NEXT) Orv$FILE_WATCH(file);
    if (s.state & STATE_HOLD_NEXT) Orv$FILE_HOLDfi(file, static_cast<int32_t>(s.hold_argument));
    // What the driver's cursor held (current row, current key and the
    // sequence, every key's value and POINTER, a sequence past an end, a
    // pending SKIP) and the runtime's bits go back from the driver's own
    // record: no statement could bring them all back.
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
