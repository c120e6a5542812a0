// The stripes of the file lock.
#include "driver/base/file_lock.h"

#include <pthread.h>

#include "host/dcheck.h"

namespace {

uintptr_t ThisThread() {
  return static_cast<uintptr_t>(pthread_self());
}

// A stripe per cache line, so that threads on files of different stripes
// do not contend for one line.
struct alignas(64) Stripe {
  FileLock lock;
};

constexpr unsigned kStripeBits = 8;
constexpr unsigned kStripes = 1u << kStripeBits;

// Never destroyed: a statement on another thread may still run while the
// process ends.
constinit Stripe g_stripes[kStripes];

unsigned StripeOf(const FileObject* file) {
  // Fibonacci hashing of the address: FileObjects lie close together, and
  // the multiplication spreads neighbouring addresses over all stripes.
  const uint64_t a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(file));
  return static_cast<unsigned>((a * 0x9E3779B97F4A7C15ull) >> (64 - kStripeBits));
}

}  // namespace

// The analysis cannot follow a recursive lock built on a plain mutex: a
// nested Enter holds the capability without locking mu_ again.
void FileLock::Enter() NO_THREAD_SAFETY_ANALYSIS {
  const uintptr_t me = ThisThread();
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++depth_;
    return;
  }
  mu_.Lock();
  owner_.store(me, std::memory_order_relaxed);
  depth_ = 1;
}

void FileLock::Leave() NO_THREAD_SAFETY_ANALYSIS {
  DCHECK_MSG(HeldByThisThread(), "the file lock is held by this thread");
  if (--depth_ != 0) return;
  owner_.store(0, std::memory_order_relaxed);
  mu_.Unlock();
}

bool FileLock::HeldByThisThread() const {
  return owner_.load(std::memory_order_relaxed) == ThisThread();
}

FileLock& mem_file_lock(const FileObject* file) {
  return g_stripes[StripeOf(file)].lock;
}
