/*
 * Two recording drivers share one routine that saves each entry call as a Call, takes the strings
 * off the host's stack, pushes a result string where the operation has one, and then answers with
 * a value or an error. Each entry point writes to its own Recorder, so calls to the two drivers
 * never mix. The recorders are statics that outlive a test, so tests must Reset them.
 */
#include "tests/runtime/core/recording_driver.h"

#include <cstring>

#include "host/errors.h"
#include "host/operations.h"
#include "host/strings.h"
#include "runtime/program/program.h"

namespace orv_test {

// Operation codes 1, 24, 60; field types 6, 18: count, codes, count,
// codes, two zero bytes.
const uint8_t kGoodCodeLists[] = {3, 1, 24, 60, 2, 6, 18, 0, 0};

namespace {

intptr_t Record(Recorder& r, int32_t op, FileObject* file, const intptr_t* args) {
  Call c;
  c.op = op;
  c.file = file;
  c.error_before = Orv$ERRORCODE();
  for (int i = 0; i < 4; ++i) c.items.push_back(args ? args[i] : 0);
  // Zero or more overrides the operation's own count, which lets a test play a driver that pops
  // too few.
  int n = r.strings_to_pop >= 0 ? r.strings_to_pop : OpStringsTaken(op);
  for (int i = 0; i < n; ++i) {
    OrvTemp t;
    Orv$PopTemp(&t);
    // The text is copied by length before the temp is freed.
    c.popped.emplace_back(t.ptr ? t.ptr : "", static_cast<size_t>(t.len));
    Orv$freestr(&t);
  }
  r.calls.push_back(std::move(c));
  // This comes before the error check, so a failing operation still leaves its string.
  if (OpLeavesString(op)) {
    std::string s = "R" + std::to_string(op);
    Orv$PushString(s.data(), static_cast<int32_t>(s.size()));
  }
  if (r.answer_code != 0) {
    Orv$seterror(r.answer_code);
    return 0;
  }
  return op * 10;
}

intptr_t Entry1(int32_t op, FileObject* file, const intptr_t* args) {
  return Record(Rec1(), op, file, args);
}
intptr_t Entry2(int32_t op, FileObject* file, const intptr_t* args) {
  return Record(Rec2(), op, file, args);
}

DrvReg Make(const char* name, DriverEntry entry) {
  DrvReg r;
  // Zeroing first keeps both names terminated, as strncpy stops one byte short.
  std::memset(&r, 0, sizeof r);
  std::strncpy(r.name, name, sizeof r.name - 1);
  std::strncpy(r.file_name, "TEST.DLL", sizeof r.file_name - 1);
  r.entry = entry;
  r.fld_size = sizeof(Drv_FLD);
  r.kcb_size = sizeof(Drv_KCB);
  r.mcb_size = sizeof(Drv_MCB);
  r.fcb_size = sizeof(Drv_FCB);
  r.code_lists = kGoodCodeLists;
  return r;
}

}  // namespace

Recorder& Rec1() {
  static Recorder r;
  return r;
}
Recorder& Rec2() {
  static Recorder r;
  return r;
}

const DrvReg* RecordReg1() {
  static const DrvReg r = Make("RECORD", Entry1);
  return &r;
}
const DrvReg* RecordReg2() {
  static const DrvReg r = Make("RECORD2", Entry2);
  return &r;
}

// Calls through this copy's entry land in Rec1.
DrvReg GoodRecord(const char* name) {
  return Make(name, Entry1);
}

}  // namespace orv_test
