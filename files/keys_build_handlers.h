// Handlers of BUILD (files/keys_build.h) for the operation table
// (driver/handler_table.cc): of the file (3), of a dynamic index from the
// first string (5) and of one key (6).
//
// A one-shot refusal that a property arms (state bit STATE_BUILD_REFUSE)
// makes the next of them answer 80 and is cleared by it.
// REQUIRES (every handler): ctx.fcb is attached; the frame holds the
// content lock of a bound file.
#ifndef FILES_KEYS_BUILD_HANDLERS_H_
#define FILES_KEYS_BUILD_HANDLERS_H_

#include "driver/base/op_context.h"

void mem_op_build(OpContext& ctx);        // 3
void mem_op_build_index(OpContext& ctx);  // 5
void mem_op_build_key(OpContext& ctx);    // 6

#endif  // FILES_KEYS_BUILD_HANDLERS_H_
