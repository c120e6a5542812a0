// The host's string stack and string helpers.
//
// Programs pass string arguments to file statements on a per-thread string
// stack; string results come back the same way. Strings popped with
// Orv$PopTemp are temporaries that the popper releases with Orv$freestr.
// Short strings live in a per-thread arena: a push and pop of a short string
// does not allocate.
//
// Thread-safety: each thread has its own stack.
#ifndef HOST_STRINGS_H_
#define HOST_STRINGS_H_

#include <cstddef>
#include <cstdint>

#include "export.h"

// A temporary string popped from the stack: bytes (not terminated) and length.
struct OrvTemp {
  char* ptr;
  int32_t len;
  int32_t owner;  // runtime's bookkeeping; 0 for an empty temporary
};

// Length words of a (pointer, length word) pair: the length itself, or one
// of these.
inline constexpr int32_t LEN_ZERO_TERMINATED = -1;  // p is zero terminated
inline constexpr int32_t LEN_COUNTED = -2;          // the first byte is the length (unsigned)

extern "C" {
// Pops the top string into *out; an empty stack yields an empty string.
ORV_API void Orv$PopTemp(OrvTemp* out);
// Releases a temporary made by Orv$PopTemp (an empty one is fine).
ORV_API void Orv$freestr(OrvTemp* s);
// Pops the top string into dest, fitting it to size bytes the way the
// host's string assignment does: a shorter string is padded with spaces,
// a longer one is cut.
ORV_API void Orv$PopString(void* dest, int32_t size);
// Pops the top string into dest as a zero-terminated string cut to size-1
// characters (size 0: nothing written). Returns the length stored.
ORV_API int32_t Orv$PopCString(char* dest, int32_t size);
// Pushes a copy of len bytes at p.
ORV_API void Orv$PushString(const void* p, int32_t len);
// Finishes the string just pushed as a heap result: it no longer refers to
// the pusher's bytes. (Orv$PushString already copies; kept for callers.)
ORV_API void Orv$StackHeap();
// Pushes an empty string.
ORV_API void Orv$PushNull();
// Number of strings on the calling thread's stack.
ORV_API int32_t Orv$StackDepth();

// Heap copy of a (pointer, length word) pair as a zero-terminated string
// (LEN_ZERO_TERMINATED, LEN_COUNTED or the length itself). A null p
// yields an empty string. Returns null only when allocation fails. The
// copy is released with free().
ORV_API char* drv_MakeCSTRING(const char* p, int32_t len);
// The host's name of a field type code ("LONG", "STRING", ...).
ORV_API const char* drv_GetTypeName(int32_t type);
}

// A dynamic string of the host: owned bytes with a length, zero terminated.
class ORV_API DynStr {
 public:
  DynStr();
  DynStr(const char* p, int32_t len);
  explicit DynStr(const char* z);
  ~DynStr();
  DynStr(const DynStr& other);
  DynStr& operator=(const DynStr& other);

  const char* Text() const { return ptr_ ? ptr_ : ""; }
  int32_t Length() const { return len_; }
  // Assign and Append return false when the text could not be kept whole
  // (memory ran out, or it would not fit a length word): the string then
  // holds what it held before the call (Assign: the empty string).
  bool Assign(const char* p, int32_t len);
  bool Append(const char* p, int32_t len);
  bool Append(const char* z);
  void Clear();
  // Pops the top of the string stack into this string.
  void Pop();
  // Pushes a copy of this string onto the string stack.
  void Push() const;

 private:
  char* ptr_;
  int32_t len_;
  int32_t cap_;
};

#endif  // HOST_STRINGS_H_
