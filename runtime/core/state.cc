// The host's driver state: the per-operation behaviour bits, the state bits
// of an open file, the check before each operation and the record after it.
// docs/runtime-state.md gives the table and the reasons for it.

#include "host/state.h"

#include <array>

#include "host/operations.h"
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

// Operations by what they need and do (the operation table's traits); see
// docs/runtime-state.md.
constexpr bool IsSequenceOp(int32_t op) {  // set up or advance a processing sequence
  return (OpInfoOf(op).traits & (OPF_STARTS | OPF_STEPS)) != 0;
}
constexpr bool IsReadOp(int32_t op) {  // read one record into the record buffer
  return OpIs(op, OPF_READS);
}
constexpr bool IsSetOrReset(int32_t op) {
  return OpIs(op, OPF_STARTS);
}
constexpr bool IsOpenOp(int32_t op) {
  return OpIs(op, OPF_OPENS);
}
constexpr bool IsCloseOp(int32_t op) {
  return OpIs(op, OPF_CLOSES);
}
// Operations after which the file has no current record.
constexpr bool EndsRecord(int32_t op) {
  return OpIs(op, OPF_ENDS_RECORD);
}
// Operations that leave a record of the file in the record buffer.
constexpr bool MakesRecord(int32_t op) {
  return (OpInfoOf(op).traits & (OPF_READS | OPF_WRITES)) != 0;
}

constexpr uint32_t ComputeBehaviour(int32_t op) {
  if (OpIs(op, OPF_KEEPS_ERROR)) return 0;
  uint32_t bits = kClear;
  if (IsSequenceOp(op)) bits |= kRecord;
  if (IsReadOp(op)) bits |= kReads;
  if (IsSetOrReset(op) || EndsRecord(op) || op == OP_CLEAR) bits |= kForget;
  if (IsSetOrReset(op) || IsCloseOp(op) || op == OP_CREATE || IsOpenOp(op)) bits |= kRelease;
  return bits;
}

// The behaviour bits of every code, worked out once by the compiler: the
// check before each statement only looks its operation up.
constexpr std::array<uint32_t, kOpCodeLimit> MakeBehaviours() {
  std::array<uint32_t, kOpCodeLimit> bits{};
  for (int32_t op = 0; op < kOpCodeLimit; ++op) bits[op] = ComputeBehaviour(op);
  return bits;
}
constexpr std::array<uint32_t, kOpCodeLimit> kBehaviours = MakeBehaviours();

}  // namespace

bool NeedsOpenContent(int32_t op) {
  return OpIs(op, OPF_NEEDS_OPEN);
}

bool KeepsErrorState(int32_t op) {
  return OpIs(op, OPF_KEEPS_ERROR);
}

uint32_t BehaviourFor(int32_t op) {
  return op >= 0 && op < kOpCodeLimit ? kBehaviours[op] : ComputeBehaviour(op);
}

}  // namespace orv

using namespace orv;

extern "C" int32_t drv_check_state(Drv_FCB* fcb, Drv_KCB* /*key*/, int32_t op,
                                   const char* /*first*/, int32_t /*first_len*/) {
  if (fcb == nullptr) return 0;
  bool open = (fcb->state & STATE_OPEN) != 0;
  int32_t refuse = 0;
  if (open && (IsOpenOp(op) || op == OP_CREATE)) {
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
  if (IsCloseOp(op)) fcb->state &= ~(uint32_t{STATE_OPEN} | uint32_t{STATE_HOST_STATEMENTS});
  if (EndsRecord(op)) fcb->state &= ~STATE_RECORD_SIZE;
  if (MakesRecord(op)) fcb->state |= STATE_RECORD_SIZE;
  if (IsReadOp(op)) {
    // A WATCH or HOLD armed before the read now applies to the record read.
    if (fcb->state & STATE_WATCH_NEXT)
      fcb->state = (fcb->state & ~STATE_WATCH_NEXT) | STATE_WATCHED;
    if (fcb->state & STATE_HOLD_NEXT) fcb->state = (fcb->state & ~STATE_HOLD_NEXT) | STATE_HELD;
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
