// Operation table rows of BUILD.
#include "files/keys_build_handlers.h"

#include <cstdlib>

#include "files/keys_build.h"
#include "host/result_codes.h"
#include "host/strings.h"

namespace {

// The one-shot refusal a property can arm: this BUILD answers 80 and the
// next one runs.
bool RefusedOnce(Drv_FCB* fcb) {
  if (!(fcb->state & STATE_BUILD_REFUSE)) return false;
  fcb->state &= ~STATE_BUILD_REFUSE;
  return true;
}

}  // namespace

void mem_op_build(OpContext& ctx) {
  ctx.result = RefusedOnce(ctx.fcb) ? ERR_NOT_SUPPORTED : mem_build_keys(ctx.fcb);
}

void mem_op_build_key(OpContext& ctx) {
  if (RefusedOnce(ctx.fcb)) {
    ctx.result = ERR_NOT_SUPPORTED;
  } else if (ctx.key == nullptr) {
    ctx.result = ERR_NOT_SUPPORTED;
  } else {
    ctx.result = mem_build_key(ctx.fcb, ctx.key);
  }
}

void mem_op_build_index(OpContext& ctx) {
  char* order = drv_MakeCSTRING(ctx.first.ptr, ctx.first.len < 0 ? 0 : ctx.first.len);
  if (RefusedOnce(ctx.fcb)) {
    ctx.result = ERR_NOT_SUPPORTED;
  } else if (order == nullptr) {
    ctx.result = ERR_NO_MEMORY;  // the order string could not be copied
  } else if (*order == '\0') {
    ctx.result = ERR_BAD_ORDER;
  } else if (ctx.key == nullptr) {
    ctx.result = ERR_NOT_SUPPORTED;
  } else {
    ctx.result = mem_build_index(ctx.fcb, ctx.key, order);
  }
  free(order);
}
