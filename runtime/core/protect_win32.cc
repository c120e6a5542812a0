// Protected run on Windows: structured exceptions inside a frame become
// OrvFault exceptions.
//
// Design:
//   - ProtectedRun links a structured-exception registration of its own
//     (a record on its stack at fs:[0]) around the body, and keeps the
//     thread's stack of active frames (tls_top) as the POSIX build does.
//     The system asks the innermost registration first, so a __try of the
//     system or of the C library inside the body sees its own faults first,
//     and a fault outside any frame never meets this runtime.
//   - The handler takes the hardware faults (access violation, division by
//     zero, illegal instruction, stack overflow, ...) that reach it from
//     code the unwinder can unwind. It copies the exception record and the
//     context into the thread's fault state, so that the EXCEPTION_POINTERS
//     stay valid after the stack unwinds, and lets the thread continue in
//     FaultTrampoline, which throws OrvFault.
//   - FaultTrampoline's unwind table describes the faulting frame from the
//     saved registers, as the kernel's signal frame does on Linux: the C++
//     unwinder goes on from the faulting instruction (everything is built
//     with -fnon-call-exceptions) through the destructors and guards up to
//     ProtectedRun. One unwinder serves every module (runtime/CMakeLists.txt).
//   - The trampoline runs just below the faulting stack pointer, or, after a
//     stack overflow, on a stack of the thread's fault state; the thread's
//     guard page is put back once ProtectedRun has caught the fault.
//   - Code without unwind tables of its own that the unwinder knows (a
//     system library) is given its tables (.eh_frame) when it has any, as
//     Wine's libraries do; a fault in code that has none is passed on and
//     behaves as without the runtime, as does every exception that is not a
//     hardware fault (C++ exceptions of other compilers, debugger events).
#if !defined(_WIN32) || !defined(__i386__)
#error "the structured-exception frame of this file is the 32-bit x86 one"
#endif

#include <windows.h>
// windows.h first: the host headers then keep the system's names.
#include <malloc.h>
#include <pthread.h>
#include <unwind.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/errors.h"
#include "host/mutex.h"
#include "host/protect.h"
#include "host/result_codes.h"
#include "runtime/core/protect.h"

// The unwinder's own calls (libgcc; OrvRUN.dll links it and lends it to the
// other modules).
extern "C" const void* _Unwind_Find_FDE(void* pc, void* bases);
extern "C" void __register_frame_info(const void* begin, void* object);

namespace {

constexpr int kMaxFrames = 64;
// The stack the trampoline runs on after a stack overflow.
constexpr size_t kOverflowStackBytes = 64 * 1024;
// Room left below the faulting stack pointer before the trampoline's frame.
constexpr uintptr_t kBelowFault = 64;

// The code of a C++ exception that left a frame's body.
constexpr int32_t kUnhandledException = 0;

// The structured-exception registration that ProtectedRun links in.
struct Registration {
  Registration* next;
  void* handler;
};

struct FrameNode {
  CPPEH* frame;
  FrameNode* prev;
  Registration* registration;  // the frame's own, at fs:[0] while it runs
};

// The faulting frame's registers in the order of their DWARF numbers; the
// trampoline's unwind table reads them at these offsets from ebx.
struct FaultRegs {
  uint32_t eax, ecx, edx, ebx, esp, ebp, esi, edi, eip;
};
static_assert(offsetof(FaultRegs, esp) == 16 && offsetof(FaultRegs, eip) == 32,
              "FaultTrampoline's table reads these offsets");

// What OrvFaultInfo::context points at: the fault's EXCEPTION_POINTERS
// first, then the copies they point to and the call stack.
struct FaultRecord {
  EXCEPTION_POINTERS pointers;
  EXCEPTION_RECORD record;
  CONTEXT context;
  void* frames[kMaxFrames];  // from the faulting instruction on
  int count;
};

// What a thread keeps for its faults: made by its first protected run,
// because the handler should not allocate; freed at thread end.
struct ThreadFaultState {
  FaultRecord fault;
  FaultRegs regs;   // the faulting frame, read by FaultTrampoline's table
  bool overflowed;  // the last fault was a stack overflow
  char* stack;      // kOverflowStackBytes for the trampoline, or null
};

// Every statement's protected frame reads these.
thread_local FrameNode* tls_top = nullptr;
thread_local bool tls_in_handler = false;
thread_local ThreadFaultState* tls_fault = nullptr;

pthread_key_t g_fault_key;
pthread_once_t g_fault_once = PTHREAD_ONCE_INIT;
bool g_fault_key_made = false;

Registration* CurrentRegistration() {
  Registration* r;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(r));
  return r;
}

void SetCurrentRegistration(Registration* r) {
  __asm__ volatile("movl %0, %%fs:0" : : "r"(r) : "memory");
}

bool IsHardwareFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
      return true;
    default:
      return false;
  }
}

// ---- Unwind tables of modules that did not register their own ------------

Mutex g_tables_mu;
// Modules whose .eh_frame this file registered (kept loaded from then on).
HMODULE g_registered[64] GUARDED_BY(g_tables_mu);
int g_registered_count GUARDED_BY(g_tables_mu) = 0;

bool HasUnwindTable(uintptr_t pc) {
  void* bases[3];
  return _Unwind_Find_FDE(reinterpret_cast<void*>(pc), bases) != nullptr;
}

// The start of a module's .eh_frame section, or null. Its name is longer
// than a section header holds, so the image keeps only "/n" (an offset into
// a string table that is not loaded): the section is the loaded, readable,
// non-executable data section with such a name that begins with a CIE.
const void* FindEhFrame(HMODULE module) {
  auto* base = reinterpret_cast<const uint8_t*>(module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
  const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s) {
    bool long_name = s->Name[0] == '/';
    bool eh_name = std::memcmp(s->Name, ".eh_fram", 8) == 0;
    DWORD c = s->Characteristics;
    if (!(long_name || eh_name) || (c & IMAGE_SCN_MEM_DISCARDABLE) || (c & IMAGE_SCN_MEM_EXECUTE) ||
        !(c & IMAGE_SCN_MEM_READ) || s->Misc.VirtualSize < 16) {
      continue;
    }
    const uint8_t* p = base + s->VirtualAddress;
    uint32_t length, id;
    std::memcpy(&length, p, 4);
    std::memcpy(&id, p + 4, 4);
    if (length >= 8 && length != 0xffffffffu && length < s->Misc.VirtualSize && id == 0 &&
        (p[8] == 1 || p[8] == 3)) {
      return p;
    }
  }
  return nullptr;
}

// Gives the unwinder the tables of the module that holds pc, when it has
// tables and they are not registered yet. The module stays loaded.
void RegisterTablesOf(uintptr_t pc) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(pc), &module)) {
    return;
  }
  MutexLock lock(&g_tables_mu);
  for (int i = 0; i < g_registered_count; ++i) {
    if (g_registered[i] == module) return;
  }
  if (g_registered_count == sizeof(g_registered) / sizeof(g_registered[0])) return;
  const void* table = FindEhFrame(module);
  if (table == nullptr) return;
  // The unwinder's record of a registered table: a few words it fills.
  void* object = std::calloc(1, 64);
  HMODULE pinned = nullptr;
  if (object == nullptr ||
      !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          reinterpret_cast<LPCSTR>(pc), &pinned)) {
    std::free(object);
    return;
  }
  __register_frame_info(table, object);
  g_registered[g_registered_count++] = module;
}

bool Unwindable(uintptr_t pc) {
  if (HasUnwindTable(pc)) return true;
  RegisterTablesOf(pc);
  return HasUnwindTable(pc);
}

// ---- The fault path ---------------------------------------------------------

_Unwind_Reason_Code RecordFrame(struct _Unwind_Context* context, void* arg) {
  auto* record = static_cast<FaultRecord*>(arg);
  if (record->count >= kMaxFrames) return _URC_END_OF_STACK;
  record->frames[record->count++] = reinterpret_cast<void*>(_Unwind_GetIP(context));
  return _URC_NO_REASON;
}

}  // namespace

// Called by FaultTrampoline, which looks to the unwinder like a frame
// called from the faulting instruction: records the call stack and throws.
extern "C" [[noreturn]] __attribute__((used, noinline)) void orv_fault_raise() {
  ThreadFaultState* state = tls_fault;
  const EXCEPTION_RECORD& rec = state->fault.record;
  // The frames from the faulting instruction on: the two first are this
  // function and the trampoline.
  FaultRecord* record = &state->fault;
  record->count = 0;
  _Unwind_Backtrace(RecordFrame, record);
  int skip = record->count >= 2 ? 2 : record->count;
  std::memmove(record->frames, record->frames + skip, sizeof(void*) * (record->count - skip));
  record->count -= skip;
  OrvFault fault;
  fault.info.code = static_cast<int32_t>(rec.ExceptionCode);
  // The data address of an access violation, else the instruction's.
  fault.info.address =
      rec.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && rec.NumberParameters >= 2
          ? reinterpret_cast<void*>(rec.ExceptionInformation[1])
          : rec.ExceptionAddress;
  fault.info.context = &state->fault;
  // Registrations that code between the frame and the fault made lie on
  // the stack that now unwinds: the frame's own is the innermost again.
  SetCurrentRegistration(tls_top->registration);
  // From here on a fault is a new one: the body may catch this exception
  // itself and go on running inside the frame.
  tls_in_handler = false;
  throw fault;
}

// The frame the handler sends the thread to, with ebx pointing at the
// faulting frame's FaultRegs. Its table restores every register of the
// faulting frame from there, and marks the frame as a signal frame: the
// unwinder takes the saved eip as the faulting instruction itself, not as
// a return address.
extern "C" void FaultTrampoline();
__asm__(
    ".text\n"
    ".globl _FaultTrampoline\n"
    ".def _FaultTrampoline; .scl 2; .type 32; .endef\n"
    "_FaultTrampoline:\n"
    ".cfi_startproc simple\n"
    ".cfi_signal_frame\n"
    // CFA = *(ebx + 16): the faulting esp (DW_CFA_def_cfa_expression,
    // DW_OP_breg3 16, DW_OP_deref).
    ".cfi_escape 0x0f, 0x03, 0x73, 0x10, 0x06\n"
    // Register n at ebx + 4n (DW_CFA_expression n, DW_OP_breg3 4n).
    ".cfi_escape 0x10, 0x00, 0x02, 0x73, 0x00\n"
    ".cfi_escape 0x10, 0x01, 0x02, 0x73, 0x04\n"
    ".cfi_escape 0x10, 0x02, 0x02, 0x73, 0x08\n"
    ".cfi_escape 0x10, 0x03, 0x02, 0x73, 0x0c\n"
    ".cfi_escape 0x10, 0x05, 0x02, 0x73, 0x14\n"
    ".cfi_escape 0x10, 0x06, 0x02, 0x73, 0x18\n"
    ".cfi_escape 0x10, 0x07, 0x02, 0x73, 0x1c\n"
    ".cfi_escape 0x10, 0x08, 0x02, 0x73, 0x20\n"
    // A signal frame's pc is looked up as is: the call below lies past the
    // first byte, inside the table's range.
    "  nop\n"
    "  call _orv_fault_raise\n"
    "  ud2\n"
    ".cfi_endproc\n");

namespace {

// The stack probe of the compiler's prologues (___chkstk_ms) has no unwind
// table. It touches the pages below the caller's stack one by one with
// "orl $0, (%ecx)", with eax and ecx pushed and the return address above
// them; a fault there (a stack overflow, as a rule) is reported from the
// caller's call instead.
bool InStackProbe(const uint8_t* pc) {
  static const uint8_t kStart[] = {0x51, 0x50, 0x3d, 0x00, 0x10, 0x00, 0x00};
  if (pc[0] != 0x83 || pc[1] != 0x09 || pc[2] != 0x00) return false;
  // The loop's probe lies 0x13 bytes into the function, the last one 0x24.
  return std::memcmp(pc - 0x13, kStart, sizeof kStart) == 0 ||
         std::memcmp(pc - 0x24, kStart, sizeof kStart) == 0;
}

EXCEPTION_DISPOSITION __cdecl OnException(EXCEPTION_RECORD* rec, void* /*registration*/,
                                          CONTEXT* ctx, void* /*dispatcher*/) {
  if ((rec->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0 ||
      (rec->ExceptionFlags & EXCEPTION_NONCONTINUABLE) != 0 || !IsHardwareFault(rec->ExceptionCode)) {
    return ExceptionContinueSearch;
  }
  ThreadFaultState* state = tls_fault;
  if (tls_top == nullptr || tls_in_handler || state == nullptr) return ExceptionContinueSearch;

  // From here until the trampoline throws, a fault is not handled here.
  tls_in_handler = true;
  FaultRegs regs = {ctx->Eax, ctx->Ecx, ctx->Edx, ctx->Ebx, ctx->Esp,
                    ctx->Ebp, ctx->Esi, ctx->Edi, ctx->Eip};
  const uint8_t* pc = reinterpret_cast<const uint8_t*>(ctx->Eip);
  if (InStackProbe(pc)) {
    const uint32_t* sp = reinterpret_cast<const uint32_t*>(ctx->Esp);
    regs.eax = sp[0];
    regs.ecx = sp[1];
    // Inside the caller's call instruction, its stack as before the call.
    regs.eip = sp[2] - 1;
    regs.esp = ctx->Esp + 12;
  }
  bool overflow = rec->ExceptionCode == EXCEPTION_STACK_OVERFLOW;
  if (!Unwindable(regs.eip) || (overflow && state->stack == nullptr)) {
    tls_in_handler = false;
    return ExceptionContinueSearch;
  }

  FaultRecord& fault = state->fault;
  fault.record = *rec;
  fault.record.ExceptionRecord = nullptr;
  fault.context = *ctx;
  fault.pointers.ExceptionRecord = &fault.record;
  fault.pointers.ContextRecord = &fault.context;
  fault.count = 0;
  state->regs = regs;
  state->overflowed = overflow;

  // The trampoline's stack: below the faulting one (whatever lies there is
  // the dispatcher's, done once this handler returns), or after an
  // overflow the thread's own.
  uintptr_t top = overflow ? reinterpret_cast<uintptr_t>(state->stack) + kOverflowStackBytes
                           : ctx->Esp - kBelowFault;
  ctx->Ebx = reinterpret_cast<DWORD>(&state->regs);
  ctx->Esp = (top & ~static_cast<uintptr_t>(15)) - 16;
  ctx->Eip = reinterpret_cast<DWORD>(&FaultTrampoline);
  return ExceptionContinueExecution;
}

// Thread-specific data destructor: runs at thread end.
void ReleaseFaultState(void* p) {
  auto* state = static_cast<ThreadFaultState*>(p);
  if (state->stack != nullptr) VirtualFree(state->stack, 0, MEM_RELEASE);
  if (tls_fault == state) tls_fault = nullptr;
  std::free(state);
}

void MakeFaultKey() {
  g_fault_key_made = pthread_key_create(&g_fault_key, ReleaseFaultState) == 0;
}

// The thread's fault state, on its first frame. Without memory for it the
// frame runs unprotected and the next frame tries again.
void EnsureFaultState() {
  if (tls_fault != nullptr) return;
  pthread_once(&g_fault_once, MakeFaultKey);
  if (!g_fault_key_made) return;
  auto* state = static_cast<ThreadFaultState*>(std::calloc(1, sizeof(ThreadFaultState)));
  if (state == nullptr) return;
  if (pthread_setspecific(g_fault_key, state) != 0) {
    std::free(state);
    return;
  }
  state->stack = static_cast<char*>(
      VirtualAlloc(nullptr, kOverflowStackBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  tls_fault = state;
}

// Links the frame's node and its registration on every way into and out of
// ProtectedRun.
struct FrameScope {
  FrameNode node;
  Registration registration;
  explicit FrameScope(CPPEH* frame) : node{frame, tls_top, &registration} {
    registration.next = CurrentRegistration();
    registration.handler = reinterpret_cast<void*>(&OnException);
    SetCurrentRegistration(&registration);
    tls_top = &node;
  }
  ~FrameScope() {
    tls_top = node.prev;
    SetCurrentRegistration(registration.next);
  }
};

// After a stack overflow the stack has no guard page left: put it back,
// now that the stack has unwound.
void RecoverFromOverflow() {
  ThreadFaultState* state = tls_fault;
  if (state == nullptr || !state->overflowed) return;
  state->overflowed = false;
  _resetstkoflw();
}

}  // namespace

void orv_core::ReinstallFaultHandlers() {
  // Nothing to do: the frames register their handler themselves.
}

int32_t ProtectedRun(CPPEH* frame) {
  if (frame == nullptr) return 0;
  EnsureFaultState();
  OrvFaultInfo info{kUnhandledException, nullptr, nullptr};
  const bool outer = tls_top != nullptr;
  if (!orv_core::RunFrameBody<FrameScope>(frame, &info)) return 0;
  RecoverFromOverflow();
  return orv_core::FinishFaultedFrame(frame, info, outer);
}

int32_t Fault$GetExceptionString(int32_t code, const char** text) {
  const char* t = nullptr;
  switch (static_cast<DWORD>(code)) {
    case kUnhandledException:
      t = "Unhandled exception";
      break;
    case EXCEPTION_ACCESS_VIOLATION:
      t = "Access Violation";
      break;
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      t = "Array Bounds Exceeded";
      break;
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      t = "Datatype Misalignment";
      break;
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
      t = "Floating-Point Fault";
      break;
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
      t = "Floating-Point Division by Zero";
      break;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      t = "Illegal Instruction";
      break;
    case EXCEPTION_IN_PAGE_ERROR:
      t = "In-Page Error (the memory could not be read in)";
      break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      t = "Integer Division by Zero";
      break;
    case EXCEPTION_INT_OVERFLOW:
      t = "Integer Overflow";
      break;
    case EXCEPTION_PRIV_INSTRUCTION:
      t = "Privileged Instruction";
      break;
    case EXCEPTION_STACK_OVERFLOW:
      t = "Stack Overflow";
      break;
    default:
      break;
  }
  if (text != nullptr) *text = t != nullptr ? t : "Unknown fault";
  return t != nullptr ? 0 : 1;
}

void Fault$GetCallStack(DynStr* out, const OrvFaultInfo* fault) {
  if (out == nullptr || fault == nullptr || fault->context == nullptr) return;
  const auto* record = static_cast<const FaultRecord*>(fault->context);
  for (int i = 0; i < record->count; ++i) {
    char line[MAX_PATH + 48];
    uintptr_t pc = reinterpret_cast<uintptr_t>(record->frames[i]);
    HMODULE module = nullptr;
    char path[MAX_PATH] = "";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(pc), &module) &&
        GetModuleFileNameA(module, path, sizeof path) != 0) {
      const char* name = path;
      for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') name = p + 1;
      }
      std::snprintf(line, sizeof line, "%s+0x%lx [0x%08lx]", name,
                    static_cast<unsigned long>(pc - reinterpret_cast<uintptr_t>(module)),
                    static_cast<unsigned long>(pc));
    } else {
      std::snprintf(line, sizeof line, "[0x%08lx]", static_cast<unsigned long>(pc));
    }
    out->Append(line);
    out->Append("\n", 1);
  }
}
