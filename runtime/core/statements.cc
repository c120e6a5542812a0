// The host's file statements: each packs its argument list, calls the entry
// of the file's driver (file_driver.h) and leaves the outcome in the
// thread's error state and, for string statements, on the string stack.

#include "host/statements.h"

#include <string>
#include <vector>

#include "host/errors.h"
#include "host/operations.h"
#include "host/result_codes.h"
#include "host/strings.h"
#include "runtime/core/driver_registry.h"
#include "runtime/core/file_driver.h"
#include "runtime/core/state.h"

namespace orv {
namespace {

// Ends a statement that cannot reach a driver: takes the strings the
// operation would have popped, leaves the empty string a string operation
// owes, and reports the error.
void Refuse(FileObject* file, int32_t op, int32_t code, const std::string& why) {
  for (int i = OpStringsTaken(op); i > 0; --i) {
    OrvTemp t;
    Orv$PopTemp(&t);
    Orv$freestr(&t);
  }
  if (OpLeavesString(op)) Orv$PushNull();
  Orv$seterror(code);
  if (!why.empty()) Orv$setfileerror(Orv$ErrorText(code), why.c_str());
  if (file != nullptr) Orv$SetErrorFile(file);
}

intptr_t Run(FileObject* file, int32_t op, std::initializer_list<intptr_t> items) {
  return Orv$FILE_OP(file, op, items.begin(), static_cast<int32_t>(items.size()));
}

intptr_t RunKey(FileKey* key, int32_t op, std::initializer_list<intptr_t> more) {
  if (key == nullptr || key->file == nullptr) {
    Refuse(nullptr, op, ERR_STRUCTURE, "the statement names no key of a file");
    return 0;
  }
  std::vector<intptr_t> items;
  items.push_back(reinterpret_cast<intptr_t>(key));
  items.insert(items.end(), more.begin(), more.end());
  return Orv$FILE_OP(key->file, op, items.data(), static_cast<int32_t>(items.size()));
}

// The host-only statements set state bits of an open file.
void SetHostState(FileObject* file, uint32_t bits, const int32_t* hold_seconds) {
  Drv_FCB* fcb = file ? file->fcb : nullptr;
  if (fcb == nullptr || (fcb->state & STATE_OPEN) == 0) {
    Orv$seterror(ERR_NOT_OPEN);
    if (file != nullptr) Orv$SetErrorFile(file);
    return;
  }
  Orv$clearerror();
  fcb->state |= bits;
  if (hold_seconds != nullptr) fcb->host_value92 = static_cast<uint32_t>(*hold_seconds);
}

}  // namespace

}  // namespace orv

using namespace orv;

extern "C" intptr_t Orv$FILE_OP(FileObject* file, int32_t op, const intptr_t* args, int32_t nargs) {
  std::string why;
  DriverEntry entry = file ? EntryOf(file, &why) : nullptr;
  if (entry == nullptr) {
    Refuse(file, op, ERR_DRIVER_NOT_LOADED, file ? why : "no file");
    return 0;
  }
  // The driver reads as many items as the operation takes; a short list
  // from a caller reads zeros rather than whatever follows it.
  constexpr int kMinItems = 8;
  intptr_t local[kMinItems] = {};
  std::vector<intptr_t> big;
  const intptr_t* items = local;
  if (args == nullptr || nargs < 0) nargs = 0;
  if (nargs > kMinItems) {
    big.assign(args, args + nargs);
    big.resize(static_cast<size_t>(nargs) + kMinItems, 0);
    items = big.data();
  } else {
    for (int i = 0; i < nargs; ++i) local[i] = args[i];
  }
  // A statement starts with a clean error state, except the snapshot
  // statements, which save or restore it.
  if (!OpIs(op, OPF_KEEPS_ERROR)) Orv$clearerror();
  return entry(op, file, items);
}

extern "C" void Orv$FILE_RESETf(FileObject* file) {
  Run(file, OP_RESET, {});
}
extern "C" void Orv$FILE_RESETk(FileKey* key) {
  RunKey(key, OP_KEY_RESET, {});
}
extern "C" void Orv$FILE_NEXT(FileObject* file) {
  Run(file, OP_NEXT, {});
}
extern "C" void Orv$FILE_PREV(FileObject* file) {
  Run(file, OP_PREVIOUS, {});
}
extern "C" void Orv$FILE_POSITIONf(FileObject* file) {
  Run(file, OP_POSITION, {});
}
extern "C" void Orv$FILE_POSITIONk(FileKey* key) {
  RunKey(key, OP_KEY_POSITION, {});
}
extern "C" void Orv$FILE_OPEN(FileObject* file, int32_t mode) {
  Run(file, OP_OPEN, {mode});
}
extern "C" void Orv$FILE_CLOSE(FileObject* file) {
  Run(file, OP_CLOSE, {});
}
extern "C" void Orv$FILE_SETf(FileObject* file) {
  Run(file, OP_SETf, {});
}
extern "C" void Orv$FILE_SETfk(FileObject* file, FileKey* key) {
  Run(file, OP_SETfk, {reinterpret_cast<intptr_t>(key)});
}
extern "C" void Orv$FILE_SETfl(FileObject* file, int32_t row) {
  Run(file, OP_SETfl, {row});
}
extern "C" void Orv$FILE_SETk(FileKey* key) {
  RunKey(key, OP_SETk, {});
}
// SET(key, key): the second key names the value source; the driver builds
// the value from the record buffer, which both keys share.
extern "C" void Orv$FILE_SETkk(FileKey* key, FileKey* /*key2*/) {
  RunKey(key, OP_SETkk, {});
}
extern "C" void Orv$FILE_SETkl(FileKey* key, int32_t entry) {
  RunKey(key, OP_SETkl, {entry});
}
extern "C" void Orv$FILE_SETkkl(FileKey* key, FileKey* /*key2*/, int32_t row) {
  RunKey(key, OP_SETkkl, {row});
}
extern "C" void Orv$FILE_GETfl(FileObject* file, int32_t row) {
  Run(file, OP_GET_POINTER, {row});
}
extern "C" void Orv$FILE_REGETf(FileObject* file) {
  Run(file, OP_GET_POSITION, {});
}

extern "C" void Orv$FILE_STREAM(FileObject* file) {
  SetHostState(file, STATE_STREAM, nullptr);
}
extern "C" void Orv$FILE_LOCKf(FileObject* file) {
  SetHostState(file, STATE_LOCKED, nullptr);
}
extern "C" void Orv$FILE_WATCH(FileObject* file) {
  SetHostState(file, STATE_WATCH_NEXT, nullptr);
}
extern "C" void Orv$FILE_HOLDf(FileObject* file) {
  const int32_t no_limit = static_cast<int32_t>(kHoldNoLimit);
  SetHostState(file, STATE_HOLD_NEXT, &no_limit);
}
extern "C" void Orv$FILE_HOLDfi(FileObject* file, int32_t seconds) {
  SetHostState(file, STATE_HOLD_NEXT, &seconds);
}

extern "C" void ORV$FILE_DESTROY(FileObject* file, intptr_t thread) {
  Run(file, OP_DETACH, {thread});
}

extern "C" bool Orv$CHANGE_FILE(FileObject* file, const char* text) {
  if (file == nullptr || text == nullptr) return false;
  // The text is a driver name as a program writes it: blanks around it do
  // not count.
  std::string_view name(text);
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  std::string why;
  const RtDriver* d = FindDriver(name, &why);
  return d != nullptr && ChangeFileDriver(file, d);
}

extern "C" bool Orv$CHANGE_DRIVER(FileObject* file, intptr_t driver_number) {
  if (driver_number < 1 || driver_number > INT32_MAX) return false;
  const RtDriver* d = DriverByNumber(static_cast<int32_t>(driver_number));
  return d != nullptr && ChangeFileDriver(file, d);
}
