// String stack, its arena, and the string helpers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/strings.h"
#include "runtime/core/string_stack.h"

namespace {

// Drives the string stack through push, pop and release, then the helpers that build C strings,
// name types and hold dynamic text. A popped string arrives as an OrvTemp, whose bytes may be read
// only until Orv$freestr takes it, so PopAll copies the text out before releasing. Tests on one
// thread share its stack and counters, which is why depths and statistics are compared with a
// value read at the start of a test and each test pops what it pushes.
std::string PopAll() {
  OrvTemp t;
  Orv$PopTemp(&t);
  std::string s(t.ptr, t.len);
  Orv$freestr(&t);
  return s;
}

TEST(StringStackTest, FirstPoppedIsTheLastPushedAndTheStackBalances) {
  int32_t base = Orv$StackDepth();
  Orv$PushString("first", 5);
  Orv$PushString("second", 6);
  // A null push takes a slot of its own: it counts towards the depth of base + 4 and comes back as
  // empty text.
  Orv$PushNull();
  std::string long_text(5000, 'L');
  Orv$PushString(long_text.data(), static_cast<int32_t>(long_text.size()));
  EXPECT_EQ(Orv$StackDepth(), base + 4);
  EXPECT_EQ(PopAll(), long_text);
  EXPECT_EQ(PopAll(), "");
  EXPECT_EQ(PopAll(), "second");
  EXPECT_EQ(PopAll(), "first");
  EXPECT_EQ(Orv$StackDepth(), base);
  // Popping an empty stack gives an empty temporary that may be released.
  OrvTemp t;
  // Relies on base being 0. With a string left from before, this pop would take it and the depth
  // would end at base - 1.
  Orv$PopTemp(&t);
  EXPECT_EQ(t.len, 0);
  EXPECT_EQ(t.owner, 0);
  Orv$freestr(&t);
  EXPECT_EQ(Orv$StackDepth(), base);
}

TEST(StringStackTest, ShortStringsReuseArenaBlocksWithoutAllocating) {
  // Warm up: the arena and the stack's slots exist after this.
  for (int i = 0; i < 4; ++i) Orv$PushString("warm", 4);
  for (int i = 0; i < 4; ++i) PopAll();
  orv_core::StringStackStats before = orv_core::ThreadStringStackStats();

  std::string edge(orv_core::StringArena::kPayload, 'e');  // longest that fits a block
  // The warm-up held four strings at a time and a round holds two, so no round needs more blocks
  // than already exist. If every release lost its block, blocks_out would be 2000 higher at the
  // end.
  for (int round = 0; round < 1000; ++round) {
    Orv$PushString("CUSTOMERS", 9);
    Orv$PushString(edge.data(), static_cast<int32_t>(edge.size()));
    OrvTemp a, b;
    Orv$PopTemp(&a);
    Orv$PopTemp(&b);
    ASSERT_EQ(a.len, static_cast<int32_t>(edge.size()));
    ASSERT_EQ(std::memcmp(b.ptr, "CUSTOMERS", 9), 0);
    // b was popped last but goes back first: releases need not follow the pop order.
    Orv$freestr(&b);
    Orv$freestr(&a);
  }
  orv_core::StringStackStats after = orv_core::ThreadStringStackStats();
  EXPECT_EQ(after.chunk_allocations, before.chunk_allocations);
  EXPECT_EQ(after.heap_strings, before.heap_strings);
  EXPECT_EQ(after.blocks_out, before.blocks_out);

  // One byte more no longer fits a block and goes to the heap.
  std::string over(orv_core::StringArena::kPayload + 1, 'o');
  Orv$PushString(over.data(), static_cast<int32_t>(over.size()));
  EXPECT_EQ(PopAll(), over);
  // PopAll has already released the string, so heap_strings counts heap strings made so far, not
  // those still held.
  EXPECT_EQ(orv_core::ThreadStringStackStats().heap_strings, before.heap_strings + 1);
}

TEST(StringStackTest, TemporariesStayValidUntilReleased) {
  OrvTemp temps[200];
  for (int i = 0; i < 200; ++i) {
    // s dies at the end of each pass, so the text compared later must lie in storage of the
    // stack's own.
    std::string s = "value " + std::to_string(i);
    Orv$PushString(s.data(), static_cast<int32_t>(s.size()));
    Orv$PopTemp(&temps[i]);
  }
  // Pushing more must not reuse the storage of temporaries still held.
  for (int i = 0; i < 200; ++i) Orv$PushString("overwrite!", 10);
  for (int i = 0; i < 200; ++i) PopAll();
  for (int i = 0; i < 200; ++i) {
    // The longest text, "value 199", has 9 bytes and "overwrite!" has 10, so a reused block would
    // show here.
    EXPECT_EQ(std::string(temps[i].ptr, temps[i].len), "value " + std::to_string(i));
    Orv$freestr(&temps[i]);
  }
}

TEST(StringStackTest, TemporaryReleasedOnAnotherThreadAfterItsThreadEnded) {
  OrvTemp t;
  std::thread maker([&] {
    Orv$PushString("crossing", 8);
    Orv$PopTemp(&t);
  });
  maker.join();
  // The popping thread is gone; its arena lives on until this release.
  EXPECT_EQ(std::string(t.ptr, t.len), "crossing");
  Orv$freestr(&t);
}

TEST(StringStackTest, PopStringPadsWithSpacesOrCuts) {
  struct Case {
    const char* pushed;
    int32_t size;
    const char* want;
  } cases[] = {
      {"ABC", 6, "ABC   "},
      {"ABCDEF", 3, "ABC"},
      {"ABC", 3, "ABC"},
      {"", 4, "    "},
  };
  for (const Case& c : cases) {
    Orv$PushString(c.pushed, static_cast<int32_t>(std::strlen(c.pushed)));
    // The check reads buf[c.size], so a new case needs a size below 16.
    char buf[16];
    std::memset(buf, '#', sizeof(buf));
    Orv$PopString(buf, c.size);
    EXPECT_EQ(std::string(buf, c.size), c.want);
    EXPECT_EQ(buf[c.size], '#') << "wrote past the destination";
  }
}

TEST(StringStackTest, PopCStringTerminatesWithinTheSize) {
  char buf[8];
  Orv$PushString("ABCDEFGHIJ", 10);
  // The size includes the terminator: 8 bytes hold 7 characters and a zero, and the result is the
  // length stored, not the 10 pushed.
  EXPECT_EQ(Orv$PopCString(buf, sizeof(buf)), 7);
  EXPECT_STREQ(buf, "ABCDEFG");
  Orv$PushString("AB", 2);
  EXPECT_EQ(Orv$PopCString(buf, sizeof(buf)), 2);
  EXPECT_STREQ(buf, "AB");
  int32_t depth = Orv$StackDepth();
  Orv$PushString("X", 1);
  EXPECT_EQ(Orv$PopCString(buf, 0), 0);  // pops, writes nothing
  EXPECT_EQ(Orv$StackDepth(), depth);
}

TEST(StringHelpersTest, MakeCStringReadsEveryLengthWordForm) {
  // As a signed char, 200 would be -56, so this count shows that the length byte is read as
  // unsigned.
  std::string counted(1, static_cast<char>(200));
  counted += std::string(200, 'N') + "tail";
  struct Case {
    const char* ptr;
    // -1 reads up to the zero byte, -2 takes the first byte as the count, and 0 or more is the
    // length itself. Other negative values, and a null pointer with either kind of length, give
    // empty text.
    int32_t len;
    std::string want;
  } cases[] = {
      {"zero terminated", -1, "zero terminated"},
      {"\x03"
       "ABCDEF",
       -2, "ABC"},
      {counted.c_str(), -2, std::string(200, 'N')},
      {"explicit length", 8, "explicit"},
      {"anything", 0, ""},
      {nullptr, -1, ""},
      {nullptr, 5, ""},
      {"bad", -7, ""},
  };
  for (const Case& c : cases) {
    char* s = drv_MakeCSTRING(c.ptr, c.len);
    // Even refused input yields an allocated empty string, which the caller must free.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), c.want) << c.len;
    std::free(s);
  }
}

TEST(StringHelpersTest, TypeNames) {
  struct Case {
    int32_t type;
    const char* want;
  } cases[] = {{1, "BYTE"},     {2, "SHORT"},    {3, "USHORT"},    {4, "DATE"},
               {5, "TIME"},     {6, "LONG"},     {7, "ULONG"},     {8, "SREAL"},
               {9, "REAL"},     {10, "DECIMAL"}, {11, "PDECIMAL"}, {13, "BFLOAT4"},
               {14, "BFLOAT8"}, {18, "STRING"},  {19, "CSTRING"},  {20, "PSTRING"},
               {22, "GROUP"},   {0, "UNKNOWN"},  {23, "UNKNOWN"},  {-1, "UNKNOWN"}};
  for (const Case& c : cases) EXPECT_STREQ(drv_GetTypeName(c.type), c.want) << c.type;
  // Also covers the codes the table leaves out: 12, 15, 16, 17 and 21.
  for (int32_t t = 1; t <= 22; ++t) EXPECT_STRNE(drv_GetTypeName(t), "UNKNOWN") << t;
}

TEST(StringHelpersTest, DynStrOwnsItsTextAndTravelsOverTheStack) {
  DynStr a("abcdefghij", 10);
  a.Append("klmnopqrst");
  // The source pointer lies in the buffer being grown from 20 to 40 bytes, so the old block has to
  // stay alive until its bytes are copied.
  a.Append(a.Text(), a.Length());  // its own bytes, across a reallocation
  const char* want = "abcdefghijklmnopqrstabcdefghijklmnopqrst";
  EXPECT_STREQ(a.Text(), want);
  // b needs its own copy of the text, or the Clear below would empty it too.
  DynStr b = a;
  a.Clear();
  EXPECT_STREQ(a.Text(), "");
  EXPECT_EQ(b.Length(), 40);
  b.Push();
  DynStr c;
  c.Pop();
  EXPECT_STREQ(c.Text(), want);
  DynStr empty;
  EXPECT_STREQ(empty.Text(), "");
  EXPECT_EQ(empty.Length(), 0);
}

}  // namespace
