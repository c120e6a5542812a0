// The operation table and the hooks into the other parts of the driver.
#include "driver/handler_table.h"

#include <array>

#include "driver/close_handlers.h"
#include "driver/frame_handlers.h"

void mem_op_unsupported(OpContext& ctx) { ctx.result = 80; }

namespace {

constexpr std::array<OpHandler, kOpTableSize> MakeTable() {
  std::array<OpHandler, kOpTableSize> t{};
  for (auto& h : t) h = mem_op_unsupported;
  // Frame and command.
  t[OP_CLOSE] = mem_op_close;
  t[OP_NAME] = mem_op_name;
  t[35] = mem_op_nothing;
  t[39] = mem_op_nothing;
  t[OP_RECORD_SIZE] = mem_op_record_size;
  t[OP_COMMAND] = mem_op_command;
  t[OP_ENTRY] = mem_op_entry;
  t[92] = mem_op_nothing;
  t[93] = mem_op_nothing;
  t[OP_DETACH] = mem_op_detach;
  t[OP_PROBE] = mem_op_probe;
  t[108] = mem_op_nothing;
  return t;
}

constexpr std::array<OpHandler, kOpTableSize> kTable = MakeTable();

}  // namespace

OpHandler mem_handler(int32_t op) {
  if (op < 0 || op >= kOpTableSize) return mem_op_unsupported;
  return kTable[op];
}

const MemHooks kMemHooks = {
    /*close_content=*/nullptr,
    /*drop_unused_content=*/nullptr,
    /*is_duplicate=*/nullptr,
    /*position=*/nullptr,
};
