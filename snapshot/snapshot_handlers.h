// Handlers of the file state snapshot operations (snapshot/mem_file_snapshot.h).
#ifndef SNAPSHOT_SNAPSHOT_HANDLERS_H_
#define SNAPSHOT_SNAPSHOT_HANDLERS_H_

#include "driver/base/op_context.h"

// 98: item 0, low 8 bits: 1 = save BLOB values too. Value: the handle, or
// 0 when the snapshot cannot be made (no error).
void mem_op_state_save(OpContext& ctx);
// 99: item 0 the handle, item 1 (low 8 bits) 1 = put the saved record back.
// Result 0, 78, 47, 35 or the error of a re-read or re-open. The file's
// Drv_FCB is read again afterwards (the restore may close and open it).
void mem_op_state_restore(OpContext& ctx);
// 102: item 0 the handle. Result 0.
void mem_op_state_free(OpContext& ctx);

#endif  // SNAPSHOT_SNAPSHOT_HANDLERS_H_
