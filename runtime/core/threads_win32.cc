// Small per-thread numbers of the runtime (Windows).
//
// The number is kept in a slot of the system's thread-local storage, not in
// a C++ thread-local, which the C runtime releases as the thread ends: the
// instances of a thread are found by its number until the very end
// (modules_win32.cc).
#include <windows.h>

#include <atomic>

#include "host/threads.h"

namespace {

std::atomic<intptr_t> g_next_thread{1};

DWORD Slot() {
  static const DWORD slot = TlsAlloc();
  return slot;
}

}  // namespace

intptr_t Orv$THREAD() {
  // Numbers are handed out on first use and never reused, so a number names
  // one thread for the life of the process.
  DWORD slot = Slot();
  if (slot == TLS_OUT_OF_INDEXES) return 0;
  intptr_t n = reinterpret_cast<intptr_t>(TlsGetValue(slot));
  if (n == 0) {
    n = g_next_thread.fetch_add(1, std::memory_order_relaxed);
    TlsSetValue(slot, reinterpret_cast<void*>(n));
  }
  return n;
}
