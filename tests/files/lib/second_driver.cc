// A second, minimal file driver "SECOND" (libOrvSECOND.so) that a file can
// be handed to. It keeps no rows: it answers RECORDS with 4242, property
// 29453 (the driver's name) with "SECOND", and every other operation with
// success; it counts the calls it gets, so that a test sees which driver
// served a statement.
#include <atomic>
#include <cstring>

#include "host/operations.h"
#include "host/records.h"
#include "host/strings.h"
#include "runtime/program/program.h"

namespace {

std::atomic<int32_t> g_calls{0};

const uint8_t kCodeLists[] = {3, 7, 32, 72, 1, 6, 0, 0};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) intptr_t SECOND(int32_t op, FileObject* /*file*/,
                                                       const intptr_t* /*args*/) {
  g_calls.fetch_add(1);
  std::string popped;
  for (int i = OpStringsTaken(op); i > 0; --i) {
    OrvTemp t;
    Orv$PopTemp(&t);
    popped.assign(t.ptr ? t.ptr : "", t.ptr ? static_cast<size_t>(t.len) : 0);
    Orv$freestr(&t);
  }
  if (OpLeavesString(op)) {
    const char* answer = op == 72 && popped == "29453" ? "SECOND" : "";
    Orv$PushString(answer, static_cast<int32_t>(strlen(answer)));
  }
  return op == 32 ? 4242 : 0;
}

// The calls this driver has served.
__attribute__((visibility("default"))) int32_t SECOND_Calls() {
  return g_calls.load();
}

__attribute__((visibility("default"))) extern const DrvReg SECOND_DrvReg;
const DrvReg SECOND_DrvReg = {
    "SECOND",
    "OrvSECND.DLL",
    "",
    "Second test driver",
    &SECOND,
    {},
    sizeof(Drv_FLD),
    sizeof(Drv_KCB),
    sizeof(Drv_MCB),
    sizeof(Drv_FCB),
    {},
    kCodeLists,
    "",
    nullptr,
    0,
};
}
