// Handlers of the operations below or beside the record: NULL flags
// (68-70, 96, 97), properties (71, 72, 85, 86, 109-112), BLOB contents and
// BLOB properties (75-79) and CLEAR (82).
//
// Numbers from the program are checked before anything is read through
// them: a memo number (low 16 bits) must lie between 1 and the memo count,
// and name a BLOB for the BLOB operations; field, key component and key
// numbers lie between 1 and their counts. Out of range, a property answer
// is empty and nothing changes; the BLOB operations 75 to 77 fail with 75
// (75 still leaves an empty string, 76 still takes its string).
//
// Thread-safety: run by the dispatcher under the file's content lock.
#ifndef FILES_FIELD_HANDLERS_H_
#define FILES_FIELD_HANDLERS_H_

#include "driver/base/op_context.h"

void mem_op_null(OpContext& ctx);             // 68
void mem_op_set_null(OpContext& ctx);         // 69
void mem_op_set_non_null(OpContext& ctx);     // 70
void mem_op_prop_set(OpContext& ctx);         // 71, 109
void mem_op_prop_get(OpContext& ctx);         // 72
void mem_op_prop_get_ex(OpContext& ctx);      // 110
void mem_op_blob_read(OpContext& ctx);        // 75
void mem_op_blob_write(OpContext& ctx);       // 76
void mem_op_blob_size(OpContext& ctx);        // 77
void mem_op_blob_prop_set(OpContext& ctx);    // 78
void mem_op_blob_prop_get(OpContext& ctx);    // 79
void mem_op_clear(OpContext& ctx);            // 82
void mem_op_key_prop_set(OpContext& ctx);     // 85, 111
void mem_op_key_prop_get(OpContext& ctx);     // 86
void mem_op_key_prop_get_ex(OpContext& ctx);  // 112
void mem_op_nulls_get(OpContext& ctx);        // 96
void mem_op_nulls_set(OpContext& ctx);        // 97

#endif  // FILES_FIELD_HANDLERS_H_
