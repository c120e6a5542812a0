// Byte format of a finished type description (shared by the builder that
// writes it and ClassDesc that reads it). All words are little-endian and
// unaligned; read and write them only through these helpers.
//
// Header (24 bytes):
//   +0  u32 magic 0x3144544F ("OTD1")
//   +4  u32 total size of the description in bytes, header included
//   +8  u32 record length
//   +12 u32 field count (the record itself not counted)
//   +16 u8  builder byte a   +17 u8 builder byte b
//   +18 u8  1 when valid     +19 u8 0
//   +20 u32 offset of the first entry (24)
// Entries follow, one per field, field 0 (the record) first:
//   +0  u8  type   +1 u8 places   +2 u8 dimension count d   +3 u8 flags
//           (bit 0: lies over, takes no space)
//   +4  u32 offset in the record  +8 u32 element size
//   +12 u32 members (all nesting levels)  +16 u32 over target (field
//           number, 0 when none)
//   +20 u32 dims[d]
//   then three strings: label, external name, picture; each a u32 length
//   followed by the bytes and a terminating zero byte.
#ifndef RUNTIME_CORE_TYPEDESC_FORMAT_H_
#define RUNTIME_CORE_TYPEDESC_FORMAT_H_

#include <cstdint>
#include <cstring>

namespace orv_typedesc {

constexpr uint32_t kMagic = 0x3144544F;
constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kEntryFixed = 20;
constexpr uint32_t kMaxDims = 20;
constexpr uint8_t kFlagOver = 0x01;

inline uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace orv_typedesc

#endif  // RUNTIME_CORE_TYPEDESC_FORMAT_H_
