// The entry frame: one protected frame per entry call.
//
// MEMORY (driver/registration.h) makes an EntryFrame on its stack and runs
// it through the host's ProtectedRun. The body runs the dispatcher. A fault
// inside the body unwinds the stack (every lock and string the call holds
// is released by its guard) and then runs the fault report: error 90 with
// the fault's text and call stack, and the string the caller expects on
// the string stack. The entry then returns 0.
#ifndef DRIVER_ENTRY_H_
#define DRIVER_ENTRY_H_

#include <cstdint>

#include "driver/base/op_context.h"
#include "host/protect.h"
#include "host/records.h"

class EntryFrame : public CPPEH {
 public:
  EntryFrame(int32_t op, FileObject* file, const intptr_t* args)
      : CPPEH(4), op_(op), file_(file), args_(args) {}

  void Body() override;
  int32_t Filter(const OrvFaultInfo* fault) override;
  bool Report(const OrvFaultInfo* fault) override;

  intptr_t result() const { return result_; }

 private:
  int32_t op_;
  FileObject* file_;
  const intptr_t* args_;
  // The entry's return value: 0 unless the body completes.
  intptr_t result_ = 0;
  // The last fault the filter saw.
  const OrvFaultInfo* fault_ = nullptr;
  // What the call still owes the string stack, also after a fault.
  StackDebt debt_;
};

#endif  // DRIVER_ENTRY_H_
