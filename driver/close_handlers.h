// Handlers of CLOSE (7), the final release (104) and the probe (107).
//
// CLOSE and the final release run also for an unattached file (fcb null).
// The content binding itself is the registry's (MemHooks::close_content,
// MemHooks::drop_unused_content); these handlers tell the host around it.
#ifndef DRIVER_CLOSE_HANDLERS_H_
#define DRIVER_CLOSE_HANDLERS_H_

#include "driver/base/op_context.h"

void mem_op_close(OpContext& ctx);
// The frame detaches the file after this handler (dispatcher exit). A
// final release that the frame sends itself to close a file first keeps
// the content, also when no other file holds it.
void mem_op_detach(OpContext& ctx);
// 80. A file this call attached (light) is detached again; a file that was
// attached before is left as it was.
void mem_op_probe(OpContext& ctx);

#endif  // DRIVER_CLOSE_HANDLERS_H_
