// The operation table and the hooks into the other parts of the driver.
#include "driver/handler_table.h"

#include <array>

#include "driver/close_handlers.h"
#include "driver/frame_handlers.h"
#include "files/cursor_handlers.h"
#include "files/field_handlers.h"
#include "files/keys_build_handlers.h"
#include "files/write_handlers.h"
#include "host/result_codes.h"
#include "registry/content_handlers.h"
#include "registry/content_ops.h"
#include "snapshot/snapshot_handlers.h"

// Turns an operation code into the function that carries it out. The table gets a default in each
// slot and then the named assignments, all during compilation, so a lookup needs no lock and no
// start-up step. mem_handler checks the code and returns a handler without running it; the caller
// invokes it with an OpContext, where the handler leaves its result. kMemHooks stands beside the
// table for calls that are not reached through an operation code.
void mem_op_unsupported(OpContext& ctx) {
  ctx.result = ERR_NOT_SUPPORTED;
}

namespace {

constexpr std::array<OpHandler, kOpTableSize> MakeTable() {
  std::array<OpHandler, kOpTableSize> t{};
  // The braces above leave each slot null, and calling a null handler would crash. Filling them
  // first lets the assignments below leave gaps.
  for (auto& h : t) h = mem_op_unsupported;
  // Frame and command.
  t[OP_CLOSE] = mem_op_close;
  t[OP_NAME] = mem_op_name;
  t[OP_UNNAMED_35] = mem_op_nothing;
  t[OP_UNNAMED_39] = mem_op_nothing;
  t[OP_RECORD_SIZE] = mem_op_record_size;
  t[OP_COMMAND] = mem_op_command;
  t[OP_ENTRY] = mem_op_entry;
  t[OP_UNNAMED_92] = mem_op_nothing;
  t[OP_UNNAMED_93] = mem_op_nothing;
  t[OP_DETACH] = mem_op_detach;
  // Content registry.
  t[OP_COPY] = mem_op_copy;
  t[OP_CREATE] = mem_op_create;
  t[OP_OPEN] = mem_op_open;
  t[OP_REMOVE] = mem_op_remove;
  t[OP_RENAME] = mem_op_rename;
  // Shares its handler with OP_OPEN, so a change to mem_op_open reaches both codes.
  t[OP_OPEN_ALT] = mem_op_open;
  t[OP_PROBE] = mem_op_probe;
  t[OP_UNNAMED_108] = mem_op_nothing;
  // Cursor, record writes and BUILD.
  t[OP_ADD] = mem_op_add;
  t[OP_BUILD] = mem_op_build;
  t[OP_APPEND] = mem_op_append;
  t[OP_BUILD_INDEX] = mem_op_build_index;
  t[OP_BUILD_KEY] = mem_op_build_key;
  t[OP_DELETE] = mem_op_delete;
  t[OP_DUPLICATE] = mem_op_duplicate;
  t[OP_EMPTY] = mem_op_empty;
  t[OP_GET_KEY] = mem_op_get_key;
  t[OP_GET_POINTER] = mem_op_get_pointer;
  t[OP_GET_KEY_POINTER] = mem_op_get_key_pointer;
  t[OP_NEXT] = mem_op_next;
  t[OP_POINTER] = mem_op_pointer;
  t[OP_KEY_POINTER] = mem_op_key_pointer;
  t[OP_PUT] = mem_op_put;
  t[OP_PREVIOUS] = mem_op_previous;
  t[OP_RECORDS] = mem_op_records;
  t[OP_KEY_RECORDS] = mem_op_key_records;
  t[OP_SETf] = mem_op_set_file;
  t[OP_SETfk] = mem_op_set_file_key;
  t[OP_SETfl] = mem_op_set_file_row;
  t[OP_SETk] = mem_op_set_key;
  t[OP_SETkk] = mem_op_set_key_value;
  t[OP_SETkl] = mem_op_set_key_entry;
  t[OP_SETkkl] = mem_op_set_key_value_row;
  t[OP_SKIP] = mem_op_skip;
  t[OP_PUT_POINTER] = mem_op_put_pointer;
  t[OP_DUPLICATE_KEY] = mem_op_duplicate_key;
  t[OP_POSITION] = mem_op_position;
  t[OP_KEY_POSITION] = mem_op_key_position;
  t[OP_RESET] = mem_op_reset;
  t[OP_KEY_RESET] = mem_op_key_reset;
  t[OP_OMIT_MEMOS] = mem_op_omit_memos;
  t[OP_GET_POSITION] = mem_op_get_position;
  t[OP_KEY_GET_POSITION] = mem_op_key_get_position;
  t[OP_KEY_NUMBER] = mem_op_key_number;
  t[OP_RECORDS_EXCEED] = mem_op_records_exceed;
  // File state snapshot.
  t[OP_STATE_SAVE] = mem_op_state_save;
  t[OP_STATE_RESTORE] = mem_op_state_restore;
  t[OP_STATE_FREE] = mem_op_state_free;
  // NULL flags, properties, BLOBs and CLEAR.
  t[OP_NULL] = mem_op_null;
  t[OP_SETNULL] = mem_op_set_null;
  t[OP_SETNONNULL] = mem_op_set_non_null;
  t[OP_PROPSET] = mem_op_prop_set;
  t[OP_PROPGET] = mem_op_prop_get;
  t[OP_BLOB_READ] = mem_op_blob_read;
  t[OP_BLOB_WRITE] = mem_op_blob_write;
  t[OP_BLOB_SIZE] = mem_op_blob_size;
  t[OP_BLOB_PROPSET] = mem_op_blob_prop_set;
  t[OP_BLOB_PROPGET] = mem_op_blob_prop_get;
  t[OP_CLEAR] = mem_op_clear;
  t[OP_KEY_PROPSET] = mem_op_key_prop_set;
  t[OP_KEY_PROPGET] = mem_op_key_prop_get;
  t[OP_NULLS_GET] = mem_op_nulls_get;
  t[OP_NULLS_SET] = mem_op_nulls_set;
  // The two EX set codes reuse the plain set handlers, while the EX get codes have handlers of
  // their own.
  t[OP_PROPSET_EX] = mem_op_prop_set;
  t[OP_PROPGET_EX] = mem_op_prop_get_ex;
  t[OP_KEY_PROPSET_EX] = mem_op_key_prop_set;
  t[OP_KEY_PROPGET_EX] = mem_op_key_prop_get_ex;
  return t;
}

// Being constexpr, this forces MakeTable to run in the compiler, so an operation code at or beyond
// kOpTableSize stops the build instead of writing past the array.
constexpr std::array<OpHandler, kOpTableSize> kTable = MakeTable();

}  // namespace

OpHandler mem_handler(int32_t op) {
  // The code is signed, so both ends need a test: -1 would read before the array, and kOpTableSize
  // is one past the last slot.
  if (op < 0 || op >= kOpTableSize) return mem_op_unsupported;
  return kTable[op];
}

// Entries are matched by position, not by the names in the comments. The order must follow
// MemHooks; swapping two entries of different types fails to compile.
const MemHooks kMemHooks = {
    /*close_content=*/CloseContent,
    /*drop_unused_content=*/DropUnusedContent,
    /*is_duplicate=*/mem_hook_is_duplicate,
    /*position=*/mem_hook_position,
};
