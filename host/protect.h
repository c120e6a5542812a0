// Protected run: a body that faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL; on
// Windows the structured exceptions of the hardware: access violation,
// division by zero, illegal instruction, stack overflow, ...) returns
// control to the innermost active frame of its thread instead of ending the
// process.
//
// A fault inside the body of a protected frame is turned into a C++
// exception of type OrvFault at the faulting instruction (the runtime is
// built, and drivers must be built, with -fnon-call-exceptions), so the
// stack unwinds through destructors and guards up to ProtectedRun, which
// then calls the frame's Report. Frames nest; a fault of an exhausted stack
// is handled too (on an alternate signal stack; on Windows on a stack of
// the thread's own). A fault outside any frame behaves as without the
// runtime.
#ifndef HOST_PROTECT_H_
#define HOST_PROTECT_H_

#include <cstdint>

#include "export.h"
#include "strings.h"

// What the runtime knows of a fault.
struct OrvFaultInfo {
  int32_t code;   // the signal number; on Windows the exception code
  void* address;  // the faulting address (si_addr; on Windows the data
                  // address of an access violation, else the instruction's)
  // The fault's record, owned by the runtime and kept until the thread's
  // next fault: the saved call stack; on Windows the fault's
  // EXCEPTION_POINTERS (copies of the exception record and the context).
  void* context;
};

// Thrown by the runtime's signal handler inside a protected frame. Never
// leaves ProtectedRun.
struct OrvFault {
  OrvFaultInfo info;
};

class ORV_API CPPEH {
 public:
  explicit CPPEH(int32_t flags);
  virtual ~CPPEH();
  // The protected body.
  virtual void Body() = 0;
  // Decides whether a fault is handled here (1) or passed on (0). The
  // default, CPPEH$Filter, handles every fault.
  virtual int32_t Filter(const OrvFaultInfo* fault);
  // Runs after the body ended in a fault that the filter took. Returns true
  // when the fault is handled.
  virtual bool Report(const OrvFaultInfo* fault);

  int32_t flags() const { return flags_; }

 private:
  int32_t flags_;
};

extern "C" {
// Runs frame->Body() protected. Returns 0 when the body completed, 1 when it
// ended in a fault (Report has then run).
ORV_API int32_t ProtectedRun(CPPEH* frame);
// The default filter: 1 (handle) for every fault.
ORV_API int32_t CPPEH$Filter(CPPEH* frame, const OrvFaultInfo* fault);
// Text of a fault code into *text; returns 0, or non-zero for a code the
// runtime has no text for.
ORV_API int32_t Fault$GetExceptionString(int32_t code, const char** text);
// Appends the call stack of the fault, one frame per line.
ORV_API void Fault$GetCallStack(DynStr* out, const OrvFaultInfo* fault);
}

#endif  // HOST_PROTECT_H_
