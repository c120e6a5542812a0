// Operation table rows of the content registry.
#include "registry/content_handlers.h"

#include <cstdlib>

#include "host/state.h"
#include "host/strings.h"
#include "registry/content_ops.h"

namespace {

constexpr int32_t kNoMemory = 8;
constexpr int32_t kUnsupported = 80;
constexpr int32_t kMayNotCreate = 54;

// COPY and RENAME: the first string, made zero-terminated, is the new name.
void RunWithNewName(OpContext& ctx, int32_t (*op)(Drv_FCB*, const char*)) {
  if (ctx.fcb == nullptr) {
    ctx.result = kUnsupported;
    return;
  }
  // A name that cannot be copied is memory running out, not a missing
  // name: the content registry decides what an empty name is.
  char* new_name = drv_MakeCSTRING(ctx.first.ptr, ctx.first.len);
  ctx.result = new_name == nullptr ? kNoMemory : op(ctx.fcb, new_name);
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
    ctx.result = kUnsupported;
    return;
  }
  ctx.result = (ctx.fcb->attribute_bits & FCB_ATTR_CREATE) ? CreateContent(ctx.fcb) : kMayNotCreate;
}

void mem_op_open(OpContext& ctx) {
  Drv_FCB* fcb = ctx.fcb;
  if (fcb == nullptr) {
    ctx.result = kUnsupported;
    return;
  }
  uint32_t mode = static_cast<uint32_t>(ctx.Item(0));
  ctx.result = OpenContent(fcb, mode);
  if (ctx.result != 0) return;
  fcb->open_mode = mode;
  if (mode & 0x30)
    fcb->state |= STATE_DENY;
  else
    fcb->state &= ~STATE_DENY;
  if (mode % 4 != 0)
    fcb->state |= STATE_SHARED;
  else
    fcb->state &= ~STATE_SHARED;
  Orv$activate_drv(ctx.file, mode == 0 ? 0x40 : mode, 0, 0, 0, 0, 0);
}

void mem_op_remove(OpContext& ctx) {
  if (ctx.fcb == nullptr) {
    ctx.result = kUnsupported;
    return;
  }
  ctx.result = RemoveContent(ctx.fcb);
}
