// Handlers of the cursor operations (files/cursor.h) for the operation
// table (driver/handler_table.cc), and the call the frame makes into the
// cursor for the position it stands on (MemHooks::position).
//
// Each handler reads its arguments from the OpContext as the operation
// table lists them and sets the result, the value and the string result.
// REQUIRES (every handler): ctx.fcb is attached; the frame holds the
// content lock of a bound file.
#ifndef FILES_CURSOR_HANDLERS_H_
#define FILES_CURSOR_HANDLERS_H_

#include <cstdint>

#include "driver/base/op_context.h"
#include "host/records.h"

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

// MemHooks::position: the position the cursor stands on, by key when key
// is set (the key position), else the file position (4 bytes of the
// current row id, kept in ctx.scratch).
int32_t mem_hook_position(Drv_FCB* fcb, Drv_KCB* key, OpContext& ctx, const char** text,
                          int32_t* len);

#endif  // FILES_CURSOR_HANDLERS_H_
