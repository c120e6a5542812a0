// Driver state that the host keeps per file and per operation.
//
// Before every handler the dispatcher asks drv_check_state whether the
// operation may run; after it, drv_update_state lets the host record the
// outcome. The host also sets the behaviour bits (Drv_FCB::behaviour), the
// state bits (Drv_FCB::state) and the re-attach byte; docs/runtime-state.md
// gives the table of which operation gets which bits.
#ifndef HOST_STATE_H_
#define HOST_STATE_H_

#include <cstdint>

#include "export.h"
#include "records.h"

extern "C" {
// 0: the operation may run; otherwise the error code to end the call with.
// first/first_len is the first string the dispatcher popped (may be empty).
ORV_API int32_t drv_check_state(Drv_FCB* fcb, Drv_KCB* key, int32_t op, const char* first,
                                int32_t first_len);
// Records the outcome of an operation.
ORV_API void drv_update_state(Drv_FCB* fcb, Drv_KCB* key, int32_t op, int32_t result,
                              bool attached_now);
// Tells the host that the file is (re)activated, with an open mode and five
// further values that the host may keep.
ORV_API void Orv$activate_drv(FileObject* file, intptr_t mode, intptr_t a2, intptr_t a3,
                              intptr_t a4, intptr_t a5, intptr_t a6);
// Tells the host that the driver let the file go.
ORV_API void Orv$deactivate_drv(FileObject* file);
}

#endif  // HOST_STATE_H_
