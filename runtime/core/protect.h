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

// Runs the frame's body with the frame made the thread's innermost for the
// body's time (Scope: the platform's registration of a frame, made by its
// constructor and undone by its destructor, also when a fault unwinds).
// True when the body faulted or threw, with the fault in *info (a C++
// exception other than a fault leaves *info as it was).
template <class Scope>
inline bool RunFrameBody(CPPEH* frame, OrvFaultInfo* info) {
  Scope scope(frame);
  try {
    frame->Body();
  } catch (const OrvFault& f) {
    *info = f.info;
    return true;
  } catch (...) {
    return true;
  }
  return false;
}

// The end of a protected run whose body faulted (the platforms' ProtectedRun
// share it): asks the frame's filter, passes a declined fault on to the
// enclosing frame (rethrows it) when there is one, else has the frame
// report it. Returns 1.
int32_t FinishFaultedFrame(CPPEH* frame, const OrvFaultInfo& info, bool outer);

}  // namespace orv_core

#endif  // RUNTIME_CORE_PROTECT_H_
