// The stripes of the file lock.
#include "driver/base/file_lock.h"

namespace {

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

FileLock& mem_file_lock(const FileObject* file) {
  return g_stripes[StripeOf(file)].lock;
}
