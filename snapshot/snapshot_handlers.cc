// Operation table rows of the snapshot operations.
#include "snapshot/snapshot_handlers.h"

#include "snapshot/mem_file_snapshot.h"

namespace {

bool FlagItem(const OpContext& ctx, int32_t i) {
  // Only the low byte counts: 0x100 reads as false, 0x101 as true.
  return (ctx.Item(i) & 0xFF) != 0;
}

}  // namespace

void mem_op_state_save(OpContext& ctx) {
  ctx.value = SaveFileState(ctx.fcb, FlagItem(ctx, 0));
  ctx.result = 0;
}

void mem_op_state_restore(OpContext& ctx) {
  ctx.result = RestoreFileState(ctx.fcb, ctx.Item(0), FlagItem(ctx, 1));
  // Reloaded whatever the result, so after a failed restore too ctx.fcb is the one the file holds.
  ctx.fcb = ctx.file->fcb;
}

void mem_op_state_free(OpContext& ctx) {
  ctx.result = FreeFileState(ctx.fcb, ctx.Item(0));
}
