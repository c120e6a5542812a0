// Operation handlers of the content registry: COPY (9), CREATE (10),
// OPEN (25 and 48), REMOVE (37) and RENAME (38). CLOSE (7) and the final
// release (104) are the frame's handlers, which call CloseContent and
// DropUnusedContent through the driver's hooks.
#ifndef REGISTRY_CONTENT_HANDLERS_H_
#define REGISTRY_CONTENT_HANDLERS_H_

#include "driver/base/op_context.h"

// "No name" below: neither a name nor a second name, an empty one counting
// as none (registry/content_name.h).
//
// First string: the new name. 45 when the file has no name or the new
// name is empty.
void mem_op_copy(OpContext& ctx);
void mem_op_rename(OpContext& ctx);
// 54 when the file may not be created; 45 when it has no name.
void mem_op_create(OpContext& ctx);
// First item: the open mode. 45 when the file has no name. On success the
// mode is kept in the open mode field, state bits 0x80 (the mode denies
// something) and 0x40 (the mode is not a multiple of 4) follow it, and the
// host is told (a mode of 0 is reported as 0x40).
void mem_op_open(OpContext& ctx);
// 45 when the file has no name.
void mem_op_remove(OpContext& ctx);

#endif  // REGISTRY_CONTENT_HANDLERS_H_
