// The per-call frame.
#include "driver/dispatcher.h"

#include <cstdlib>
#include <cstring>

#include "driver/base/attach_lock.h"
#include "driver/base/file_lock.h"
#include "driver/base/op_codes.h"
#include "driver/handler_table.h"
#include "driver/registration.h"
#include "files/attach.h"
#include "host/errors.h"
#include "host/result_codes.h"
#include "host/state.h"
#include "host/statements.h"
#include "host/strings.h"
#include "host/trace.h"
#include "registry/content_lock.h"

namespace {

// The file this thread is closing first, if any (nested calls restore it).
thread_local const FileObject* t_internal_close = nullptr;

// Releases the strings the frame popped, at Release or at the end of the
// scope.
class PoppedStrings {
 public:
  explicit PoppedStrings(OpContext& ctx) : ctx_(ctx) {}
  ~PoppedStrings() { Release(); }
  PoppedStrings(const PoppedStrings&) = delete;
  PoppedStrings& operator=(const PoppedStrings&) = delete;

  void PopFirst() {
    Orv$PopTemp(&ctx_.first);
    first_ = true;
  }
  void PopSecond() {
    Orv$PopTemp(&ctx_.second);
    second_ = true;
  }
  void Release() {
    if (first_) {
      first_ = false;
      Orv$freestr(&ctx_.first);
      ctx_.first = OrvTemp{nullptr, 0, 0};
    }
    if (second_) {
      second_ = false;
      Orv$freestr(&ctx_.second);
      ctx_.second = OrvTemp{nullptr, 0, 0};
    }
  }

 private:
  OpContext& ctx_;
  bool first_ = false;
  bool second_ = false;
};

void DropOneString() {
  OrvTemp given;
  Orv$PopTemp(&given);
  Orv$freestr(&given);
}

// Step 3: the file asked to be closed before its next operation. The close
// runs as a nested final release that keeps the content (only the host's
// own final release may drop an unheld content).
int32_t CloseFirst(FileObject* file) {
  Orv$clearerror();
  const FileObject* outer = t_internal_close;
  t_internal_close = file;
  const intptr_t item = 0;
  MEMORY(OP_DETACH, file, &item);
  t_internal_close = outer;
  return Orv$ERRORCODE();
}

// Step 12: the file was restored to a position that the cursor has not
// re-established yet: reset to it, read once in the operation's direction
// and check that the reader arrived where the position says; otherwise
// reset to where it did arrive. Works on its own copy of the position,
// since the nested RESET releases the file's.
int32_t Resynchronise(OpContext& ctx) {
  Drv_FCB* fcb = ctx.fcb;
  FileObject* file = ctx.file;
  const int32_t len = static_cast<int32_t>(fcb->restored_pos_len);
  char* copy = static_cast<char*>(malloc(len > 0 ? len : 1));
  if (!copy) return ERR_NO_MEMORY;
  struct Freer {
    char* p;
    ~Freer() { free(p); }
  } freer{copy};
  if (len > 0) memcpy(copy, fcb->restored_pos, len);
  FileKey* fk = fcb->current_key ? fcb->current_key->file_key : nullptr;
  auto reset_to = [&](const char* p, int32_t n) {
    Orv$PushString(p, n);
    if (fk) {
      Orv$FILE_RESETk(fk);
    } else {
      Orv$FILE_RESETf(file);
    }
  };
  reset_to(copy, len);
  if (Orv$ERRORCODE() == 0) {
    if (ctx.op == OP_NEXT) {
      Orv$FILE_NEXT(file);
    } else {
      Orv$FILE_PREV(file);
    }
    if (Orv$ERRORCODE() != 0) {
      reset_to(copy, len);
    } else {
      if (fk) {
        Orv$FILE_POSITIONk(fk);
      } else {
        Orv$FILE_POSITIONf(file);
      }
      OrvTemp reached;
      Orv$PopTemp(&reached);
      struct TempFreer {
        OrvTemp* t;
        ~TempFreer() { Orv$freestr(t); }
      } temp_freer{&reached};
      if (reached.len != len || (len > 0 && memcmp(reached.ptr, copy, len) != 0)) {
        reset_to(reached.ptr, reached.len);
      }
    }
  }
  return Orv$ERRORCODE();
}

// Step 13.3: the names follow the FileObject while the content is closed.
// Returns the string to keep: a fresh copy, or old when the string is fixed,
// the FileObject gives none, or no copy can be made (the old name is better
// than none).
char* RefreshName(char* old, uint32_t fixed_bit, const Drv_FCB* fcb, const char* p, int32_t len) {
  if ((fcb->fixed_strings & fixed_bit) || len == 0) return old;
  char* fresh = drv_MakeCSTRING(p, len);
  if (!fresh) return old;
  free(old);
  return fresh;
}

void RefreshNames(Drv_FCB* fcb) {
  const FileObject* f = fcb->file;
  fcb->name = RefreshName(fcb->name, FIXED_NAME, fcb, f->name, f->name_len);
  fcb->attribute_string = RefreshName(fcb->attribute_string, FIXED_ATTRIBUTE_STRING, fcb,
                                      f->attribute_string, f->attribute_string_len);
  fcb->driver_string = RefreshName(fcb->driver_string, FIXED_DRIVER_STRING, fcb, f->driver_string,
                                   f->driver_string_len);
}

// Step 15.7.4: names the first key that holds the duplicate of an ADD or
// PUT that ended with 40.
void FindDuplicateKey(OpContext& ctx) {
  Drv_FCB* fcb = ctx.fcb;
  const bool replacing = ctx.op == OP_PUT || ctx.op == OP_PUT_POINTER || ctx.op == OP_UNNAMED_55;
  for (uint32_t i = 0; i < fcb->nkeys; ++i) {
    Drv_KCB* k = &fcb->keys[i];
    if (k->attributes & (KEY_DUPLICATES | KEY_INDEX)) continue;
    kMemHooks.is_duplicate(fcb, k, &ctx.value, replacing);
    if (ctx.value) {
      fcb->duplicate_key = k;
      return;
    }
  }
}

// Step 15.7.6: keeps the position a NEXT or PREVIOUS reached. The buffer is
// made anew only when the length changes.
void SavePosition(OpContext& ctx) {
  Drv_FCB* fcb = ctx.fcb;
  const char* text = nullptr;
  int32_t len = 0;
  kMemHooks.position(fcb, fcb->current_key, ctx, &text, &len);
  if (len < 0 || (len > 0 && !text)) len = 0;
  if (!fcb->saved_pos || static_cast<uint32_t>(len) != fcb->saved_pos_len) {
    free(fcb->saved_pos);
    fcb->saved_pos = static_cast<char*>(malloc(len > 0 ? len : 1));
    fcb->saved_pos_len = fcb->saved_pos ? static_cast<uint32_t>(len) : 0;
  }
  if (fcb->saved_pos && len > 0) memcpy(fcb->saved_pos, text, len);
}

}  // namespace

bool mem_in_internal_close(const FileObject* file) {
  return t_internal_close == file;
}

bool mem_key_belongs(const Drv_FCB* fcb, const FileKey* fk) {
  if (!fcb || !fk || !fcb->keys) return false;
  // The item comes from the program: compare it with the keys this file was
  // attached with before reading anything through it, so a garbage number
  // is refused without being dereferenced.
  for (uint32_t i = 0; i < fcb->nkeys; ++i) {
    const Drv_KCB* k = &fcb->keys[i];
    if (k->file_key == fk) return fk->kcb == k && k->file == fcb;
  }
  return false;
}

intptr_t mem_dispatch(int32_t op, FileObject* file, const intptr_t* args, StackDebt* debt) {
  // 1. The ignored operation: nothing at all.
  if (op == OP_IGNORED) return 0;

  // The file is this thread's for the whole statement, from before its
  // link is read to after the last bookkeeping: nested calls on this
  // thread enter again, another thread's statement on the file waits.
  FileGuard file_guard(mem_file_lock(file));

  OpContext ctx;
  ctx.op = op;
  ctx.file = file;
  ctx.args = args;
  ctx.debt = debt;
  // BLOB slices work the string stack themselves; until their handler has,
  // the frame owes the stack their share.
  const OpInfo& info = OpInfoOf(op);
  const uint32_t traits = FrameTraitsOf(op);
  if (info.result == OpString::kHandler) debt->owed = 1;
  if (info.handler_pops > 0) debt->owed = -info.handler_pops;

  // 2-3. Close first. The file lock keeps FileObject +12 as it is while
  // this statement runs: only statements on this file make, refresh or
  // drop its Drv_FCB, and they do so under AttachLock as well. A statement
  // on an attached file therefore reads the link without AttachLock and
  // enters it only to change the link.
  {
    Drv_FCB* fcb = file->fcb;
    if (fcb && fcb->close_first == 1 && op != OP_DETACH) ctx.result = CloseFirst(file);
  }

  // 4. The operation's strings.
  PoppedStrings strings(ctx);
  if (traits & kFramePopFirst) {
    strings.PopFirst();
    if (traits & kFramePopSecond) strings.PopSecond();
  }

  ContentGuard content;
  int32_t token = 0;
  bool proceed = true;

  // 5-8. Attach, re-attach, under AttachLock; the link is read again under
  // it, as the attach path reads it.
  ctx.fcb = file->fcb;
  if (ctx.fcb ? ctx.fcb->reattach != 0 : !(traits & kFrameNoAttach)) {
    AttachGuard guard(file);
    ctx.fcb = file->fcb;
    if (!ctx.fcb) {
      if (!(traits & kFrameNoAttach)) {
        ctx.attached_now = true;
        ctx.result = op == OP_PROBE ? mem_attach_light(file) : mem_attach(file, &MEM_DrvReg);
        if (ctx.result != 0) {
          if (file->fcb) mem_detach(file);
          proceed = false;
        }
        ctx.fcb = file->fcb;
      }
    } else if (ctx.fcb->reattach) {
      if (ctx.fcb->content) {
        // A bound file keeps its structure until it is closed: its row
        // buffers and key objects are made for it. CLOSE and the final
        // release run; the re-attach follows on the next call.
        if (op != OP_CLOSE && op != OP_DETACH) {
          ctx.result = ERR_FILE_IS_OPEN;
          proceed = false;
        }
      } else {
        ctx.fcb->reattach = 0;
        ctx.result = mem_reattach(file, &MEM_DrvReg);
        if (ctx.result != 0) {
          mem_detach(file);
          ctx.fcb = nullptr;
          proceed = false;
        }
      }
    }
  }

  if (proceed) {
    TraceFile* trace = ctx.fcb ? static_cast<TraceFile*>(ctx.fcb->trace) : nullptr;
    // 9. Trace timing only while logging.
    if (trace && trace->Logging()) token = trace->StartTiming(nullptr);

    // 10. The key of a key operation, checked to be one of this file's.
    if (traits & kFrameKey) {
      ctx.key_decl = args ? reinterpret_cast<FileKey*>(args[0]) : nullptr;
      if (mem_key_belongs(ctx.fcb, ctx.key_decl)) {
        ctx.key = ctx.key_decl->kcb;
      } else {
        ctx.result = ERR_STRUCTURE;
        proceed = false;
      }
    }
  }

  if (proceed) {
    if (ctx.fcb) {
      // 12. Re-synchronisation from a restored position.
      if ((traits & kFrameResync) && ctx.fcb->restored_pos) {
        ctx.result = Resynchronise(ctx);
        if (ctx.result != 0) proceed = false;
      }
      // 13. Content lock, host check, name refresh.
      if (proceed) {
        content.Enter(ctx.fcb);
        ctx.result = drv_check_state(ctx.fcb, ctx.key, op, ctx.first.ptr, ctx.first.len);
        if (ctx.result != 0) {
          proceed = false;
        } else if ((traits & kFrameRefreshNames) && !(ctx.fcb->state & STATE_OPEN) &&
                   ctx.fcb->file) {
          RefreshNames(ctx.fcb);
        }
      }
    }
    // 14. The handler.
    if (proceed) {
      mem_handler(op)(ctx);
    }
  }

  // 15. Exit.
  Drv_FCB* fcb = ctx.fcb;
  // The bookkeeping that reads the content's indexes runs while the
  // content is still locked, and only while the file is bound to it.
  if (fcb && content.held() && fcb->content) {
    if (ctx.result == ERR_DUPLICATE_KEY && !fcb->duplicate_key && kMemHooks.is_duplicate)
      FindDuplicateKey(ctx);
    if ((fcb->behaviour & BEHAVE_RECORD_LAST) && (op == OP_NEXT || op == OP_PREVIOUS) &&
        kMemHooks.position) {
      SavePosition(ctx);
    }
  }
  // 15.1 Trace line.
  TraceFile* trace = fcb ? static_cast<TraceFile*>(fcb->trace) : nullptr;
  if (trace && trace->Logging() && !(file->flags2 & FILE_FLAG2_NOTRACE)) {
    if (token == 0) token = trace->StartTiming(nullptr);
    trace->WriteOp(fcb, ctx.key, op, ctx.result, token);
  }
  // 15.2 A failed NAME answers the FileObject's name.
  if (op == OP_NAME && ctx.result != 0) {
    const char* p;
    int32_t n;
    mem_file_name_text(file, &p, &n);
    ctx.SetString(p, n);
  }
  // 15.3-15.4 Leave the content, release the strings.
  content.Leave();
  strings.Release();
  if (debt->owed < 0) {
    DropOneString();
    debt->owed = 0;
  }
  // 15.5 The host records the outcome.
  if (fcb) drv_update_state(fcb, ctx.key, op, ctx.result, ctx.attached_now);
  // 15.6 String result.
  if (traits & kFrameStringResult) {
    if ((fcb || op == OP_NAME) && ctx.str && ctx.str_len > 0) {
      Orv$PushString(ctx.str, ctx.str_len);
      Orv$StackHeap();
    } else {
      Orv$PushNull();
    }
    debt->pushed = true;
  }
  if (debt->owed > 0) {
    Orv$PushNull();
    debt->owed = 0;
  }
  // 15.7 Bookkeeping.
  if (fcb) {
    fcb->last_error = ctx.result == ERR_REPORTED ? 0 : ctx.result;
    const uint32_t behaviour = fcb->behaviour;
    if (ctx.result == 0 && (behaviour & BEHAVE_CLEAR_ERROR)) Orv$clearerror();
    // A failed CREATE leaves the file to be closed before its next
    // operation; the file is open already when CREATE answers 52.
    if (op == OP_CREATE && ctx.result != 0 && ctx.result != ERR_FILE_IS_OPEN) fcb->close_first = 1;
    if (behaviour & BEHAVE_RECORD_LAST) {
      fcb->last_op = op;
      fcb->last_result = ctx.result;
    }
    if (behaviour & BEHAVE_POSITIONING) {
      fcb->last_positioning_op = op;
    } else if (behaviour & BEHAVE_CLEAR_POSOP) {
      fcb->last_positioning_op = 0;
    }
    if (behaviour & BEHAVE_RELEASE_RESTORED) {
      free(fcb->restored_pos);
      fcb->restored_pos = nullptr;
      fcb->restored_pos_len = 0;
    }
    if (op == OP_DETACH) {
      {
        AttachGuard guard(file);
        mem_detach(file);
      }
      Orv$deactivate_drv(file);
    }
  }
  if (ctx.result == 0) return ctx.value;
  if (ctx.result != ERR_REPORTED) {
    Orv$seterror(ctx.result);
    Orv$SetErrorFile(file);
  }
  if (op == OP_UNNAMED_2 || op == OP_UNNAMED_14) ctx.value = 1;
  return ctx.value;
}
