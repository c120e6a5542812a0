// The per-thread string stack: push, pop, temporaries and their arena.

#include "runtime/core/string_stack.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/dcheck.h"
#include "host/strings.h"

namespace orv_core {

namespace {

BlockHeader*& NextFree(BlockHeader* b) {
  return b->next_free;
}

char* Payload(BlockHeader* b) {
  return reinterpret_cast<char*>(b + 1);
}
BlockHeader* HeaderOf(char* payload) {
  return reinterpret_cast<BlockHeader*>(payload) - 1;
}

// The kinds of storage a temporary refers to (OrvTemp::owner).
enum : int32_t { kNone = 0, kArena = 1, kHeap = 2 };

struct Entry {
  char* ptr;  // payload of the block, or null for an empty string
  int32_t len;
  int32_t kind;
};

// One thread's stack. Made on first use; torn down by a thread-specific
// data destructor, which runs after the thread's C++ thread-local
// destructors, so thread-end hooks may still use the stack.
struct ThreadStack {
  StringArena* arena = nullptr;
  Entry* entries = nullptr;
  int32_t depth = 0;
  int32_t capacity = 0;
  int64_t heap_strings = 0;
  // Pushes that found no room for their entry: they stand above the real
  // entries as empty strings, so that every push is still matched by its
  // own pop and the stack stays balanced when memory runs out.
  int32_t lost = 0;
};

// Pushes whose bytes could not be kept (no stack, no room for the entry or
// no storage for the bytes): each stands on the stack as an empty string.
// Initial-exec: every statement of the program API reads it twice.
__attribute__((tls_model("initial-exec"))) thread_local int64_t tls_strings_lost = 0;

pthread_key_t g_stack_key;
pthread_once_t g_key_once = PTHREAD_ONCE_INIT;
// Initial-exec, as the error state (errors.cc): every statement uses it.
__attribute__((tls_model("initial-exec"))) thread_local ThreadStack* tls_stack = nullptr;

void ReleaseStorage(char* ptr, int32_t kind) {
  if (ptr == nullptr) return;
  if (kind == kArena) {
    StringArena::Give(HeaderOf(ptr));
  } else if (kind == kHeap) {
    std::free(HeaderOf(ptr));
  }
}

void DestroyStack(void* p) {
  ThreadStack* s = static_cast<ThreadStack*>(p);
  for (int32_t i = 0; i < s->depth; ++i) ReleaseStorage(s->entries[i].ptr, s->entries[i].kind);
  std::free(s->entries);
  if (s->arena != nullptr) s->arena->ThreadGone();
  if (tls_stack == s) tls_stack = nullptr;
  delete s;
}

void MakeKey() {
  pthread_key_create(&g_stack_key, DestroyStack);
}

ThreadStack* Stack() {
  ThreadStack* s = tls_stack;
  if (s != nullptr) return s;
  pthread_once(&g_key_once, MakeKey);
  s = new (std::nothrow) ThreadStack;
  if (s == nullptr) return nullptr;
  s->arena = new (std::nothrow) StringArena;
  pthread_setspecific(g_stack_key, s);
  tls_stack = s;
  return s;
}

// Storage for len bytes plus a zero; kind tells which. Null on no memory.
char* NewStorage(ThreadStack* s, int32_t len, int32_t* kind) {
  if (static_cast<size_t>(len) <= StringArena::kPayload && s->arena != nullptr) {
    BlockHeader* b = s->arena->Take();
    if (b != nullptr) {
      *kind = kArena;
      return Payload(b);
    }
  }
  void* mem = std::malloc(sizeof(BlockHeader) + static_cast<size_t>(len) + 1);
  if (mem == nullptr) return nullptr;
  BlockHeader* b = static_cast<BlockHeader*>(mem);
  b->arena = nullptr;
  b->next_free = nullptr;
  ++s->heap_strings;
  *kind = kHeap;
  return Payload(b);
}

bool Grow(ThreadStack* s) {
  int32_t cap = s->capacity == 0 ? 64 : s->capacity * 2;
  void* mem = std::realloc(s->entries, sizeof(Entry) * static_cast<size_t>(cap));
  if (mem == nullptr) return false;
  s->entries = static_cast<Entry*>(mem);
  s->capacity = cap;
  return true;
}

void Push(const void* p, int32_t len) {
  ThreadStack* s = Stack();
  if (s == nullptr) {
    ++tls_strings_lost;
    return;
  }
  if (s->lost > 0 || (s->depth == s->capacity && !Grow(s))) {
    ++s->lost;
    ++tls_strings_lost;
    return;
  }
  Entry e{nullptr, 0, kNone};
  if (p != nullptr && len > 0) {
    e.ptr = NewStorage(s, len, &e.kind);
    if (e.ptr != nullptr) {
      std::memcpy(e.ptr, p, static_cast<size_t>(len));
      e.ptr[len] = '\0';
      e.len = len;
    } else {
      ++tls_strings_lost;
    }
  }
  s->entries[s->depth++] = e;
}

// Takes the top entry off; an empty stack gives an empty entry.
Entry Pop() {
  ThreadStack* s = Stack();
  if (s == nullptr || (s->lost == 0 && s->depth == 0)) return Entry{nullptr, 0, kNone};
  if (s->lost > 0) {
    --s->lost;
    return Entry{nullptr, 0, kNone};
  }
  return s->entries[--s->depth];
}

}  // namespace

StringArena::~StringArena() {
  void* chunk = chunks_;
  while (chunk != nullptr) {
    void* next = *static_cast<void**>(chunk);
    std::free(chunk);
    chunk = next;
  }
}

bool StringArena::Refill() {
  {
    MutexLock lock(&remote_mu_);
    if (remote_free_ != nullptr) {
      local_free_ = remote_free_;
      remote_free_ = nullptr;
      return true;
    }
  }
  // A chunk: a link word (kept a full block wide for alignment), then blocks.
  char* chunk = static_cast<char*>(std::malloc(kBlockBytes * (kBlocksPerChunk + 1)));
  if (chunk == nullptr) return false;
  *reinterpret_cast<void**>(chunk) = chunks_;
  chunks_ = chunk;
  ++chunk_allocations_;
  for (int i = kBlocksPerChunk; i >= 1; --i) {
    BlockHeader* b = reinterpret_cast<BlockHeader*>(chunk + kBlockBytes * i);
    b->arena = this;
    NextFree(b) = local_free_;
    local_free_ = b;
  }
  return true;
}

BlockHeader* StringArena::Take() {
  DCHECK_MSG(tls_stack != nullptr && tls_stack->arena == this, "called on the owner thread");
  if (local_free_ == nullptr && !Refill()) return nullptr;
  BlockHeader* b = local_free_;
  local_free_ = NextFree(b);
  blocks_out_.fetch_add(1, std::memory_order_relaxed);
  return b;
}

void StringArena::Give(BlockHeader* block) {
  StringArena* arena = block->arena;
  if (tls_stack != nullptr && tls_stack->arena == arena) {
    NextFree(block) = arena->local_free_;
    arena->local_free_ = block;
    arena->blocks_out_.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  bool last = false;
  {
    MutexLock lock(&arena->remote_mu_);
    NextFree(block) = arena->remote_free_;
    arena->remote_free_ = block;
    last = arena->blocks_out_.fetch_sub(1, std::memory_order_acq_rel) == 1 && arena->thread_gone_;
  }
  if (last) delete arena;
}

void StringArena::ThreadGone() {
  bool none_out = false;
  {
    MutexLock lock(&remote_mu_);
    thread_gone_ = true;
    none_out = blocks_out_.load(std::memory_order_acquire) == 0;
  }
  if (none_out) delete this;
}

int64_t ThreadStringsLost() {
  return tls_strings_lost;
}

StringStackStats ThreadStringStackStats() {
  StringStackStats st{0, 0, 0, 0};
  ThreadStack* s = Stack();
  if (s == nullptr) return st;
  if (s->arena != nullptr) {
    st.chunk_allocations = s->arena->chunk_allocations();
    st.blocks_out = s->arena->blocks_out();
  }
  st.heap_strings = s->heap_strings;
  st.depth = s->depth;
  return st;
}

}  // namespace orv_core

using orv_core::Entry;

void Orv$PopTemp(OrvTemp* out) {
  Entry e = orv_core::Pop();
  if (e.ptr == nullptr) {
    out->ptr = const_cast<char*>("");
    out->len = 0;
    out->owner = orv_core::kNone;
    return;
  }
  out->ptr = e.ptr;
  out->len = e.len;
  out->owner = e.kind;
}

void Orv$freestr(OrvTemp* s) {
  if (s == nullptr) return;
  if (s->owner != orv_core::kNone) orv_core::ReleaseStorage(s->ptr, s->owner);
  s->ptr = nullptr;
  s->len = 0;
  s->owner = orv_core::kNone;
}

void Orv$PopString(void* dest, int32_t size) {
  Entry e = orv_core::Pop();
  if (dest != nullptr && size > 0) {
    int32_t n = e.len < size ? e.len : size;
    if (n > 0) std::memcpy(dest, e.ptr, static_cast<size_t>(n));
    if (n < size) std::memset(static_cast<char*>(dest) + n, ' ', static_cast<size_t>(size - n));
  }
  orv_core::ReleaseStorage(e.ptr, e.kind);
}

int32_t Orv$PopCString(char* dest, int32_t size) {
  Entry e = orv_core::Pop();
  int32_t n = 0;
  if (dest != nullptr && size > 0) {
    n = e.len < size - 1 ? e.len : size - 1;
    if (n > 0) std::memcpy(dest, e.ptr, static_cast<size_t>(n));
    dest[n] = '\0';
  }
  orv_core::ReleaseStorage(e.ptr, e.kind);
  return n;
}

void Orv$PushString(const void* p, int32_t len) {
  orv_core::Push(p, len);
}

void Orv$StackHeap() {
  // Pushed strings are copies already; nothing refers to the pusher's bytes.
}

void Orv$PushNull() {
  orv_core::Push(nullptr, 0);
}

int32_t Orv$StackDepth() {
  orv_core::ThreadStack* s = orv_core::Stack();
  return s == nullptr ? 0 : s->depth + s->lost;
}
