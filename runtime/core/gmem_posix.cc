// Movable memory blocks behind handle tokens: the stand-in for the system's
// global memory where there is none (Windows: gmem_win32.cc).
#include "host/gmem.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "host/mutex.h"

namespace {

struct Block {
  uint8_t* data;    // never null: at least one byte is allocated
  size_t size;      // bytes asked for
  size_t capacity;  // bytes allocated, >= size
  int32_t locks;
};

// The token table. Made once and never destroyed, so that blocks freed by
// other static destructors at process exit still find it.
struct Table {
  Mutex gmem_table_mu;
  std::unordered_map<uint32_t, Block> blocks GUARDED_BY(gmem_table_mu);
  uint32_t last_token GUARDED_BY(gmem_table_mu) = 0;
};

Table& table() {
  // Made at first use; a start-up without memory for it ends the process
  // as any failed static initialisation would.
  static Table* t = new Table;
  return *t;
}

Block* Find(Table& t, OrvGlobal h) REQUIRES(t.gmem_table_mu) {
  if (h <= 0 || static_cast<uintptr_t>(h) > UINT32_MAX) return nullptr;
  auto it = t.blocks.find(static_cast<uint32_t>(h));
  return it == t.blocks.end() ? nullptr : &it->second;
}

}  // namespace

extern "C" OrvGlobal Orv$GlobalAlloc(uint32_t flags, size_t bytes) {
  (void)flags;  // every block is movable and zero-filled
  uint8_t* data = static_cast<uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
  if (data == nullptr) return 0;
  Table& t = table();
  MutexLock lock(&t.gmem_table_mu);
  if (t.blocks.size() >= UINT32_MAX - 1) {  // every token is in use
    std::free(data);
    return 0;
  }
  do {
    if (++t.last_token == 0) t.last_token = 1;
  } while (t.blocks.count(t.last_token) != 0);
  try {
    t.blocks.emplace(t.last_token, Block{data, bytes, bytes == 0 ? 1 : bytes, 0});
  } catch (const std::bad_alloc&) {
    std::free(data);  // no room in the token table: no block, as for no bytes
    return 0;
  }
  return static_cast<OrvGlobal>(t.last_token);
}

extern "C" OrvGlobal Orv$GlobalReAlloc(OrvGlobal h, size_t bytes, uint32_t flags) {
  (void)flags;
  Table& t = table();
  MutexLock lock(&t.gmem_table_mu);
  Block* b = Find(t, h);
  if (b == nullptr) return 0;
  if (bytes > b->capacity || (b->locks == 0 && bytes < b->capacity / 4)) {
    if (b->locks != 0) return 0;  // a move would invalidate the locked address
    // Growth takes room for more growth, so that repeated small growths
    // stay in place; the size stays exactly what was asked.
    size_t want = bytes;
    if (bytes > b->capacity && b->capacity + b->capacity / 2 > bytes) {
      want = b->capacity + b->capacity / 2;
    }
    if (want == 0) want = 1;
    uint8_t* data = static_cast<uint8_t*>(std::realloc(b->data, want));
    if (data == nullptr && want != bytes && bytes != 0) {
      want = bytes;
      data = static_cast<uint8_t*>(std::realloc(b->data, want));
    }
    if (data != nullptr) {
      b->data = data;
      b->capacity = want;
    } else if (bytes > b->capacity) {
      return 0;  // the old block stays as it was
    }            // a failed shrink keeps the larger block
  }
  if (bytes > b->size) std::memset(b->data + b->size, 0, bytes - b->size);
  b->size = bytes;
  return h;
}

extern "C" void* Orv$GlobalLock(OrvGlobal h) {
  Table& t = table();
  MutexLock lock(&t.gmem_table_mu);
  Block* b = Find(t, h);
  if (b == nullptr) return nullptr;
  if (b->locks < INT32_MAX) ++b->locks;
  return b->data;
}

extern "C" int32_t Orv$GlobalUnlock(OrvGlobal h) {
  Table& t = table();
  MutexLock lock(&t.gmem_table_mu);
  Block* b = Find(t, h);
  if (b == nullptr) return 0;
  if (b->locks > 0) --b->locks;
  return b->locks;
}

extern "C" OrvGlobal Orv$GlobalFree(OrvGlobal h) {
  Table& t = table();
  uint8_t* data;
  {
    MutexLock lock(&t.gmem_table_mu);
    Block* b = Find(t, h);
    if (b == nullptr) return h;
    data = b->data;
    t.blocks.erase(static_cast<uint32_t>(h));
  }
  std::free(data);
  return 0;
}

extern "C" size_t Orv$GlobalSize(OrvGlobal h) {
  Table& t = table();
  MutexLock lock(&t.gmem_table_mu);
  Block* b = Find(t, h);
  return b == nullptr ? 0 : b->size;
}

extern "C" bool Orv$GlobalValid(OrvGlobal h) {
  Table& t = table();
  MutexLock lock(&t.gmem_table_mu);
  return Find(t, h) != nullptr;
}
