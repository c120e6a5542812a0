// BLOB values: reference-counted byte strings with copy on write.
//
// A MemBlob keeps its bytes in one of the runtime's movable memory blocks
// (host/gmem.h), locked for as long as the value holds it. The same value
// may be held by the file's record buffer (Drv_MCB::blob) and by any
// number of stored rows; a holder that writes to a value someone else also
// holds first gets its own copy (CloneForWrite), so writing through the
// record buffer never changes a stored row.
//
// Holding: NewMemBlob returns a value held once, by its maker. Every other
// holder calls Link when it starts to hold it and Release when it stops.
// The write operations (SetData, SetSlice, SetSize, SetFromHandle) may hand
// back a different value than the one they were called on: the caller
// replaces its reference by the result (its hold moves to the result).
//
// Errors: a write that cannot be done changes nothing and stores a code in
// *rc (when rc is given): 8 when memory ran out, 75 for offsets outside
// the value's range (negative or wrapping) and for a movable-block token the
// runtime never issued, 0 on success.
//
// Size limit: a value holds at most kMemBlobMaxSize bytes (1 GiB). Sizes
// and offsets are 32-bit values of the host, and a 32-bit host must be able
// to hold the block, a copy-on-write copy of it or its bytes on the string
// stack beside it: 1 GiB is below 2^31 (so every offset and length fits the
// host's signed 32-bit items) and below the largest block a 32-bit
// process's GlobalAlloc can give. A write that would make a value larger
// (a size, a slice ending past the limit, a block copied from a larger
// one) answers 8 before anything is allocated, as an allocation that
// cannot succeed.
//
// Thread-safety: a value has no lock of its own; the counts and the changed
// flag are atomic, so holders under different locks (two contents sharing
// a value through a copied table) can link, release and copy concurrently.
// The bytes of a shared value are never written: a writer copies first.
#ifndef BLOB_MEM_BLOB_H_
#define BLOB_MEM_BLOB_H_

#include <cstdint>

#include "host/gmem.h"

// The most bytes a value may hold (see above).
inline constexpr uint32_t kMemBlobMaxSize = 1u << 30;

class IMemBlob {
 public:
  virtual int32_t Link() = 0;                                                         // 0
  virtual int32_t Release() = 0;                                                      // 1
  virtual int32_t GetUsage() = 0;                                                     // 2
  virtual IMemBlob* SetData(const void* src, uint32_t n, int32_t* rc = nullptr) = 0;  // 3
  // Writes the top string of the string stack over the bytes a..b
  // (inclusive), growing the value when b lies past its end. The string is
  // always popped, also when nothing is written.
  virtual IMemBlob* SetSlice(int64_t a, int64_t b, int32_t* rc = nullptr) = 0;  // 4
  virtual IMemBlob* SetSize(uint32_t n, int32_t* rc = nullptr) = 0;             // 5
  // Copies the bytes of the movable block with that token (0: empties).
  // Writing the value's own token back only marks it changed.
  virtual IMemBlob* SetFromHandle(OrvGlobal handle, int32_t* rc = nullptr) = 0;  // 6
  // Pushes the bytes a..b (inclusive, cut at the end) onto the string
  // stack; an empty string when the range holds none. Returns 0, or 75 for
  // a negative offset (an empty string is pushed then as well).
  virtual int32_t PushSlice(int64_t a, int64_t b) = 0;  // 7
  virtual OrvGlobal GetHandle() = 0;                    // 8: 0 when empty
  virtual uint8_t* GetData() = 0;                       // 9: null when empty
  virtual uint8_t GetChanged() = 0;                     // 10
  virtual uint32_t GetSize() = 0;                       // 11
  virtual void ClearChanged() = 0;                      // 12

 protected:
  ~IMemBlob() = default;
};

// A new empty value (no block, changed 0, size 0) held by the caller; null
// when memory ran out.
IMemBlob* NewMemBlob();

#endif  // BLOB_MEM_BLOB_H_
