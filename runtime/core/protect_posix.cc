// Protected run on POSIX systems: faults inside a frame become OrvFault
// exceptions.
//
// Design:
//   - Each thread keeps a stack of its active frames (tls_top, a linked list
//     of nodes that live on ProtectedRun's own stack).
//   - One process-wide handler for SIGSEGV, SIGBUS, SIGFPE and SIGILL,
//     installed with SA_SIGINFO | SA_ONSTACK | SA_NODEFER on the first
//     ProtectedRun. The dispositions found before are kept.
//   - Each thread that runs a frame gets on its first frame its fault state
//     (the buffer the handler records a call stack into) and an alternate
//     signal stack (so a fault caused by an exhausted stack can still be
//     handled); a thread-specific destructor releases both at thread end.
//   - Inside a frame the handler records the fault (signal, address and the
//     raw call stack), unblocks the signal and throws OrvFault. Everything
//     is compiled with -fnon-call-exceptions, so the exception unwinds from
//     the faulting instruction through the destructors up to ProtectedRun.
//   - Outside any frame the handler puts the earlier disposition back and
//     returns: the instruction faults again and behaves as without the
//     runtime. The next ProtectedRun installs the handler again.

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/errors.h"
#include "host/mutex.h"
#include "host/protect.h"
#include "host/result_codes.h"
#include "runtime/core/protect.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kMaxFrames = 64;
constexpr size_t kAltStackBytes = 256 * 1024;

// The code of a C++ exception that left a frame's body.
constexpr int32_t kUnhandledException = 0;

struct FrameNode {
  CPPEH* frame;
  FrameNode* prev;
};

// The raw call stack of the thread's last fault, taken in the handler.
// Turned into text only outside the handler (Fault$GetCallStack), since
// making symbol text allocates.
struct CapturedStack {
  void* frames[kMaxFrames];
  int count;
};

// What a thread keeps for its faults: made by its first protected run,
// because the handler itself must not allocate; freed at thread end.
struct ThreadFaultState {
  void* altstack;  // the alternate signal stack made for the thread, or null
  CapturedStack stack;
};

// Every statement's protected frame uses these: initial-exec, as the
// error state (errors.cc), and a few bytes only, so that the runtime still
// loads with dlopen; the larger fault state is reached through a pointer.
__attribute__((tls_model("initial-exec"))) thread_local FrameNode* tls_top = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local bool tls_in_handler = false;
__attribute__((tls_model("initial-exec"))) thread_local ThreadFaultState* tls_fault = nullptr;

Mutex g_install_mu;
// Written under g_install_mu; read lock-free by the fault handler.
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])] GUARDED_BY(g_install_mu);
std::atomic<bool> g_installed{false};

pthread_key_t g_fault_key;
pthread_once_t g_fault_once = PTHREAD_ONCE_INIT;
bool g_fault_key_made = false;

int SignalIndex(int sig) {
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
    if (kSignals[i] == sig) return static_cast<int>(i);
  }
  return -1;
}

void* FaultPc(void* uc) {
  if (uc == nullptr) return nullptr;
  ucontext_t* u = static_cast<ucontext_t*>(uc);
#if defined(__x86_64__)
  return reinterpret_cast<void*>(u->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return reinterpret_cast<void*>(u->uc_mcontext.gregs[REG_EIP]);
#else
  (void)u;
  return nullptr;
#endif
}

void Capture(CapturedStack* out, void* pc) {
  void* raw[kMaxFrames];
  int n = backtrace(raw, kMaxFrames);
  // Frames before the faulting instruction are this handler and the signal
  // trampoline: start at the faulting pc when the unwinder found it.
  int start = -1;
  for (int i = 0; i < n && pc != nullptr; ++i) {
    if (raw[i] == pc) {
      start = i;
      break;
    }
  }
  int count = 0;
  if (start < 0) {
    if (pc != nullptr) out->frames[count++] = pc;
    start = n > 2 ? 2 : n;
  }
  for (int i = start; i < n && count < kMaxFrames; ++i) out->frames[count++] = raw[i];
  out->count = count;
}

// Not analysed: a signal handler cannot take g_install_mu; it reads the
// saved records without it.
void RestorePrevious(int sig) NO_THREAD_SAFETY_ANALYSIS {
  int i = SignalIndex(sig);
  if (i < 0) return;
  // Async-signal-safe: sigaction only; the saved records are not changed
  // while any handler of ours is installed.
  sigaction(sig, &g_previous[i], nullptr);
  g_installed.store(false, std::memory_order_release);
}

void OnFault(int sig, siginfo_t* info, void* uc) {
  if (tls_top == nullptr || tls_in_handler) {
    // Not ours: behave as without the runtime. A hardware fault repeats on
    // return and meets the earlier disposition; a sent signal is raised again.
    RestorePrevious(sig);
    if (info == nullptr || info->si_code <= 0) raise(sig);
    return;
  }
  tls_in_handler = true;
  // Without its fault state (no memory at the thread's first frame) the
  // fault is reported without a call stack.
  CapturedStack* stack = tls_fault != nullptr ? &tls_fault->stack : nullptr;
  if (stack != nullptr) Capture(stack, FaultPc(uc));
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  OrvFault fault;
  fault.info.code = sig;
  fault.info.address = info != nullptr ? info->si_addr : nullptr;
  fault.info.context = stack;
  // From here on a fault is a new one: the body may catch this exception
  // itself and go on running inside the frame.
  tls_in_handler = false;
  throw fault;
}

void InstallHandlers(bool force) {
  MutexLock lock(&g_install_mu);
  if (!force && g_installed.load(std::memory_order_acquire)) return;
  // backtrace loads its unwinder on first use; do that here, not in the
  // handler.
  void* warm[2];
  backtrace(warm, 2);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = OnFault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
    struct sigaction old;
    if (sigaction(kSignals[i], &sa, &old) == 0 && old.sa_sigaction != OnFault) {
      g_previous[i] = old;
    }
  }
  g_installed.store(true, std::memory_order_release);
}

void ReleaseAltStack(void* mem) {
  stack_t cur;
  if (sigaltstack(nullptr, &cur) == 0 && cur.ss_sp == mem) {
    stack_t off;
    std::memset(&off, 0, sizeof(off));
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
  munmap(mem, kAltStackBytes);
}

// Thread-specific data destructor: runs at thread end.
void ReleaseFaultState(void* p) {
  auto* state = static_cast<ThreadFaultState*>(p);
  if (state->altstack != nullptr) ReleaseAltStack(state->altstack);
  if (tls_fault == state) tls_fault = nullptr;
  std::free(state);
}

void MakeFaultKey() {
  g_fault_key_made = pthread_key_create(&g_fault_key, ReleaseFaultState) == 0;
}

// An alternate signal stack for the thread (so that a fault caused by an
// exhausted stack can still be handled), or null.
void* MakeAltStack() {
  stack_t cur;
  if (sigaltstack(nullptr, &cur) == 0 && !(cur.ss_flags & SS_DISABLE) &&
      cur.ss_size >= kAltStackBytes / 2) {
    return nullptr;  // the thread has a large enough one of its own (kept as is)
  }
  void* mem =
      mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return nullptr;
  stack_t st;
  std::memset(&st, 0, sizeof(st));
  st.ss_sp = mem;
  st.ss_size = kAltStackBytes;
  if (sigaltstack(&st, nullptr) != 0) {
    munmap(mem, kAltStackBytes);
    return nullptr;
  }
  return mem;
}

// The thread's fault state and alternate stack, on its first frame. Without
// memory for it the next frame tries again.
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
  state->altstack = MakeAltStack();
  tls_fault = state;
}

// Pops the node on every way out of ProtectedRun.
struct FrameScope {
  FrameNode node;
  explicit FrameScope(CPPEH* frame) : node{frame, tls_top} { tls_top = &node; }
  ~FrameScope() { tls_top = node.prev; }
};

}  // namespace

void orv_core::ReinstallFaultHandlers() {
  InstallHandlers(true);
}

int32_t ProtectedRun(CPPEH* frame) {
  if (frame == nullptr) return 0;
  if (!g_installed.load(std::memory_order_acquire)) InstallHandlers(false);
  EnsureFaultState();
  OrvFaultInfo info{kUnhandledException, nullptr, nullptr};
  const bool outer = tls_top != nullptr;
  if (!orv_core::RunFrameBody<FrameScope>(frame, &info)) return 0;
  return orv_core::FinishFaultedFrame(frame, info, outer);
}

int32_t Fault$GetExceptionString(int32_t code, const char** text) {
  const char* t = nullptr;
  switch (code) {
    case kUnhandledException:
      t = "Unhandled exception";
      break;
    case SIGSEGV:
      t = "Access Violation";
      break;
    case SIGBUS:
      t = "Bus Error (misaligned or unmapped memory access)";
      break;
    case SIGFPE:
      t = "Arithmetic Fault (division by zero or overflow)";
      break;
    case SIGILL:
      t = "Illegal Instruction";
      break;
    default:
      break;
  }
  if (text != nullptr) *text = t != nullptr ? t : "Unknown fault";
  return t != nullptr ? 0 : 1;
}

void Fault$GetCallStack(DynStr* out, const OrvFaultInfo* fault) {
  if (out == nullptr || fault == nullptr || fault->context == nullptr) return;
  const CapturedStack* st = static_cast<const CapturedStack*>(fault->context);
  if (st->count <= 0) return;
  char** names = backtrace_symbols(const_cast<void* const*>(st->frames), st->count);
  for (int i = 0; i < st->count; ++i) {
    if (names != nullptr) {
      out->Append(names[i]);
    } else {
      char line[32];
      std::snprintf(line, sizeof(line), "%p", st->frames[i]);
      out->Append(line);
    }
    out->Append("\n", 1);
  }
  std::free(names);
}
