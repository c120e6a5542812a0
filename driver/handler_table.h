// The operation table: one handler per operation code, and the few calls
// the frame makes into other parts of the driver.
//
// The table is an array of kOpTableSize handlers indexed by op code, built
// once at compile time in driver/handler_table.cc; a code without an entry
// runs mem_op_unsupported (result 80). Each area of the driver declares
// its handlers in a header of its own and adds one line per code to the
// table.
#ifndef DRIVER_HANDLER_TABLE_H_
#define DRIVER_HANDLER_TABLE_H_

#include <cstdint>

#include "driver/base/op_codes.h"
#include "driver/base/op_context.h"
#include "host/records.h"

// The handler of op (mem_op_unsupported for every code without one).
OpHandler mem_handler(int32_t op);

// Result 80: the driver does not support the operation.
void mem_op_unsupported(OpContext& ctx);

// Calls the frame makes into parts of the driver that are wired here, so
// that each part stays replaceable. A null entry means the part is not
// there: the frame then skips that step.
struct MemHooks {
  // Closes the file's binding to its content (CLOSE, the final release).
  // Returns 0 or an error code. Must not enter or leave the frame's content
  // lock on its behalf.
  int32_t (*close_content)(Drv_FCB* fcb);
  // After the final release's close: drops the file's content when no
  // other file holds it. The result is ignored.
  int32_t (*drop_unused_content)(Drv_FCB* fcb);
  // One-key duplicate test: *value := 1 when key would refuse the record
  // buffer. REQUIRES: the file is bound and its content lock held.
  int32_t (*is_duplicate)(Drv_FCB* fcb, Drv_KCB* key, intptr_t* value, bool replacing);
  // The position the cursor stands on now: by key when key is set, else
  // in file order, into *text/*len (bytes valid until the next operation
  // on the file). REQUIRES: the file is bound and its content lock held.
  int32_t (*position)(Drv_FCB* fcb, Drv_KCB* key, OpContext& ctx, const char** text, int32_t* len);
};

extern const MemHooks kMemHooks;

#endif  // DRIVER_HANDLER_TABLE_H_
