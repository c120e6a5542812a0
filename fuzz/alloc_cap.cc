#include "fuzz/alloc_cap.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace fuzz {
namespace {

std::atomic<uint64_t> g_refused{0};

void* Allocate(size_t n) {
  if (n > kAllocationCap) {
    g_refused.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) g_refused.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void* AllocateAligned(size_t n, std::align_val_t align) {
  if (n > kAllocationCap) {
    g_refused.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  size_t a = static_cast<size_t>(align);
  if (a < sizeof(void*)) a = sizeof(void*);
  void* p = nullptr;
#ifdef _WIN32
  // Windows' C library has no posix_memalign; its aligned blocks are freed
  // by _aligned_free (FreeAligned).
  p = _aligned_malloc(n == 0 ? 1 : n, a);
  if (p == nullptr) {
#else
  if (posix_memalign(&p, a, n == 0 ? 1 : n) != 0) {
#endif
    g_refused.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  return p;
}

}  // namespace

void FreeAligned(void* p) {
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
}

uint64_t RefusedAllocations() {
  return g_refused.load(std::memory_order_relaxed);
}

}  // namespace fuzz

void* operator new(size_t n) {
  void* p = fuzz::Allocate(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n) {
  void* p = fuzz::Allocate(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  return fuzz::Allocate(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  return fuzz::Allocate(n);
}
void* operator new(size_t n, std::align_val_t a) {
  void* p = fuzz::AllocateAligned(n, a);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n, std::align_val_t a) {
  void* p = fuzz::AllocateAligned(n, a);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return fuzz::AllocateAligned(n, a);
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return fuzz::AllocateAligned(n, a);
}

void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  fuzz::FreeAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  fuzz::FreeAligned(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  fuzz::FreeAligned(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  fuzz::FreeAligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  fuzz::FreeAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  fuzz::FreeAligned(p);
}
