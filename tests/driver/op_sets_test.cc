// The frame's operation sets, derived from the operation table, against the
// codes the frame's steps name.
#include "driver/base/op_codes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Probing starts at -1 and includes kOpTableSize itself, so a set that wrongly answers true for a
// negative code or for the table size gains an extra member and no longer equals its expected
// list.
std::set<int32_t> Members(const OpSet& s) {
  std::set<int32_t> codes;
  for (int32_t op = -1; op <= kOpTableSize; ++op) {
    if (s.Has(op)) codes.insert(op);
  }
  return codes;
}

TEST(OpSets, FrameSetsHoldTheirCodes) {
  struct Case {
    const char* what;
    const OpSet& set;
    std::set<int32_t> codes;
  } cases[] = {
      {"pop first string", kPopFirstString, {5,  9,  34, 38, 60, 63, 64, 66,  67,  71,  72, 78,
                                             79, 85, 86, 88, 89, 90, 97, 109, 110, 111, 112}},
      {"pop second string", kPopSecondString, {34, 71, 78, 85, 109, 111}},
      {"key operations", kKeyOperations, {5,  6,  15, 17, 28, 33, 34, 42, 44,  45, 46,
                                          47, 57, 62, 64, 67, 85, 86, 89, 111, 112}},
      {"refresh names", kRefreshNames, {3, 9, 10, 13, 23, 25, 26, 37, 38, 48, 52, 60, 72, 110}},
      {"string result (23 included)", kStringResult, {23, 60, 61, 62, 72, 79, 86, 96, 110, 112}},
      {"no attach", kNoAttach, {7, 104}},
      {"re-synchronise", kResync, {24, 31, 49}},
  };
  // Set equality fails on a missing code as well as on an extra one: kNoAttach has to give {7,
  // 104} and nothing else. EXPECT keeps the loop going, so one run reports every set that differs.
  for (const Case& c : cases) EXPECT_EQ(Members(c.set), c.codes) << c.what;
}

}  // namespace
