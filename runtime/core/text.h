// Small text helpers shared by the runtime's core services.
//
// The host hands names around as (pointer, length word) pairs. The length
// word has three forms: -1 means the bytes are zero terminated, -2 means the
// first byte holds the length (read unsigned, 0..255) and the text follows
// it, and any other value is the length itself.
#ifndef RUNTIME_CORE_TEXT_H_
#define RUNTIME_CORE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/strings.h"

namespace orv_core {

struct TextView {
  const char* ptr;
  size_t len;
};

// The text that a (pointer, length word) pair denotes. A null pointer and
// negative lengths other than LEN_ZERO_TERMINATED and LEN_COUNTED denote
// the empty text.
inline TextView ViewLengthWord(const char* p, int32_t len) {
  if (p == nullptr) return {"", 0};
  if (len == LEN_ZERO_TERMINATED) return {p, std::strlen(p)};
  if (len == LEN_COUNTED) return {p + 1, static_cast<unsigned char>(p[0])};
  if (len < 0) return {"", 0};
  return {p, static_cast<size_t>(len)};
}

// Copies up to cap-1 bytes of src into dst and terminates it (cap > 0).
// Returns the number of bytes copied.
inline size_t CopyCut(char* dst, size_t cap, const char* src, size_t len) {
  if (len > cap - 1) len = cap - 1;
  if (len > 0) std::memcpy(dst, src, len);
  dst[len] = '\0';
  return len;
}

inline size_t CopyCut(char* dst, size_t cap, const char* z) {
  return CopyCut(dst, cap, z ? z : "", z ? std::strlen(z) : 0);
}

}  // namespace orv_core

#endif  // RUNTIME_CORE_TEXT_H_
