// Operation table rows of the record writes.
#include "files/write_handlers.h"

#include "files/write.h"
#include "host/result_codes.h"

void mem_op_add(OpContext& ctx) {
  // Cleared before the write because mem_add returns 40 without recording which key refused, so a
  // key left from an earlier statement would otherwise remain here.
  ctx.fcb->duplicate_key = nullptr;
  ctx.result = mem_add(ctx.fcb);
}

void mem_op_append(OpContext& ctx) {
  ctx.result = mem_append(ctx.fcb);
}

void mem_op_delete(OpContext& ctx) {
  ctx.result = mem_delete(ctx.fcb);
}

void mem_op_duplicate(OpContext& ctx) {
  // With the bit set, an equal entry whose row id is current_row gives 0; with it clear, the same
  // entry gives 1.
  const bool exclude_current = (ctx.fcb->state & STATE_RECORD_SIZE) != 0;
  ctx.result = mem_any_duplicate(ctx.fcb, &ctx.value, exclude_current);
}

void mem_op_empty(OpContext& ctx) {
  ctx.result = mem_empty(ctx.fcb);
}

void mem_op_put(OpContext& ctx) {
  ctx.fcb->duplicate_key = nullptr;
  ctx.result = mem_put(ctx.fcb);
}

void mem_op_put_pointer(OpContext& ctx) {
  ctx.fcb->duplicate_key = nullptr;
  ctx.result = mem_put_at(ctx.fcb, static_cast<int32_t>(ctx.Item(0)));
}

void mem_op_duplicate_key(OpContext& ctx) {
  if (ctx.key == nullptr) {
    ctx.result = ERR_NOT_SUPPORTED;
    return;
  }
  const bool exclude_current = (ctx.fcb->state & STATE_RECORD_SIZE) != 0;
  ctx.result = mem_is_duplicate(ctx.fcb, ctx.key, &ctx.value, exclude_current);
}

// Passing replacing as true ignores the current row's own entry, as mem_put's test does; false
// counts it, as mem_add's does.
int32_t mem_hook_is_duplicate(Drv_FCB* fcb, Drv_KCB* key, intptr_t* value, bool replacing) {
  return mem_is_duplicate(fcb, key, value, replacing);
}
