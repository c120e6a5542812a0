// Global memory blocks on Windows: the system's moveable blocks
// (GlobalAlloc), whose HGLOBALs are the handles. A handle is checked
// against the ones this runtime issued before any system call sees it, so
// a value a program passes is never used blind.
//
// The system discards a moveable block of 0 bytes (it then has no
// address), so a block asked for with 0 bytes holds one; the size asked
// for is kept beside the handle and is what Orv$GlobalSize answers. Unlike
// the stand-in of gmem_posix.cc, a freed handle may be issued again by the
// system for a later block.
#include <windows.h>
// windows.h first: host/gmem.h then keeps the system's flag names.
#include <cstring>
#include <new>
#include <unordered_map>

#include "host/gmem.h"
#include "host/mutex.h"

namespace {

struct Table {
  Mutex gmem_table_mu;
  std::unordered_map<HGLOBAL, size_t> sizes GUARDED_BY(gmem_table_mu);
};

Table& table() {
  // Made at first use and never destroyed, so that blocks freed by other
  // static destructors at process exit still find it.
  static Table* t = new Table;
  return *t;
}

HGLOBAL Handle(OrvGlobal h) {
  return reinterpret_cast<HGLOBAL>(h);
}

size_t* Find(Table& t, OrvGlobal h) REQUIRES(t.gmem_table_mu) {
  if (h == 0) return nullptr;
  auto it = t.sizes.find(Handle(h));
  return it == t.sizes.end() ? nullptr : &it->second;
}

UINT LockCount(HGLOBAL h) {
  return GlobalFlags(h) & GMEM_LOCKCOUNT;
}

}  // namespace

extern "C" OrvGlobal Orv$GlobalAlloc(uint32_t /*flags*/, size_t bytes) {
  // Every block is moveable and zero-filled, whatever the flags.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes == 0 ? 1 : bytes);
  if (h == nullptr) return 0;
  Table& t = table();
  MutexLock lock(&t.gmem_table_mu);
  try {
    t.sizes[h] = bytes;
  } catch (const std::bad_alloc&) {
    GlobalFree(h);  // no room in the table: no block, as for no bytes
    return 0;
  }
  return reinterpret_cast<OrvGlobal>(h);
}

extern "C" OrvGlobal Orv$GlobalReAlloc(OrvGlobal h, size_t bytes, uint32_t /*flags*/) {
  Table& t = table();
  MutexLock lock(&t.gmem_table_mu);
  size_t* size = Find(t, h);
  if (size == nullptr) return 0;
  HGLOBAL old = Handle(h);
  // A locked block may only change in place: the address its lock gave
  // stays good.
  UINT how = LockCount(old) != 0 ? 0 : GMEM_MOVEABLE;
  HGLOBAL n = GlobalReAlloc(old, bytes == 0 ? 1 : bytes, how);
  if (n == nullptr) return 0;  // the block keeps its old size and bytes
  if (n != old) {
    // A moveable block keeps its handle; should the system hand out a new
    // one, the table follows it.
    try {
      t.sizes[n] = *size;
    } catch (const std::bad_alloc&) {
      GlobalFree(n);
      t.sizes.erase(old);
      return 0;
    }
    t.sizes.erase(old);
    size = &t.sizes[n];
  }
  if (bytes > *size) {
    // Growth is zero, also over bytes the block held before a shrink.
    if (void* p = GlobalLock(n)) {
      std::memset(static_cast<uint8_t*>(p) + *size, 0, bytes - *size);
      GlobalUnlock(n);
    }
  }
  *size = bytes;
  return reinterpret_cast<OrvGlobal>(n);
}

extern "C" void* Orv$GlobalLock(OrvGlobal h) {
  Table& t = table();
  MutexLock lock(&t.gmem_table_mu);
  if (Find(t, h) == nullptr) return nullptr;
  return GlobalLock(Handle(h));
}

extern "C" int32_t Orv$GlobalUnlock(OrvGlobal h) {
  Table& t = table();
  MutexLock lock(&t.gmem_table_mu);
  if (Find(t, h) == nullptr) return 0;
  if (LockCount(Handle(h)) == 0) return 0;
  GlobalUnlock(Handle(h));
  return static_cast<int32_t>(LockCount(Handle(h)));
}

extern "C" OrvGlobal Orv$GlobalFree(OrvGlobal h) {
  Table& t = table();
  {
    MutexLock lock(&t.gmem_table_mu);
    if (Find(t, h) == nullptr) return h;
    t.sizes.erase(Handle(h));
  }
  // Locked or not: the locks go with the block.
  while (LockCount(Handle(h)) != 0) GlobalUnlock(Handle(h));
  GlobalFree(Handle(h));
  return 0;
}

extern "C" size_t Orv$GlobalSize(OrvGlobal h) {
  Table& t = table();
  MutexLock lock(&t.gmem_table_mu);
  size_t* size = Find(t, h);
  return size == nullptr ? 0 : *size;
}

extern "C" bool Orv$GlobalValid(OrvGlobal h) {
  Table& t = table();
  MutexLock lock(&t.gmem_table_mu);
  return Find(t, h) != nullptr;
}
