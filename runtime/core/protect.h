// Runtime-internal control of the fault handlers behind host/protect.h.
#ifndef RUNTIME_CORE_PROTECT_H_
#define RUNTIME_CORE_PROTECT_H_

namespace orv_core {

// Installs the runtime's fault handlers again, keeping the dispositions
// found now as the ones to fall back to outside any frame. For a host that
// installed handlers of its own after the runtime's first protected run.
void ReinstallFaultHandlers();

}  // namespace orv_core

#endif  // RUNTIME_CORE_PROTECT_H_
