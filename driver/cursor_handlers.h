// Handlers of the cursor, record write and BUILD operations for the
// operation table (driver/handler_table.cc), and the two calls the frame
// makes into the cursor and the duplicate test (MemHooks).
//
// Each handler reads its arguments from the OpContext as the operation
// table lists them and sets the result, the value and the string result.
// REQUIRES (every handler): ctx.fcb is attached; the frame holds the
// content lock of a bound file.
#ifndef DRIVER_CURSOR_HANDLERS_H_
#define DRIVER_CURSOR_HANDLERS_H_

#include <cstdint>

#include "driver/base/op_context.h"
#include "host/records.h"

// Cursor (driver/cursor_handlers.cc).
void mem_op_get_key(OpContext& ctx);            // 15
void mem_op_get_pointer(OpContext& ctx);        // 16
void mem_op_get_key_pointer(OpContext& ctx);    // 17
void mem_op_next(OpContext& ctx);               // 24
void mem_op_pointer(OpContext& ctx);            // 27
void mem_op_key_pointer(OpContext& ctx);        // 28
void mem_op_previous(OpContext& ctx);           // 31
void mem_op_records(OpContext& ctx);            // 32
void mem_op_key_records(OpContext& ctx);        // 33
void mem_op_set_file(OpContext& ctx);           // 41
void mem_op_set_file_key(OpContext& ctx);       // 42
void mem_op_set_file_row(OpContext& ctx);       // 43
void mem_op_set_key(OpContext& ctx);            // 44
void mem_op_set_key_value(OpContext& ctx);      // 45
void mem_op_set_key_entry(OpContext& ctx);      // 46
void mem_op_set_key_value_row(OpContext& ctx);  // 47
void mem_op_skip(OpContext& ctx);               // 49
void mem_op_position(OpContext& ctx);           // 61
void mem_op_key_position(OpContext& ctx);       // 62
void mem_op_reset(OpContext& ctx);              // 63
void mem_op_key_reset(OpContext& ctx);          // 64
void mem_op_omit_memos(OpContext& ctx);         // 65
void mem_op_get_position(OpContext& ctx);       // 66
void mem_op_key_get_position(OpContext& ctx);   // 67
void mem_op_key_number(OpContext& ctx);         // 73
void mem_op_records_exceed(OpContext& ctx);     // 95

// Record writes (files/write_handlers.cc).
void mem_op_add(OpContext& ctx);            // 1
void mem_op_append(OpContext& ctx);         // 4
void mem_op_delete(OpContext& ctx);         // 11
void mem_op_duplicate(OpContext& ctx);      // 12
void mem_op_empty(OpContext& ctx);          // 13
void mem_op_put(OpContext& ctx);            // 30
void mem_op_put_pointer(OpContext& ctx);    // 54
void mem_op_duplicate_key(OpContext& ctx);  // 57

// BUILD (files/keys_build_handlers.cc).
void mem_op_build(OpContext& ctx);        // 3
void mem_op_build_index(OpContext& ctx);  // 5
void mem_op_build_key(OpContext& ctx);    // 6

// MemHooks::is_duplicate: the one-key duplicate test of the frame's search
// for the key that caused a 40.
int32_t mem_hook_is_duplicate(Drv_FCB* fcb, Drv_KCB* key, intptr_t* value, bool replacing);
// MemHooks::position: the position the cursor stands on, by key when key
// is set (the key position), else the file position (4 bytes of the
// current row id, kept in ctx.scratch).
int32_t mem_hook_position(Drv_FCB* fcb, Drv_KCB* key, OpContext& ctx, const char** text,
                          int32_t* len);

#endif  // DRIVER_CURSOR_HANDLERS_H_
