// The runtime's rules for the driver state it keeps in a Drv_FCB: which
// behaviour bits each operation gets, which operations need an open
// content, and the host-only state bits of the STREAM, LOCK, WATCH and
// HOLD statements. docs/runtime-state.md has the table.
#ifndef RUNTIME_CORE_STATE_H_
#define RUNTIME_CORE_STATE_H_

#include <cstdint>

#include "host/records.h"
#include "host/result_codes.h"

namespace orv {

// The check before an operation (drv_check_state) refuses a record or
// cursor statement on a file whose content is not open with ERR_NOT_OPEN,
// and OPEN or CREATE of a file that is open with ERR_FILE_IS_OPEN; the
// host-only statements refuse a closed file with ERR_NOT_OPEN.

// The host-only statements STREAM, LOCK, WATCH and HOLD set state bits
// (Drv_FCB::state, STATE_HOST_STATEMENTS) that the driver never acts on. A
// WATCH or HOLD arms the next read (STATE_WATCH_NEXT, STATE_HOLD_NEXT:
// issued after the record in the buffer was read); a successful read moves
// them to the record read (STATE_WATCHED, STATE_HELD: issued before the
// record was read). The snapshot restore replays them by these meanings:
// WATCH and HOLD before its re-read for the "ed" bits, after it for the
// "next" bits, so that both come back as they were saved.

// Drv_FCB 0x92 after a HOLD without a time limit (HOLD with seconds keeps
// the seconds there).
constexpr uint32_t kHoldNoLimit = 0xFFFFFFFFu;

// The behaviour word (Drv_FCB::behaviour) of an operation.
uint32_t BehaviourFor(int32_t op);
// True for the record and cursor operations that a closed file refuses.
bool NeedsOpenContent(int32_t op);
// True for the snapshot operations, which leave the error state as they
// find it (a restore puts back the saved one).
bool KeepsErrorState(int32_t op);

}  // namespace orv

#endif  // RUNTIME_CORE_STATE_H_
