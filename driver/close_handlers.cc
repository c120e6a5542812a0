// CLOSE, final release and probe.
#include "driver/close_handlers.h"

#include "driver/base/attach_lock.h"
#include "driver/dispatcher.h"
#include "driver/handler_table.h"
#include "files/attach.h"
#include "host/result_codes.h"
#include "host/state.h"

namespace {

// Closes the binding and, when that worked, tells a host that asked for it.
void CloseAndTell(OpContext& ctx) {
  if (ctx.fcb && kMemHooks.close_content) ctx.result = kMemHooks.close_content(ctx.fcb);
  if (ctx.result == 0 && ctx.file->host_word72 != 0) Orv$activate_drv(ctx.file, 0, 0, 0, 0, 0, 0);
}

}  // namespace

void mem_op_close(OpContext& ctx) {
  CloseAndTell(ctx);
}

void mem_op_detach(OpContext& ctx) {
  CloseAndTell(ctx);
  if (ctx.fcb) {
    if (kMemHooks.drop_unused_content && !mem_in_internal_close(ctx.file)) {
      kMemHooks.drop_unused_content(ctx.fcb);
    }
  } else {
    Orv$deactivate_drv(ctx.file);
  }
}

void mem_op_probe(OpContext& ctx) {
  ctx.result = ERR_NOT_SUPPORTED;
  if (!ctx.attached_now) return;
  {
    AttachGuard guard(ctx.file);
    mem_detach(ctx.file);
  }
  ctx.fcb = nullptr;
}
