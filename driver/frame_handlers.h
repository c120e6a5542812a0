// Handlers of the operations that the frame answers by itself: the codes
// without behaviour, NAME, RECORD_SIZE, ENTRY and COMMAND.
#ifndef DRIVER_FRAME_HANDLERS_H_
#define DRIVER_FRAME_HANDLERS_H_

#include "driver/base/op_context.h"

// 35, 39, 92, 93, 108: nothing to do; success.
void mem_op_nothing(OpContext& ctx);
// 23: the file's name (the Drv_FCB's while the content is open, else the
// FileObject's).
void mem_op_name(OpContext& ctx);
// 52: the record length, when the host has marked it known (state bit 1).
void mem_op_record_size(OpContext& ctx);
// 91: the address of the entry function.
void mem_op_entry(OpContext& ctx);
// 60: the command strings "REGISTER", "IMPORTFILE" and "CLEANUP".
void mem_op_command(OpContext& ctx);

#endif  // DRIVER_FRAME_HANDLERS_H_
