// The operation table: every column against the host's lists of codes, so
// that the sets derived from it (the trace's names, the statements'
// strings, the state rules, the frame's sets) stay what the host expects.
#include "host/operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using Codes = std::set<int32_t>;

// Builds the set of codes whose table entry satisfies the predicate. The scan starts at -1 and
// includes kOpCodeLimit, one code past either end, so a predicate that matches the blank entry of
// an unknown code pulls those two in and shows up as a difference.
Codes Where(const std::function<bool(const OpInfo&)>& pred) {
  Codes codes;
  for (int32_t op = -1; op <= kOpCodeLimit; ++op) {
    if (pred(OpInfoOf(op))) codes.insert(op);
  }
  return codes;
}

// The test is for a non-zero overlap, so a mask combining several traits would select codes that
// have at least one of them, not codes that have them all.
Codes WithTrait(uint32_t trait) {
  return Where([trait](const OpInfo& o) { return (o.traits & trait) != 0; });
}

// Each column is compared as a whole set, so a code that gains a property fails just as one that
// loses it. The two pop rows nest: 34 pops two strings and is in both lists, while 5 pops one and
// is in the first list alone. A new operation must be added to each row whose property it has.
TEST(Operations, ColumnsHoldTheHostsSets) {
  struct Case {
    const char* what;
    Codes actual;
    Codes expected;
  } cases[] = {
      {"frame pops a first string",
       Where([](const OpInfo& o) { return o.pops >= 1; }),
       {5,  9,  34, 38, 60, 63, 64, 66,  67,  71,  72, 78,
        79, 85, 86, 88, 89, 90, 97, 109, 110, 111, 112}},
      {"frame pops a second string",
       Where([](const OpInfo& o) { return o.pops >= 2; }),
       {34, 71, 78, 85, 109, 111}},
      {"handler pops a string", Where([](const OpInfo& o) { return o.handler_pops == 1; }), {76}},
      {"frame pushes the string result",
       Where([](const OpInfo& o) { return o.result == OpString::kFrame; }),
       {23, 60, 61, 62, 72, 79, 86, 96, 110, 112}},
      {"handler pushes the string result",
       Where([](const OpInfo& o) { return o.result == OpString::kHandler; }),
       {75}},
      {"key operations", WithTrait(OPF_KEY), {5,  6,  15, 17, 28, 33, 34, 42, 44,  45, 46,
                                              47, 57, 62, 64, 67, 85, 86, 89, 111, 112}},
      {"refresh names",
       WithTrait(OPF_NAMES),
       {3, 9, 10, 13, 23, 25, 26, 37, 38, 48, 52, 60, 72, 110}},
      {"closes", WithTrait(OPF_CLOSES), {7, 104}},
      {"opens", WithTrait(OPF_OPENS), {25, 48}},
      {"steps", WithTrait(OPF_STEPS), {24, 31, 49}},
      {"starts", WithTrait(OPF_STARTS), {41, 42, 43, 44, 45, 46, 47, 63, 64}},
      {"reads", WithTrait(OPF_READS), {15, 16, 17, 24, 31, 66, 67}},
      {"writes", WithTrait(OPF_WRITES), {1, 4, 30, 54}},
      {"ends the record", WithTrait(OPF_ENDS_RECORD), {7, 10, 11, 13, 25, 48, 104}},
      {"needs an open content",
       WithTrait(OPF_NEEDS_OPEN),
       {1,  4,  11, 12, 13, 15, 16, 17, 24, 27, 28, 30, 31, 32, 33, 41,
        42, 43, 44, 45, 46, 47, 49, 54, 57, 61, 62, 63, 64, 65, 66, 67}},
      {"keeps the error state", WithTrait(OPF_KEEPS_ERROR), {98, 99, 102}},
  };
  // A non-fatal check, so one wrong column does not hide the results of the rows after it.
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

// Checks the helpers that combine the frame's and the handler's share. Code 76 has its string
// popped by the handler, yet counts among those taking one; 75 has its result pushed by the
// handler, yet counts among those leaving one.
TEST(Operations, StringsTakenAndLeftByTheStatements) {
  Codes one, two, leaves;
  for (int32_t op = -1; op <= kOpCodeLimit; ++op) {
    if (OpStringsTaken(op) == 1) one.insert(op);
    if (OpStringsTaken(op) == 2) two.insert(op);
    // A count above two lands in neither set, so for a code expected to take no strings the
    // comparisons below would miss it.
    if (OpStringsTaken(op) > 2) ADD_FAILURE() << "op " << op;
    if (OpLeavesString(op)) leaves.insert(op);
  }
  EXPECT_EQ(two, (Codes{34, 71, 78, 85, 109, 111}));
  EXPECT_EQ(one, (Codes{5, 9, 38, 60, 63, 64, 66, 67, 72, 76, 79, 86, 88, 89, 90, 97, 110, 112}));
  EXPECT_EQ(leaves, (Codes{23, 60, 61, 62, 72, 75, 79, 86, 96, 110, 112}));
}

TEST(Operations, NamesAsTheTraceWritesThem) {
  struct Case {
    int32_t op;
    const char* name;
  } cases[] = {
      {1, "ADD"},
      {3, "BUILD"},
      {4, "APPEND"},
      {5, "BUILD_INDEX"},
      {6, "BUILD_KEY"},
      {7, "CLOSE"},
      {9, "COPY"},
      {10, "CREATE"},
      {11, "DELETE"},
      {12, "DUPLICATE"},
      {13, "EMPTY"},
      {15, "GET_KEY"},
      {16, "GET_POINTER"},
      {17, "GET_KEY_POINTER"},
      {23, "NAME"},
      {24, "NEXT"},
      {25, "OPEN"},
      {27, "POINTER"},
      {28, "KEY_POINTER"},
      {30, "PUT"},
      {31, "PREVIOUS"},
      {32, "RECORDS"},
      {33, "KEY_RECORDS"},
      {37, "REMOVE"},
      {38, "RENAME"},
      {41, "SETf"},
      {42, "SETfk"},
      {43, "SETfl"},
      {44, "SETk"},
      {45, "SETkk"},
      {46, "SETkl"},
      {47, "SETkkl"},
      {48, "OPEN_ALT"},
      {49, "SKIP"},
      {52, "RECORD_SIZE"},
      {54, "PUT_POINTER"},
      {57, "DUPLICATE_KEY"},
      {60, "COMMAND"},
      {61, "POSITION"},
      {62, "KEY_POSITION"},
      {63, "RESET"},
      {64, "KEY_RESET"},
      {65, "OMIT_MEMOS"},
      {66, "GET_POSITION"},
      {67, "KEY_GET_POSITION"},
      {68, "NULL"},
      {69, "SETNULL"},
      {70, "SETNONNULL"},
      {71, "PROPSET"},
      {72, "PROPGET"},
      {73, "KEY_NUMBER"},
      {75, "BLOB_READ"},
      {76, "BLOB_WRITE"},
      {77, "BLOB_SIZE"},
      {78, "BLOB_PROPSET"},
      {79, "BLOB_PROPGET"},
      {82, "CLEAR"},
      {85, "KEY_PROPSET"},
      {86, "KEY_PROPGET"},
      {91, "ENTRY"},
      {95, "RECORDS_EXCEED"},
      {96, "NULLS_GET"},
      {97, "NULLS_SET"},
      {98, "STATE_SAVE"},
      {99, "STATE_RESTORE"},
      {102, "STATE_FREE"},
      {104, "DETACH"},
      {107, "PROBE"},
      {109, "PROPSET_EX"},
      {110, "PROPGET_EX"},
      {111, "KEY_PROPSET_EX"},
      {112, "KEY_PROPGET_EX"},
  };
  // Collects the listed codes for the reverse check at the end, which catches a name given to an
  // unlisted code. Code 34, for instance, pops two strings but must have no name.
  Codes named;
  for (const Case& c : cases) {
    // Has to be fatal: the next line builds a std::string from this pointer, which is undefined
    // for null.
    ASSERT_NE(OpInfoOf(c.op).name, nullptr) << c.op;
    EXPECT_EQ(std::string(OpInfoOf(c.op).name), c.name) << c.op;
    named.insert(c.op);
  }
  // Every other code, the unnamed ones included, is written as a number.
  EXPECT_EQ(Where([](const OpInfo& o) { return o.name != nullptr; }), named);
}

// Covers gaps inside the numbering as well as codes beyond its ends: 8 lies between CLOSE (7) and
// COPY (9). The lookup must return a usable blank entry even for a negative code, since callers
// read its fields without checking the range first.
TEST(Operations, CodesOutsideTheTableSayNothing) {
  for (int32_t op : {-5, -1, 0, 8, 127, kOpCodeLimit, 1000}) {
    const OpInfo& o = OpInfoOf(op);
    EXPECT_EQ(o.name, nullptr) << op;
    EXPECT_EQ(o.pops + o.handler_pops, 0) << op;
    EXPECT_EQ(o.result, OpString::kNone) << op;
    EXPECT_EQ(o.traits, 0u) << op;
  }
  // The loop would also pass if the lookup gave the blank entry for every code; this shows that a
  // real code finds its own entry.
  EXPECT_EQ(OpInfoOf(OP_NEXT).code, OP_NEXT);
}

}  // namespace
