// The sets of operation codes the frame sorts operations into, derived from
// the host's operation table (host/operations.h, which also names the
// codes).
#ifndef DRIVER_BASE_OP_CODES_H_
#define DRIVER_BASE_OP_CODES_H_

#include <array>
#include <cstdint>

#include "host/operations.h"

// Codes run through a table of this many slots; every code outside it (and
// every empty slot) is an operation the driver does not support.
constexpr int32_t kOpTableSize = kOpCodeLimit;

// A set of operation codes, tested in constant time.
class OpSet {
 public:
  // The codes whose row of the operation table satisfies pred.
  template <typename Pred>
  static constexpr OpSet Where(Pred pred) {
    OpSet s;
    for (const OpInfo& info : kOperations) {
      if (pred(info)) s.bits_[info.code >> 6] |= uint64_t{1} << (info.code & 63);
    }
    return s;
  }
  constexpr bool Has(int32_t op) const {
    return op >= 0 && op < kOpTableSize && ((bits_[op >> 6] >> (op & 63)) & 1) != 0;
  }

 private:
  constexpr OpSet() : bits_{0, 0} {}
  uint64_t bits_[2];
};
static_assert(kOpTableSize <= 128, "OpSet holds codes below 128");

// The sets the frame works with.
inline constexpr OpSet kPopFirstString = OpSet::Where([](const OpInfo& o) { return o.pops >= 1; });
inline constexpr OpSet kPopSecondString = OpSet::Where([](const OpInfo& o) { return o.pops >= 2; });
inline constexpr OpSet kKeyOperations =
    OpSet::Where([](const OpInfo& o) { return (o.traits & OPF_KEY) != 0; });
inline constexpr OpSet kRefreshNames =
    OpSet::Where([](const OpInfo& o) { return (o.traits & OPF_NAMES) != 0; });
// Operations whose string result the frame pushes; after a fault the
// caller finds an empty one there instead.
inline constexpr OpSet kStringResult =
    OpSet::Where([](const OpInfo& o) { return o.result == OpString::kFrame; });
// Operations the frame runs without attaching an unattached file.
inline constexpr OpSet kNoAttach =
    OpSet::Where([](const OpInfo& o) { return (o.traits & OPF_CLOSES) != 0; });
// Operations whose handler re-synchronises from a restored position first.
inline constexpr OpSet kResync =
    OpSet::Where([](const OpInfo& o) { return (o.traits & OPF_STEPS) != 0; });

// The same sets as one word per code, so that the frame looks its
// operation up once per statement instead of once per set.
inline constexpr uint32_t kFramePopFirst = 1u << 0;
inline constexpr uint32_t kFramePopSecond = 1u << 1;
inline constexpr uint32_t kFrameKey = 1u << 2;
inline constexpr uint32_t kFrameRefreshNames = 1u << 3;
inline constexpr uint32_t kFrameStringResult = 1u << 4;
inline constexpr uint32_t kFrameNoAttach = 1u << 5;
inline constexpr uint32_t kFrameResync = 1u << 6;

namespace op_codes_internal {
constexpr std::array<uint32_t, kOpTableSize> MakeFrameTraits() {
  std::array<uint32_t, kOpTableSize> t{};
  for (int32_t op = 0; op < kOpTableSize; ++op) {
    t[op] = (kPopFirstString.Has(op) ? kFramePopFirst : 0) |
            (kPopSecondString.Has(op) ? kFramePopSecond : 0) |
            (kKeyOperations.Has(op) ? kFrameKey : 0) |
            (kRefreshNames.Has(op) ? kFrameRefreshNames : 0) |
            (kStringResult.Has(op) ? kFrameStringResult : 0) |
            (kNoAttach.Has(op) ? kFrameNoAttach : 0) | (kResync.Has(op) ? kFrameResync : 0);
  }
  return t;
}
inline constexpr std::array<uint32_t, kOpTableSize> kFrameTraits = MakeFrameTraits();
}  // namespace op_codes_internal

// The kFrame bits of op (0 for a code outside the table).
constexpr uint32_t FrameTraitsOf(int32_t op) {
  return op >= 0 && op < kOpTableSize ? op_codes_internal::kFrameTraits[op] : 0;
}

#endif  // DRIVER_BASE_OP_CODES_H_
