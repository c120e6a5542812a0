// What one entry call carries from the frame to its handler and back.
//
// The dispatcher (driver/dispatcher.h) makes one OpContext per call on its
// stack, fills the inputs, runs exactly one handler from the table
// (driver/handler_table.h) and then reads the outputs. A handler never
// pushes or pops strings of the frame's own (the first and second strings
// and the string result are the frame's), with the one exception of the
// BLOB slice operations 75 and 76, which work the string stack themselves
// and call SettleStack() once they have (see below).
//
// Thread-safety: an OpContext belongs to one call on one thread.
#ifndef DRIVER_BASE_OP_CONTEXT_H_
#define DRIVER_BASE_OP_CONTEXT_H_

#include <cstdint>
#include <cstring>

#include "host/records.h"
#include "host/strings.h"

// What the frame still owes the string stack for this call, kept in the
// entry frame so that the fault report settles it too.
struct StackDebt {
  // +1: an empty string is owed (75 pushes its result itself); -1: one
  // string must be dropped (76 takes its bytes itself); 0: nothing.
  int32_t owed = 0;
  // The frame has pushed this call's string result already.
  bool pushed = false;
};

struct OpContext {
  // Inputs.
  int32_t op = 0;
  FileObject* file = nullptr;
  // The file's control block, or null (operations 7 and 104 on an
  // unattached file). A handler that detaches the file sets it to null.
  Drv_FCB* fcb = nullptr;
  // The raw argument list (may be null for operations without items).
  const intptr_t* args = nullptr;
  // Key operations: the program's FileKey (first item) and its Drv_KCB,
  // both checked to belong to this file before any handler runs.
  FileKey* key_decl = nullptr;
  Drv_KCB* key = nullptr;
  // Strings popped by the frame (empty when the operation pops none).
  OrvTemp first{nullptr, 0, 0};
  OrvTemp second{nullptr, 0, 0};
  // This call attached the file.
  bool attached_now = false;

  // Outputs.
  int32_t result = 0;  // 0, an error code, or -1 (failed, already reported)
  intptr_t value = 0;  // returned by the entry when result is 0
  // String result: bytes that stay valid until the frame has pushed them
  // (a field of the Drv_FCB, scratch below, or memory the handler keeps).
  const char* str = nullptr;
  int32_t str_len = 0;
  // Room for short string results (numbers, positions). Not cleared: every
  // writer fills what it hands out (SetScratchString, the position hook),
  // and clearing it on every call is a visible share of a statement.
  char scratch[32];

  StackDebt* debt = nullptr;

  // Item i of the argument list, counting the items that follow the
  // FileKey for key operations (Item(0) is the first item after it). An
  // operation without a list reads 0.
  intptr_t Item(int32_t i) const {
    if (!args) return 0;
    return args[i + (key_decl ? 1 : 0)];
  }
  void SetString(const char* p, int32_t len) {
    str = p;
    str_len = len;
  }
  // Copies len bytes (at most sizeof(scratch)) into scratch as the string
  // result.
  void SetScratchString(const char* p, int32_t len) {
    if (len > static_cast<int32_t>(sizeof(scratch))) len = sizeof(scratch);
    if (len > 0) memcpy(scratch, p, len);
    SetString(scratch, len < 0 ? 0 : len);
  }
  // Operations 75 and 76: the handler has pushed its result (75) or taken
  // its bytes (76) from the string stack, so the frame owes nothing more.
  void SettleStack() {
    if (debt) debt->owed = 0;
  }
};

// A handler: reads the inputs, sets result, value and the string result.
typedef void (*OpHandler)(OpContext& ctx);

#endif  // DRIVER_BASE_OP_CONTEXT_H_
