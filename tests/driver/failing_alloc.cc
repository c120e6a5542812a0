// Allocation failure on demand: the process's allocation functions.
#include "tests/driver/failing_alloc.h"

#include <errno.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

// AddressSanitizer and ThreadSanitizer own malloc.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MEM_FAILING_ALLOC_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MEM_FAILING_ALLOC_SANITIZER 1
#endif
#endif

#if defined(MEM_FAILING_ALLOC_SANITIZER)
// The sanitizer's account of the bytes the program holds (its allocator
// interface; declared here, as not every compiler installs the header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace failing_alloc {
namespace {

// Off while no loop runs: the allocation functions then cost one load.
std::atomic<int> g_mode{-1};
std::atomic<int64_t> g_count{0};
std::atomic<int64_t> g_fail_at{0};
std::atomic<int64_t> g_failed{0};
// Bytes held, counted by the allocation functions.
std::atomic<int64_t> g_live{0};

}  // namespace

// True when this allocation is to fail; counts it while armed.
bool ShouldFail() {
  const int mode = g_mode.load(std::memory_order_relaxed);
  if (mode < 0) return false;
  const int64_t n = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
  bool fail = false;
  if (mode == static_cast<int>(Mode::kOnce)) {
    fail = n == g_fail_at.load(std::memory_order_relaxed);
  } else if (mode == static_cast<int>(Mode::kFromOn)) {
    fail = n >= g_fail_at.load(std::memory_order_relaxed);
  }
  if (fail) g_failed.fetch_add(1, std::memory_order_relaxed);
  return fail;
}

void Arm(Mode mode, int64_t n) {
  g_mode.store(-1);
  g_count = 0;
  g_failed = 0;
  g_fail_at = n;
  g_mode.store(static_cast<int>(mode));
}

int64_t Disarm() {
  g_mode.store(-1);
  return g_count.load();
}

int64_t Counted() {
  return g_count.load();
}

int64_t Failed() {
  return g_failed.load();
}

size_t LiveBytes() {
#if defined(MEM_FAILING_ALLOC_SANITIZER)
  return __sanitizer_get_current_allocated_bytes();
#else
  return static_cast<size_t>(g_live.load());
#endif
}

// The allocation functions keep the account: usable sizes, so that a
// block counts the same at its allocation and at its release.
void Held(void* p) {
  if (p != nullptr)
    g_live.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}
void Released(void* p) {
  if (p != nullptr)
    g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

#if defined(MEM_FAILING_ALLOC_SANITIZER)
bool FailsMalloc() {
  return false;
}
#else
bool FailsMalloc() {
  return true;
}
#endif

}  // namespace failing_alloc

#if defined(MEM_FAILING_ALLOC_SANITIZER)

// The sanitizer keeps malloc: operator new is failed here and allocates
// through malloc, and every delete frees through free, so the pairs match.
namespace {

void* NewBytes(std::size_t n, std::size_t align, bool nothrow) {
  void* p = nullptr;
  if (!failing_alloc::ShouldFail()) {
    if (n == 0) n = 1;
    if (align <= alignof(std::max_align_t)) {
      p = std::malloc(n);
    } else if (posix_memalign(&p, align, n) != 0) {
      p = nullptr;
    }
  }
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t n) {
  return NewBytes(n, kPlain, false);
}
void* operator new[](std::size_t n) {
  return NewBytes(n, kPlain, false);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return NewBytes(n, kPlain, true);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return NewBytes(n, kPlain, true);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return NewBytes(n, static_cast<std::size_t>(a), false);
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return NewBytes(n, static_cast<std::size_t>(a), false);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return NewBytes(n, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return NewBytes(n, static_cast<std::size_t>(a), true);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}

#else

// glibc lets a program replace its allocator; these pass every call on to
// glibc's own, so operator new (which allocates through malloc), strdup
// and the host's allocations all meet the failure.
extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t count, size_t n);
void* __libc_realloc(void* p, size_t n);
void __libc_free(void* p);
void* __libc_memalign(size_t align, size_t n);

void* malloc(size_t n) {
  if (failing_alloc::ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = __libc_malloc(n);
  failing_alloc::Held(p);
  return p;
}

void free(void* p) {
  failing_alloc::Released(p);
  __libc_free(p);
}

void* calloc(size_t count, size_t n) {
  if (failing_alloc::ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = __libc_calloc(count, n);
  failing_alloc::Held(p);
  return p;
}

void* realloc(void* p, size_t n) {
  // A shrink to nothing frees; it cannot fail.
  if ((p == nullptr || n != 0) && failing_alloc::ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  const int64_t before = p != nullptr ? static_cast<int64_t>(malloc_usable_size(p)) : 0;
  void* q = __libc_realloc(p, n);
  if (q != nullptr || n == 0) {
    failing_alloc::g_live.fetch_sub(before, std::memory_order_relaxed);
    failing_alloc::Held(q);
  }
  return q;
}

void* memalign(size_t align, size_t n) {
  if (failing_alloc::ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = __libc_memalign(align, n);
  failing_alloc::Held(p);
  return p;
}

int posix_memalign(void** out, size_t align, size_t n) {
  if (align == 0 || (align & (align - 1)) != 0 || align % sizeof(void*) != 0) return EINVAL;
  if (failing_alloc::ShouldFail()) return ENOMEM;
  void* p = __libc_memalign(align, n);
  if (p == nullptr) return ENOMEM;
  failing_alloc::Held(p);
  *out = p;
  return 0;
}

void* aligned_alloc(size_t align, size_t n) {
  return memalign(align, n);
}

void* valloc(size_t n) {
  return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), n);
}

void* pvalloc(size_t n) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return memalign(page, (n + page - 1) / page * page);
}
}  // extern "C"

#endif
