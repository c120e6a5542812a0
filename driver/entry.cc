// The entry function MEMORY and its protected frame.
#include "driver/entry.h"

#include "driver/base/op_codes.h"
#include "driver/dispatcher.h"
#include "driver/registration.h"
#include "host/errors.h"
#include "host/result_codes.h"
#include "host/strings.h"

void EntryFrame::Body() {
  result_ = mem_dispatch(op_, file_, args_, &debt_);
}

int32_t EntryFrame::Filter(const OrvFaultInfo* fault) {
  fault_ = fault;
  return CPPEH$Filter(this, fault);
}

bool EntryFrame::Report(const OrvFaultInfo* fault) {
  Orv$seterror(ERR_FAULT);
  const char* text = nullptr;
  if (Fault$GetExceptionString(fault->code, &text) != 0 || !text) {
    text = "General Protection Violation";
  }
  DynStr stack;
  Fault$GetCallStack(&stack, fault);
  Orv$setfileerror(text, stack.Text());
  // The caller of a string operation finds one string on the stack; the
  // frame may have pushed the result before the fault.
  if (kStringResult.Has(op_) && !debt_.pushed) Orv$PushNull();
  if (debt_.owed > 0) {
    Orv$PushNull();
  } else if (debt_.owed < 0) {
    OrvTemp given;
    Orv$PopTemp(&given);
    Orv$freestr(&given);
  }
  debt_.owed = 0;
  return true;
}

extern "C" intptr_t MEMORY(int32_t op, FileObject* file, const intptr_t* args) {
  EntryFrame frame(op, file, args);
  ProtectedRun(&frame);
  return frame.result();
}
