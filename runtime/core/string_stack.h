// The per-thread string stack and the arena that backs its short strings.
//
// Every pushed string is copied into storage of its own: a short string
// (up to StringArena::kPayload bytes) into a fixed-size block of the calling
// thread's arena, a longer one into a heap block. Popping with Orv$PopTemp
// hands that storage to the temporary unchanged, and Orv$freestr gives it
// back, so a push, pop and release of a short string allocates nothing once
// the arena and the stack have warmed up.
//
// Storage layout: every string block starts with a BlockHeader, followed by
// the bytes and a terminating zero.
//
//   +0  StringArena* arena   owning arena, null for a heap block
//   +W  BlockHeader* next    next free block (only while free)
//   +P  bytes[len] '\0'      (W = one pointer, P = sizeof(BlockHeader))
//
// Thread-safety: the stack and the arena's local free list belong to one
// thread. A temporary may be released on another thread: its block then
// goes to the arena's remote free list under remote_mu_, which the owner
// drains when its local list runs dry. An arena outlives its thread while
// any of its blocks is still out; the last release frees it.
#ifndef RUNTIME_CORE_STRING_STACK_H_
#define RUNTIME_CORE_STRING_STACK_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/mutex.h"

namespace orv_core {

class StringArena;

struct BlockHeader {
  StringArena* arena;
  // The next free block while this one is free. (Also keeps the payload
  // two words in, aligned on 32- and 64-bit builds alike.)
  BlockHeader* next_free;
};

// Counters of the calling thread's string storage, for tests and benchmarks.
struct StringStackStats {
  int64_t chunk_allocations;  // arena chunks made (each holds many blocks)
  int64_t heap_strings;       // strings too long for a block
  int64_t blocks_out;         // arena blocks on the stack or in temporaries
  int32_t depth;              // strings on the stack
};

class StringArena {
 public:
  static constexpr size_t kBlockBytes = 128;
  static constexpr size_t kPayload = kBlockBytes - sizeof(BlockHeader) - 1;
  static constexpr int kBlocksPerChunk = 64;

  StringArena() = default;
  StringArena(const StringArena&) = delete;
  StringArena& operator=(const StringArena&) = delete;

  // A block for the owner thread; null when memory ran out.
  // REQUIRES: called on the owner thread.
  BlockHeader* Take();
  // Returns a block; any thread may call it. May delete the arena when its
  // thread is gone and this was the last block out.
  static void Give(BlockHeader* block);
  // The owner thread ends: the arena frees itself once no block is out.
  void ThreadGone();

  int64_t chunk_allocations() const { return chunk_allocations_; }
  int64_t blocks_out() const { return blocks_out_.load(std::memory_order_relaxed); }

 private:
  ~StringArena();
  bool Refill();  // REQUIRES: owner thread

  BlockHeader* local_free_ = nullptr;  // owner thread only
  void* chunks_ = nullptr;             // owner thread only: singly linked chunks
  int64_t chunk_allocations_ = 0;      // owner thread only
  std::atomic<int64_t> blocks_out_{0};
  Mutex remote_mu_;
  BlockHeader* remote_free_ GUARDED_BY(remote_mu_) = nullptr;
  bool thread_gone_ GUARDED_BY(remote_mu_) = false;
};

// The calling thread's counters.
StringStackStats ThreadStringStackStats();

// How many strings the calling thread pushed whose bytes could not be kept
// (memory ran out; each was pushed as an empty string). A caller compares
// the count before and after its pushes to learn that a string was lost.
// Also counts when the thread's stack itself cannot be made.
int64_t ThreadStringsLost();

}  // namespace orv_core

#endif  // RUNTIME_CORE_STRING_STACK_H_
