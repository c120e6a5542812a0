// The platform-neutral part of the protected run: the frame's default
// filter and report, and what happens after a body faulted. The fault
// handling itself is the platform's (protect_posix.cc: signals;
// protect_win32.cc: structured exceptions).

#include "host/errors.h"
#include "host/protect.h"
#include "host/result_codes.h"
#include "runtime/core/protect.h"

CPPEH::CPPEH(int32_t flags) : flags_(flags) {}

CPPEH::~CPPEH() = default;

int32_t CPPEH::Filter(const OrvFaultInfo* fault) {
  return CPPEH$Filter(this, fault);
}

bool CPPEH::Report(const OrvFaultInfo* fault) {
  // Frames that do not report on their own leave error 90 with the fault's
  // text and call stack.
  const char* text = nullptr;
  if (Fault$GetExceptionString(fault != nullptr ? fault->code : -1, &text) != 0) {
    text = "General Protection Violation";
  }
  DynStr stack;
  Fault$GetCallStack(&stack, fault);
  Orv$seterror(ERR_FAULT);
  Orv$setfileerror(text, stack.Text());
  return true;
}

int32_t CPPEH$Filter(CPPEH* /*frame*/, const OrvFaultInfo* /*fault*/) {
  return 1;
}

int32_t orv_core::FinishFaultedFrame(CPPEH* frame, const OrvFaultInfo& info, bool outer) {
  // A frame whose filter declines passes the fault on to the frame around
  // it; the outermost frame handles every fault, so none ends the process.
  int32_t take = 1;
  try {
    take = frame->Filter(&info);
  } catch (...) {
    take = 1;
  }
  if (take == 0 && outer) throw OrvFault{info};
  try {
    frame->Report(&info);
  } catch (...) {
  }
  return 1;
}
