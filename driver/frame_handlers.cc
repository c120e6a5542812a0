// The operations that the frame answers by itself.
#include "driver/frame_handlers.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/import.h"
#include "driver/registration.h"
#include "files/attach.h"
#include "host/result_codes.h"
#include "host/statements.h"
#include "host/strings.h"

// Result and value keep the 0 they hold when the handler is reached, so the entry returns 0.
void mem_op_nothing(OpContext& /*ctx*/) {}

void mem_op_name(OpContext& ctx) {
  if (ctx.fcb->state & STATE_OPEN) {
    // An open file answers the name kept in its control block, which the frame stops refreshing
    // while the file is open. A null name becomes an empty one, for which the frame pushes a null
    // string.
    const char* name = ctx.fcb->name ? ctx.fcb->name : "";
    ctx.SetString(name, static_cast<int32_t>(strlen(name)));
  } else {
    const char* p;
    int32_t n;
    mem_file_name_text(ctx.file, &p, &n);
    ctx.SetString(p, n);
  }
}

void mem_op_record_size(OpContext& ctx) {
  if (ctx.fcb->state & STATE_RECORD_SIZE) {
    ctx.value = static_cast<intptr_t>(ctx.fcb->record_len);
  } else {
    ctx.result = ERR_NOT_SUPPORTED;
  }
}

void mem_op_entry(OpContext& ctx) {
  ctx.value = reinterpret_cast<intptr_t>(&MEMORY);
}

namespace {

void Register(OpContext& ctx) {
  ctx.value = reinterpret_cast<intptr_t>(&MEM_DrvReg);
  // A 64-bit address takes at most 20 digits plus the terminator, so it fits the 32 bytes of
  // scratch, which outlives this handler until the frame has pushed the text.
  int n = snprintf(ctx.scratch, sizeof(ctx.scratch), "%" PRIuPTR,
                   reinterpret_cast<uintptr_t>(&MEM_DrvReg));
  ctx.SetString(ctx.scratch, n);
  if (!(ctx.fcb->state & STATE_OPEN)) ctx.fcb->close_first = 1;
}

void ImportFile(OpContext& ctx) {
  ctx.result = ERR_NOT_AVAILABLE;
  if (!(ctx.fcb->state & STATE_OPEN)) mem_warn_no_import();
}

void Cleanup(OpContext& ctx) {
  Drv_FCB* fcb = ctx.fcb;
  FileObject* file = ctx.file;
  // Makes the frame run a nested final release before the next operation, unless that is itself a
  // final release.
  fcb->close_first = 1;
  if (file->keys) {
    // Never past the list the FileObject holds.
    uint32_t n = fcb->nkeys < file->nkeys ? fcb->nkeys : file->nkeys;
    // The keys go before the list, since their pointers are read from it.
    for (uint32_t i = 0; i < n; ++i) Orv$ReleaseFileKey(file, file->keys[i]);
    Orv$ReleaseKeyList(file);
  }
  // With the list null, a repeated CLEANUP skips the release.
  file->keys = nullptr;
}

}  // namespace

void mem_op_command(OpContext& ctx) {
  char* command = drv_MakeCSTRING(ctx.first.ptr, ctx.first.len);
  if (!command) {
    ctx.result = ERR_NO_MEMORY;  // the command could not be read: nothing was done
    return;
  }
  if (strcmp(command, "REGISTER") == 0) {
    Register(ctx);
  } else if (strcmp(command, "IMPORTFILE") == 0) {
    ImportFile(ctx);
  } else if (strcmp(command, "CLEANUP") == 0) {
    Cleanup(ctx);
  } else {
    ctx.result = ERR_NOT_SUPPORTED;
  }
  free(command);
}
