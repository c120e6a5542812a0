// Operation table rows of the cursor operations.
#include "files/cursor_handlers.h"

#include "driver/base/op_codes.h"
#include "files/cursor.h"
#include "host/result_codes.h"

namespace {

// Row ids, entry numbers and skip counts are all 32-bit in the cursor functions, so the item is
// narrowed here.
int32_t Int32Item(const OpContext& ctx, int32_t i) {
  return static_cast<int32_t>(ctx.Item(i));
}

// Key operations reach their handler with a key the frame has checked; a
// missing one is refused rather than followed.
bool HaveKey(OpContext& ctx) {
  if (ctx.key != nullptr) return true;
  // The refusal is already in the result when this answers false, so a handler has nothing left to
  // do but return.
  ctx.result = ERR_NOT_SUPPORTED;
  return false;
}

}  // namespace

void mem_op_get_key(OpContext& ctx) {
  if (HaveKey(ctx)) ctx.result = mem_get_by_key(ctx.fcb, ctx.key);
}

void mem_op_get_pointer(OpContext& ctx) {
  ctx.result = mem_get_by_row(ctx.fcb, Int32Item(ctx, 0));
}

void mem_op_get_key_pointer(OpContext& ctx) {
  if (HaveKey(ctx)) ctx.result = mem_get_by_key_entry(ctx.fcb, ctx.key, Int32Item(ctx, 0));
}

void mem_op_next(OpContext& ctx) {
  ctx.result = mem_read_next(ctx.fcb, true);
}

void mem_op_previous(OpContext& ctx) {
  ctx.result = mem_read_next(ctx.fcb, false);
}

void mem_op_pointer(OpContext& ctx) {
  ctx.result = mem_pointer(ctx.fcb, &ctx.value);
}

void mem_op_key_pointer(OpContext& ctx) {
  if (HaveKey(ctx)) ctx.result = mem_key_pointer(ctx.fcb, ctx.key, &ctx.value);
}

void mem_op_records(OpContext& ctx) {
  ctx.result = mem_records(ctx.fcb, &ctx.value);
}

void mem_op_key_records(OpContext& ctx) {
  if (HaveKey(ctx)) ctx.result = mem_key_records(ctx.fcb, ctx.key, &ctx.value);
}

void mem_op_set_file(OpContext& ctx) {
  ctx.result = mem_set_file(ctx.fcb);
}

// The key only finds the first row: after that step the current key is cleared and reading goes on
// in row id order.
void mem_op_set_file_key(OpContext& ctx) {
  if (HaveKey(ctx)) ctx.result = mem_set_file_by_key(ctx.fcb, ctx.key, ctx.key_decl);
}

// Answers 0 even for a row id that is not in the table, since the row is first looked for by the
// next NEXT or PREVIOUS.
void mem_op_set_file_row(OpContext& ctx) {
  ctx.result = mem_set_file_from_row(ctx.fcb, Int32Item(ctx, 0));
}

void mem_op_set_key(OpContext& ctx) {
  if (HaveKey(ctx)) ctx.result = mem_set_key(ctx.fcb, ctx.key);
}

// Leaves the same cursor state as mem_op_set_key; the two part only at the next read, where the
// recorded operation decides how the cursor is placed.
void mem_op_set_key_value(OpContext& ctx) {
  if (HaveKey(ctx)) ctx.result = mem_set_key_by_value(ctx.fcb, ctx.key);
}

void mem_op_set_key_entry(OpContext& ctx) {
  if (HaveKey(ctx)) ctx.result = mem_set_key_from_entry(ctx.fcb, ctx.key, Int32Item(ctx, 0));
}

void mem_op_set_key_value_row(OpContext& ctx) {
  if (HaveKey(ctx)) ctx.result = mem_set_key_by_value_row(ctx.fcb, ctx.key, Int32Item(ctx, 0));
}

// The sign is relative to the later read: a count of -2 before PREVIOUS moves two entries forward,
// then reads one backward.
void mem_op_skip(OpContext& ctx) {
  ctx.result = mem_skip(ctx.fcb, Int32Item(ctx, 0));
}

void mem_op_position(OpContext& ctx) {
  char pos[kFilePositionSize];
  ctx.result = mem_position(ctx.fcb, pos);
  ctx.SetScratchString(pos, kFilePositionSize);
}

// The empty defaults make a missing key give an empty string. After a failed lookup the string is
// still set, from the key's second cursor value.
void mem_op_key_position(OpContext& ctx) {
  const char* text = "";
  int32_t len = 0;
  if (HaveKey(ctx)) ctx.result = mem_key_position(ctx.fcb, ctx.key, &text, &len);
  ctx.SetString(text, len);
}

// A string shorter than 4 bytes is refused, but by then the current key is already cleared and the
// bytes are kept in the file's buffer.
void mem_op_reset(OpContext& ctx) {
  ctx.result = mem_reset_file(ctx.fcb, ctx.first.ptr, ctx.first.len);
}

void mem_op_key_reset(OpContext& ctx) {
  if (HaveKey(ctx)) ctx.result = mem_reset_key(ctx.fcb, ctx.key, ctx.first.ptr, ctx.first.len);
}

void mem_op_omit_memos(OpContext& ctx) {
  ctx.result = mem_omit_memos(ctx.fcb);
}

void mem_op_get_position(OpContext& ctx) {
  ctx.result = mem_get_by_position(ctx.fcb, ctx.first.ptr, ctx.first.len);
}

void mem_op_key_get_position(OpContext& ctx) {
  if (HaveKey(ctx))
    ctx.result = mem_get_by_key_position(ctx.fcb, ctx.key, ctx.first.ptr, ctx.first.len);
}

// In row order there is no current key, and ctx.value keeps what it held before the call.
void mem_op_key_number(OpContext& ctx) {
  ctx.result = mem_key_number(ctx.fcb, &ctx.value);
}

// The limit is compared unsigned: -1 becomes 4294967295, which no 32-bit record count exceeds, so
// the value is 0.
void mem_op_records_exceed(OpContext& ctx) {
  ctx.result = mem_records_exceed(ctx.fcb, static_cast<uint32_t>(ctx.Item(0)), &ctx.value);
}

int32_t mem_hook_position(Drv_FCB* fcb, Drv_KCB* key, OpContext& ctx, const char** text,
                          int32_t* len) {
  if (key != nullptr) {
    // After a successful read through the current key the cursor value is
    // the entry of the current row.
    if (ctx.result == 0 && (ctx.op == OP_NEXT || ctx.op == OP_PREVIOUS))
      return mem_key_position_of_read(fcb, key, text, len);
    // Other operations, such as a GET by row id, can change the current row without moving the
    // cursor value, so the entry is looked up from the row.
    return mem_key_position(fcb, key, text, len);
  }
  char pos[kFilePositionSize];
  int32_t rc = mem_position(fcb, pos);
  // pos ends with this function, so the caller is given the context's copy.
  ctx.SetScratchString(pos, kFilePositionSize);
  *text = ctx.str;
  *len = ctx.str_len;
  return rc;
}
