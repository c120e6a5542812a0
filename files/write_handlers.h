// Handlers of the record writes (files/write.h) for the operation table
// (driver/handler_table.cc), and the one-key duplicate test the frame runs
// after a 40 (MemHooks::is_duplicate).
//
// Each handler reads its arguments from the OpContext as the operation
// table lists them and sets the result and the value.
// REQUIRES (every handler): ctx.fcb is attached; the frame holds the
// content lock of a bound file.
#ifndef FILES_WRITE_HANDLERS_H_
#define FILES_WRITE_HANDLERS_H_

#include <cstdint>

#include "driver/base/op_context.h"
#include "host/records.h"

void mem_op_add(OpContext& ctx);            // 1
void mem_op_append(OpContext& ctx);         // 4
void mem_op_delete(OpContext& ctx);         // 11
void mem_op_duplicate(OpContext& ctx);      // 12
void mem_op_empty(OpContext& ctx);          // 13
void mem_op_put(OpContext& ctx);            // 30
void mem_op_put_pointer(OpContext& ctx);    // 54
void mem_op_duplicate_key(OpContext& ctx);  // 57

// MemHooks::is_duplicate: the one-key duplicate test of the frame's search
// for the key that caused a 40.
int32_t mem_hook_is_duplicate(Drv_FCB* fcb, Drv_KCB* key, intptr_t* value, bool replacing);

#endif  // FILES_WRITE_HANDLERS_H_
