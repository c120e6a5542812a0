// A small in-memory driver for the runtime's tests: it records what each
// entry call receives (operation, file, argument items, the strings it
// pops in pop order) and answers as told.
#ifndef TESTS_RUNTIME_CORE_RECORDING_DRIVER_H_
#define TESTS_RUNTIME_CORE_RECORDING_DRIVER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "host/records.h"

namespace orv_test {

struct Call {
  int32_t op = 0;
  FileObject* file = nullptr;
  std::vector<intptr_t> items;      // the first four items
  std::vector<std::string> popped;  // in the order the driver popped them
  int32_t error_before = 0;         // Orv$ERRORCODE() when the call began
};

struct Recorder {
  std::vector<Call> calls;
  int32_t answer_code = 0;  // reported with Orv$seterror when non-zero
  int strings_to_pop = -1;  // -1: as the operation takes them
  void Reset() { *this = Recorder(); }
};

// Two independent recording drivers, "RECORD" and "RECORD2".
Recorder& Rec1();
Recorder& Rec2();
const DrvReg* RecordReg1();
const DrvReg* RecordReg2();

// A registration record copy that tests may spoil field by field.
DrvReg GoodRecord(const char* name);
extern const uint8_t kGoodCodeLists[];

}  // namespace orv_test

#endif  // TESTS_RUNTIME_CORE_RECORDING_DRIVER_H_
