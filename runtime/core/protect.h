// Runtime-internal control of the fault handlers behind host/protect.h.
#ifndef RUNTIME_CORE_PROTECT_H_
#define RUNTIME_CORE_PROTECT_H_

#include <cstdint>

#include "host/protect.h"

namespace orv_core {

// Installs the runtime's fault handlers again, keeping the dispositions
// found now as the ones to fall back to outside any frame. For a host that
// installed handlers of its own after the runtime's first protected run.
void ReinstallFaultHandlers();

// The end of a protected run whose body faulted (the platforms' ProtectedRun
// share it): asks the frame's filter, passes a declined fault on to the
// enclosing frame (rethrows it) when there is one, else has the frame
// report it. Returns 1.
int32_t FinishFaultedFrame(CPPEH* frame, const OrvFaultInfo& info, bool outer);

}  // namespace orv_core

#endif  // RUNTIME_CORE_PROTECT_H_
