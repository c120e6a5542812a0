// Small per-thread numbers of the runtime (POSIX systems).

#include <atomic>

#include "host/threads.h"

namespace {
std::atomic<intptr_t> g_next_thread{1};
thread_local intptr_t tls_thread_number = 0;
}  // namespace

intptr_t Orv$THREAD() {
  // Numbers are handed out on first use and never reused, so a number names
  // one thread for the life of the process.
  if (tls_thread_number == 0) {
    tls_thread_number = g_next_thread.fetch_add(1, std::memory_order_relaxed);
  }
  return tls_thread_number;
}
