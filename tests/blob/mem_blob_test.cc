// MemBlob: copy on write, slices, sizes, handle tokens, record-buffer ops.
#include "blob/mem_blob.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "blob/memo_blob.h"
#include "host/gmem.h"
#include "host/strings.h"

namespace {

// GetData is null for an empty value, so that case gives an empty string without touching the
// pointer. The explicit length keeps zero bytes inside the value, which the resize tests compare.
std::string Bytes(IMemBlob* b) {
  return b->GetSize() ? std::string(reinterpret_cast<char*>(b->GetData()), b->GetSize()) : "";
}
// Pops one string off the host's stack and copies it before the temp is freed, since the text
// belongs to the temp.
std::string PopAll() {
  OrvTemp t;
  Orv$PopTemp(&t);
  std::string s(t.ptr ? t.ptr : "", static_cast<size_t>(t.len));
  Orv$freestr(&t);
  return s;
}
void Push(const std::string& s) {
  Orv$PushString(s.data(), static_cast<int32_t>(s.size()));
}

// A value held by its maker; released at the end.
struct Held {
  // A write can return a different value than the one it was called on, so tests assign the result
  // back to b. The destructor then releases whichever value b ends with.
  IMemBlob* b = NewMemBlob();
  ~Held() { b->Release(); }
};

TEST(MemBlob, WritesInPlaceWhenOnlyOneHolds) {
  Held v;
  EXPECT_EQ(v.b->GetSize(), 0u);
  EXPECT_EQ(v.b->GetData(), nullptr);
  EXPECT_EQ(v.b->GetHandle(), 0);
  // With a single holder the write returns the same pointer. Holding the only count is what
  // permits the change in place.
  IMemBlob* same = v.b->SetData("hello", 5);
  EXPECT_EQ(same, v.b);
  EXPECT_EQ(Bytes(v.b), "hello");
  EXPECT_EQ(v.b->GetChanged(), 1);
  v.b->ClearChanged();
  EXPECT_EQ(v.b->GetChanged(), 0);
  // Growth adds zero bytes; shrinking keeps the front.
  v.b = v.b->SetSize(8);
  EXPECT_EQ(Bytes(v.b), std::string("hello\0\0\0", 8));
  v.b = v.b->SetSize(2);
  EXPECT_EQ(Bytes(v.b), "he");
  v.b = v.b->SetSize(0);
  EXPECT_EQ(v.b->GetData(), nullptr);
  EXPECT_EQ(v.b->GetHandle(), 0);
  // Data taken from the value itself survives its own resize.
  v.b = v.b->SetData("abcdef", 6);
  // The source points into the value's own bytes, so they must still be readable while the value
  // goes from 6 bytes to 4: "abcdef" from offset 2 gives "cdef".
  v.b = v.b->SetData(v.b->GetData() + 2, 4);
  EXPECT_EQ(Bytes(v.b), "cdef");
}

TEST(MemBlob, SharedValuesAreCopiedBeforeAWrite) {
  Held row;
  row.b = row.b->SetData("stored", 6);
  row.b->ClearChanged();
  struct Case {
    const char* what;
    IMemBlob* (*write)(IMemBlob*);
    std::string expect;
  } cases[] = {
      {"SetData", [](IMemBlob* b) { return b->SetData("new", 3); }, "new"},
      {"SetSize 0", [](IMemBlob* b) { return b->SetSize(0); }, ""},
      {"SetSize grow", [](IMemBlob* b) { return b->SetSize(8); }, std::string("stored\0\0", 8)},
      {"own handle", [](IMemBlob* b) { return b->SetFromHandle(b->GetHandle()); }, "stored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IMemBlob* buffer = row.b;
    // Raises the count from 1 to 2, so the write below sees a shared value and must make a copy.
    buffer->Link();  // the record buffer holds the row's value too
    IMemBlob* mine = c.write(buffer);
    EXPECT_NE(mine, row.b);
    EXPECT_EQ(Bytes(mine), c.expect);
    EXPECT_EQ(mine->GetChanged(), 1);
    EXPECT_EQ(Bytes(row.b), "stored");
    EXPECT_EQ(row.b->GetChanged(), 0);
    // The write gave up the count taken by Link when it returned the copy: the row's value is back
    // at 1 and the copy starts at 1. A caller must therefore not release the old pointer after
    // such a write.
    EXPECT_EQ(row.b->GetUsage(), 1);
    EXPECT_EQ(mine->GetUsage(), 1);
    mine->Release();
  }
}

TEST(MemBlob, SlicesAreBoundsChecked) {
  Held v;
  struct Set {
    // Offsets count from 0 and both ends are included, so 20 to 24 covers five bytes. They are 64
    // bits wide so that values beyond the 32-bit range reach the bounds check uncut.
    int64_t a, b;
    std::string push;
    int32_t rc;
    std::string expect;
  } sets[] = {
      {0, 9, "0123456789", 0, "0123456789"},
      {5, 4, "ignored", 0, "0123456789"},  // empty range: nothing
      {20, 24, "ABCDE", 0, std::string("0123456789") + std::string(10, '\0') + "ABCDE"},
      {2, 3, "x", 0, std::string("01x 456789") + std::string(10, '\0') + "ABCDE"},  // padded
      {-1, 3, "neg", 75, std::string("01x 456789") + std::string(10, '\0') + "ABCDE"},
      {0, 0xFFFFFFFFll, "big", 8, std::string("01x 456789") + std::string(10, '\0') + "ABCDE"},
      {INT64_MAX - 1, INT64_MAX, "wrap", 8,
       std::string("01x 456789") + std::string(10, '\0') + "ABCDE"},
  };
  // The cases build on one value, so their order matters. Writing 20 to 24 over ten digits fills
  // the gap 10 to 19 with zero bytes and makes 25 bytes; later refused writes must leave exactly
  // that content.
  for (const Set& s : sets) {
    SCOPED_TRACE(testing::Message() << "SetSlice " << s.a << ".." << s.b);
    int32_t depth = Orv$StackDepth();
    Push(s.push);
    // Starts at a code no case expects, so a call that fails to set rc is noticed.
    int32_t rc = -1;
    v.b = v.b->SetSlice(s.a, s.b, &rc);
    EXPECT_EQ(rc, s.rc);
    EXPECT_EQ(Orv$StackDepth(), depth);  // the string is always popped
    EXPECT_EQ(Bytes(v.b), s.expect);
  }
  v.b = v.b->SetData("0123456789", 10);
  struct PushCase {
    int64_t a, b;
    int32_t rc;
    std::string expect;
  } pushes[] = {{0, 99, 0, "0123456789"}, {10, 12, 0, ""}, {7, 3, 0, ""},
                {8, 9, 0, "89"},          {-2, 3, 75, ""}, {0, INT64_MAX, 0, "0123456789"}};
  // Reads past the end are cut to the value: 0 to 99 gives all ten digits, 8 to 9 gives "89", and
  // a start at the size or a reversed range gives an empty string with code 0. A negative start
  // answers 75.
  for (const PushCase& p : pushes) {
    SCOPED_TRACE(testing::Message() << "PushSlice " << p.a << ".." << p.b);
    EXPECT_EQ(v.b->PushSlice(p.a, p.b), p.rc);
    EXPECT_EQ(PopAll(), p.expect);
  }
}

// The process's peak virtual size (VmPeak): any block that was allocated,
// even if freed again at once, shows in it.
uint64_t PeakBytes() {
  FILE* f = fopen("/proc/self/status", "r");
  // Where the status can't be read both readings are 0, and the growth checks then hold without
  // measuring.
  if (f == nullptr) return 0;
  char line[256];
  uint64_t kb = 0;
  while (fgets(line, sizeof line, f) != nullptr) {
    if (sscanf(line, "VmPeak: %" SCNu64, &kb) == 1) break;
  }
  fclose(f);
  return kb * 1024;
}

// A value never grows past kMemBlobMaxSize: every write that would make it
// larger answers 8 without allocating (the sizes just past the limit would
// be allocatable here, so an attempt would show in the peak) and leaves the
// value as it was, also when it is shared.
TEST(MemBlob, SizesPastTheLimitAreRefusedBeforeAllocating) {
  constexpr uint32_t kMax = kMemBlobMaxSize;
  static_assert(kMax < (1u << 31), "offsets and lengths fit the host's signed 32-bit items");
  struct Case {
    const char* what;
    IMemBlob* (*write)(IMemBlob*, int32_t*);
  } cases[] = {
      {"SetSize max + 1", [](IMemBlob* b, int32_t* rc) { return b->SetSize(kMax + 1, rc); }},
      {"SetSize 4e9", [](IMemBlob* b, int32_t* rc) { return b->SetSize(4000000000u, rc); }},
      {"SetSlice ending at max + 1",
       [](IMemBlob* b, int32_t* rc) {
         // Each run needs its own string on the stack, because SetSlice pops it even when it
         // refuses. The end offset is included, so a slice ending at kMax would need kMax + 1
         // bytes.
         Push("x");
         return b->SetSlice(kMax, kMax, rc);
       }},
      {"SetSlice at 2^31 - 2",
       [](IMemBlob* b, int32_t* rc) {
         Push("x");
         return b->SetSlice(2147483646, 2147483646, rc);
       }},
      {"SetData of max + 1 bytes",
       [](IMemBlob* b, int32_t* rc) { return b->SetData("only a few bytes", kMax + 1, rc); }},
  };
  for (bool shared : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (shared ? ", shared" : ""));
      Held v;
      v.b = v.b->SetData("kept", 4);
      if (shared) v.b->Link();
      const int32_t depth = Orv$StackDepth();
      const uint64_t before = PeakBytes();
      int32_t rc = -1;
      IMemBlob* after = c.write(v.b, &rc);
      EXPECT_EQ(rc, 8);
      // Even a shared value comes back as the same pointer: a refused write makes no copy and
      // gives up no count, which is why the extra Link is still released below.
      EXPECT_EQ(after, v.b);
      EXPECT_EQ(Bytes(v.b), "kept");
      EXPECT_EQ(Orv$StackDepth(), depth);
      // The peak may grow by less than 64 MiB, room for small unrelated allocations, while an
      // attempt at the refused sizes would add about 1 GiB or more.
      EXPECT_LT(PeakBytes(), before + (64u << 20)) << "the write allocated";
      if (shared) v.b->Release();
    }
  }
  // A block larger than the limit is not copied in either.
  OrvGlobal big = Orv$GlobalAlloc(GMEM_MOVEABLE, size_t{kMax} + 1);
  ASSERT_NE(big, 0);
  Held v;
  // Read after the big block was made, so that the block itself is already in the peak and only a
  // copy of it would show.
  const uint64_t before = PeakBytes();
  int32_t rc = -1;
  v.b = v.b->SetFromHandle(big, &rc);
  EXPECT_EQ(rc, 8);
  EXPECT_EQ(v.b->GetSize(), 0u);
  EXPECT_LT(PeakBytes(), before + (64u << 20));
  Orv$GlobalFree(big);
}

TEST(MemBlob, HandlesAreRuntimeTokens) {
  Held v;
  OrvGlobal h = Orv$GlobalAlloc(GMEM_MOVEABLE, 4);
  memcpy(Orv$GlobalLock(h), "wxyz", 4);
  Orv$GlobalUnlock(h);
  int32_t rc = -1;
  v.b = v.b->SetFromHandle(h, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Bytes(v.b), "wxyz");
  // The value holds a copy under its own token, so the caller can free its block while the bytes
  // stay.
  EXPECT_NE(v.b->GetHandle(), h);  // the caller keeps its block
  Orv$GlobalFree(h);
  // A freed or never issued token is refused and changes nothing.
  v.b = v.b->SetFromHandle(h, &rc);
  EXPECT_EQ(rc, 75);
  v.b = v.b->SetFromHandle(987654321, &rc);
  EXPECT_EQ(rc, 75);
  EXPECT_EQ(Bytes(v.b), "wxyz");
  EXPECT_TRUE(Orv$GlobalValid(v.b->GetHandle()));
  // Its own token back: the same value, marked changed.
  v.b->ClearChanged();
  // Setting a value from its own token must not free the block before reading it. With one holder
  // the pointer stays the same.
  IMemBlob* same = v.b->SetFromHandle(v.b->GetHandle(), &rc);
  EXPECT_EQ(same, v.b);
  EXPECT_EQ(v.b->GetChanged(), 1);
  EXPECT_EQ(Bytes(v.b), "wxyz");
  // Token 0 is accepted and empties the value, unlike a freed or unknown token.
  v.b = v.b->SetFromHandle(0, &rc);
  EXPECT_EQ(v.b->GetSize(), 0u);
}

TEST(MemBlob, SharingAcrossThreads) {
  // Two holders under different locks write the same shared value at
  // once: each ends with its own copy, the original intact.
  for (int round = 0; round < 200; round++) {
    // The count is 3 after the two Links: one each for a, b and shared. Each thread's write gives
    // up one count for its copy, which leaves 1.
    IMemBlob* shared = NewMemBlob();
    shared = shared->SetData("original", 8);
    shared->Link();
    shared->Link();
    IMemBlob* a = shared;
    IMemBlob* b = shared;
    // Each thread reassigns only its own pointer, and the pointers are read after both joins, so
    // the value's count and bytes are all the threads share.
    std::thread t1([&] { a = a->SetData("first", 5); });
    std::thread t2([&] { b = b->SetSize(3); });
    t1.join();
    t2.join();
    EXPECT_EQ(Bytes(a), "first");
    EXPECT_EQ(Bytes(b), "ori");
    EXPECT_EQ(Bytes(shared), "original");
    EXPECT_EQ(shared->GetUsage(), 1);
    a->Release();
    b->Release();
    shared->Release();
  }
}

// --- record-buffer operations --------------------------------------------

class MemoBlobTest : public ::testing::Test {
 protected:
  MemoBlobTest() {
    memset(&fcb_, 0, sizeof fcb_);
    memset(mcbs_, 0, sizeof mcbs_);
    mcbs_[0].attributes = MEMO_BLOB;
    mcbs_[1].attributes = MEMO_BLOB;
    fcb_.memos = mcbs_;
    fcb_.nmemos = 2;
  }
  ~MemoBlobTest() override {
    // A memo that was never given a value still has the null from memset and is skipped.
    for (Drv_MCB& m : mcbs_)
      if (m.blob) static_cast<IMemBlob*>(m.blob)->Release();
  }
  // Memo numbers count from 1, so memo 1 is mcbs_[0] and memo 2 is mcbs_[1].
  std::string Read(uint16_t memo, const char* prop) {
    const char* text = nullptr;
    int32_t len = -1;
    EXPECT_EQ(MemoBlobReadProperty(&fcb_, memo, prop, &text, &len), 0);
    return std::string(text, static_cast<size_t>(len));
  }
  Drv_FCB fcb_;
  Drv_MCB mcbs_[2];
};

TEST_F(MemoBlobTest, FirstAccessIsEmpty) {
  uint32_t size = 99;
  EXPECT_EQ(MemoBlobGetSize(&fcb_, 2, &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(Read(1, "31894"), "0");
  EXPECT_EQ(Read(1, "31899"), "0");
  EXPECT_EQ(Read(1, "12345"), "0");
}

TEST_F(MemoBlobTest, Properties) {
  struct Case {
    const char* prop;
    std::string value;
    int32_t rc;
    std::string size;
  } cases[] = {
      {"31929", "12abc", 0, "12"},      {"31929", "x12", 0, "0"},        {"31929", "7", 0, "7"},
      {"31929", "4294967296", 75, "7"}, {"31899", "5", 0, "7"},          {"99", "3", 0, "7"},
      {"31929", "4000000000", 8, "7"},  {"31929", "1073741825", 8, "7"},
  };
  // The cases run on one memo in order, and a refused write keeps the earlier size. Text is read
  // up to the first non-digit, so "12abc" gives 12 and "x12" gives 0. 4294967296 doesn't fit 32
  // bits and answers 75; 4000000000 fits but passes the size limit and answers 8.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prop + (" = " + c.value));
    EXPECT_EQ(MemoBlobWriteProperty(&fcb_, 1, c.prop, c.value.data(),
                                    static_cast<int32_t>(c.value.size())),
              c.rc);
    EXPECT_EQ(Read(1, "31929"), c.size);
  }
  EXPECT_EQ(Read(1, "31899"), "1");
  EXPECT_NE(Read(1, "31894"), "0");
  // A token copied through the property text.
  ASSERT_EQ(MemoBlobAssign(&mcbs_[1], "token", 5), 0);
  std::string h = Read(2, "31894");
  // The token goes in as decimal text, and memo 1 then reads the five bytes that memo 2 was given.
  ASSERT_EQ(MemoBlobWriteProperty(&fcb_, 1, "31894", h.data(), static_cast<int32_t>(h.size())), 0);
  EXPECT_EQ(Read(1, "31929"), "5");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(MemoBlobData(&mcbs_[0])), 5), "token");
}

TEST_F(MemoBlobTest, SlicesThroughTheMemoNumber) {
  Push("abc");
  EXPECT_EQ(MemoBlobSetSlice(&fcb_, 1, 0, 2), 0);
  // The range 1 to 5 is cut to the three bytes present, which leaves "bc".
  EXPECT_EQ(MemoBlobPushSlice(&fcb_, 1, 1, 5), 0);
  EXPECT_EQ(PopAll(), "bc");
  int32_t depth = Orv$StackDepth();
  Push("x");
  EXPECT_EQ(MemoBlobSetSlice(&fcb_, 3, 0, 0), 75);  // no such memo: still popped
  EXPECT_EQ(Orv$StackDepth(), depth);
  // Memo number 0 is refused like one past the last, and the pop that follows gets an empty
  // string.
  EXPECT_EQ(MemoBlobPushSlice(&fcb_, 0, 0, 0), 75);
  EXPECT_EQ(PopAll(), "");
  EXPECT_EQ(MemoBlobSize(&mcbs_[0]), 3u);
}

}  // namespace
