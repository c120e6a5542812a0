// The host's driver state: the per-operation behaviour bits, the state bits
// of an open file, the check before each operation and the record after it.
// docs/runtime-state.md gives the table and the reasons for it.

#include "host/state.h"

#include "host/result_codes.h"
#include "runtime/core/orv_file.h"
#include "runtime/core/state.h"

namespace orv {
namespace {

constexpr uint32_t kClear = BEHAVE_CLEAR_ERROR;
constexpr uint32_t kForget = BEHAVE_CLEAR_POSOP;
constexpr uint32_t kRecord = BEHAVE_RECORD_LAST;
constexpr uint32_t kReads = BEHAVE_POSITIONING;
constexpr uint32_t kRelease = BEHAVE_RELEASE_RESTORED;

// Operations by what they need and do; see docs/runtime-state.md.
bool IsSequenceOp(int32_t op) {  // set up or advance a processing sequence
  return op == 24 || op == 31 || op == 49 || (op >= 41 && op <= 47) || op == 63 || op == 64;
}
bool IsReadOp(int32_t op) {  // read one record into the record buffer
  return op == 24 || op == 31 || op == 15 || op == 16 || op == 17 || op == 66 || op == 67;
}
bool IsSetOrReset(int32_t op) {
  return (op >= 41 && op <= 47) || op == 63 || op == 64;
}
bool IsOpenOp(int32_t op) {
  return op == 25 || op == 48;
}
// Operations after which the file has no current record.
bool EndsRecord(int32_t op) {
  return op == 7 || op == 10 || op == 11 || op == 13 || IsOpenOp(op) || op == 104;
}
// Operations that leave a record of the file in the record buffer.
bool MakesRecord(int32_t op) {
  return IsReadOp(op) || op == 1 || op == 4 || op == 30 || op == 54;
}

}  // namespace

bool NeedsOpenContent(int32_t op) {
  switch (op) {
    case 1:
    case 4:
    case 11:
    case 12:
    case 13:
    case 15:
    case 16:
    case 17:
    case 24:
    case 27:
    case 28:
    case 30:
    case 31:
    case 32:
    case 33:
    case 49:
    case 54:
    case 57:
    case 61:
    case 62:
    case 63:
    case 64:
    case 65:
    case 66:
    case 67:
      return true;
    default:
      return op >= 41 && op <= 47;
  }
}

bool KeepsErrorState(int32_t op) {
  return op == 98 || op == 99 || op == 102;
}

uint32_t BehaviourFor(int32_t op) {
  if (KeepsErrorState(op)) return 0;
  uint32_t bits = kClear;
  if (IsSequenceOp(op)) bits |= kRecord;
  if (IsReadOp(op)) bits |= kReads;
  if (IsSetOrReset(op) || EndsRecord(op) || op == 82) bits |= kForget;
  if (IsSetOrReset(op) || op == 7 || op == 10 || IsOpenOp(op) || op == 104) bits |= kRelease;
  return bits;
}

}  // namespace orv

using namespace orv;

extern "C" int32_t drv_check_state(Drv_FCB* fcb, Drv_KCB* /*key*/, int32_t op,
                                   const char* /*first*/, int32_t /*first_len*/) {
  if (fcb == nullptr) return 0;
  bool open = (fcb->state & STATE_OPEN) != 0;
  int32_t refuse = 0;
  if (open && (IsOpenOp(op) || op == 10)) {
    refuse = ERR_FILE_IS_OPEN;
  } else if (!open && NeedsOpenContent(op)) {
    refuse = ERR_NOT_OPEN;
  }
  // A refused statement leaves no trace in the sequence bookkeeping.
  fcb->behaviour = refuse ? 0 : BehaviourFor(op);
  return refuse;
}

extern "C" void drv_update_state(Drv_FCB* fcb, Drv_KCB* /*key*/, int32_t op, int32_t result,
                                 bool attached_now) {
  if (fcb == nullptr) return;
  if (attached_now) {
    if (OrvFile* f = OrvFile::From(fcb->file)) f->attaches.fetch_add(1);
  }
  if (result != 0) {
    // A failed read leaves the buffer as it was, so it does not become the
    // operation that read the record there (the snapshot re-reads by it).
    if (IsReadOp(op)) fcb->behaviour &= ~kReads;
    return;
  }
  if (IsOpenOp(op)) fcb->state |= STATE_OPEN;
  if (op == 7 || op == 104) fcb->state &= ~(uint32_t{STATE_OPEN} | uint32_t{kHeldStateBits});
  if (EndsRecord(op)) fcb->state &= ~STATE_RECORD_SIZE;
  if (MakesRecord(op)) fcb->state |= STATE_RECORD_SIZE;
  if (IsReadOp(op)) {
    // A WATCH or HOLD armed before the read now applies to the record read.
    if (fcb->state & kStateWatchNext) fcb->state = (fcb->state & ~kStateWatchNext) | kStateWatched;
    if (fcb->state & kStateHoldNext) fcb->state = (fcb->state & ~kStateHoldNext) | kStateHeld;
  }
}

extern "C" void Orv$activate_drv(FileObject* file, intptr_t mode, intptr_t, intptr_t, intptr_t,
                                 intptr_t, intptr_t) {
  if (file == nullptr) return;
  file->host_state |= kHostActive;
  file->host_open_mode = static_cast<uint32_t>(mode);
  if (OrvFile* f = OrvFile::From(file)) f->activations.fetch_add(1);
}

extern "C" void Orv$deactivate_drv(FileObject* file) {
  if (file == nullptr) return;
  file->host_state &= ~kHostActive;
  if (OrvFile* f = OrvFile::From(file)) f->deactivations.fetch_add(1);
}
