// Operation table rows of the content registry.
#include "registry/content_handlers.h"

#include <cstdlib>

#include "host/result_codes.h"
#include "host/state.h"
#include "host/strings.h"
#include "registry/content_ops.h"

namespace {

// COPY and RENAME: the first string, made zero-terminated, is the new name.
void RunWithNewName(OpContext& ctx, int32_t (*op)(Drv_FCB*, const char*)) {
  if (ctx.fcb == nullptr) {
    ctx.result = ERR_NOT_SUPPORTED;
    return;
  }
  // A name that cannot be copied is memory running out, not a missing
  // name: the content registry decides what an empty name is.
  char* new_name = drv_MakeCSTRING(ctx.first.ptr, ctx.first.len);
  ctx.result = new_name == nullptr ? ERR_NO_MEMORY : op(ctx.fcb, new_name);
  free(new_name);
}

}  // namespace

void mem_op_copy(OpContext& ctx) {
  RunWithNewName(ctx, CopyContent);
}

void mem_op_rename(OpContext& ctx) {
  RunWithNewName(ctx, RenameContent);
}

void mem_op_create(OpContext& ctx) {
  if (ctx.fcb == nullptr) {
    ctx.result = ERR_NOT_SUPPORTED;
    return;
  }
  ctx.result =
      (ctx.fcb->attribute_bits & FCB_ATTR_CREATE) ? CreateContent(ctx.fcb) : ERR_MAY_NOT_CREATE;
}

void mem_op_open(OpContext& ctx) {
  Drv_FCB* fcb = ctx.fcb;
  if (fcb == nullptr) {
    ctx.result = ERR_NOT_SUPPORTED;
    return;
  }
  uint32_t mode = static_cast<uint32_t>(ctx.Item(0));
  ctx.result = OpenContent(fcb, mode);
  if (ctx.result != 0) return;
  fcb->open_mode = mode;
  if (mode & OPEN_SHARING)
    fcb->state |= STATE_DENY;
  else
    fcb->state &= ~STATE_DENY;
  if ((mode & OPEN_ACCESS) != 0)  // not a multiple of 4
    fcb->state |= STATE_SHARED;
  else
    fcb->state &= ~STATE_SHARED;
  Orv$activate_drv(ctx.file, mode == 0 ? OPEN_DENY_NONE : mode, 0, 0, 0, 0, 0);
}

void mem_op_remove(OpContext& ctx) {
  if (ctx.fcb == nullptr) {
    ctx.result = ERR_NOT_SUPPORTED;
    return;
  }
  ctx.result = RemoveContent(ctx.fcb);
}
