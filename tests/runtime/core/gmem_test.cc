// Movable memory blocks and their handle tokens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/gmem.h"

namespace {

TEST(GlobalMemory, TokensAreSmallAndOnlyIssuedOnesWork) {
  OrvGlobal h = Orv$GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(h, 0);
  EXPECT_GT(h, 0);
  EXPECT_LE(static_cast<uintptr_t>(h), UINT32_MAX);  // prints as at most 10 digits
  uint8_t* p = static_cast<uint8_t*>(Orv$GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(reinterpret_cast<intptr_t>(p), h);  // a token, not the address
  EXPECT_EQ(Orv$GlobalUnlock(h), 0);

  // Tokens never issued, or freed, are refused by every call.
  uint8_t local[16] = {};
  const OrvGlobal refused[] = {0, -1, reinterpret_cast<OrvGlobal>(local), h + 1000000};
  for (OrvGlobal bad : refused) {
    EXPECT_EQ(Orv$GlobalLock(bad), nullptr) << bad;
    EXPECT_EQ(Orv$GlobalSize(bad), 0u) << bad;
    EXPECT_EQ(Orv$GlobalReAlloc(bad, 4, GMEM_MOVEABLE), 0) << bad;
    EXPECT_EQ(Orv$GlobalUnlock(bad), 0) << bad;
    EXPECT_FALSE(Orv$GlobalValid(bad)) << bad;
  }
  EXPECT_EQ(Orv$GlobalFree(h), 0);
  EXPECT_EQ(Orv$GlobalLock(h), nullptr);
  EXPECT_EQ(Orv$GlobalFree(h), h);  // a second free is refused
#if !defined(_WIN32)
  // The stand-in hands out no freed token again (Windows may reissue a
  // freed HGLOBAL).
  OrvGlobal next = Orv$GlobalAlloc(GMEM_MOVEABLE, 16);
  EXPECT_NE(next, h);
  Orv$GlobalFree(next);
#endif
}

TEST(GlobalMemory, ResizeKeepsBytesAndZeroesGrowth) {
  OrvGlobal h = Orv$GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(h, 0);
  EXPECT_EQ(Orv$GlobalSize(h), 0u);
  std::string expect;
  // Grow step by step, writing each new part; shrink and regrow in between
  // to check that bytes given up come back as zero.
  for (size_t size : {5u, 6u, 100u, 3u, 50u, 5000u}) {
    ASSERT_EQ(Orv$GlobalReAlloc(h, size, GMEM_MOVEABLE), h) << size;
    EXPECT_EQ(Orv$GlobalSize(h), size);
    uint8_t* p = static_cast<uint8_t*>(Orv$GlobalLock(h));
    if (size < expect.size()) expect.resize(size);
    for (size_t i = 0; i < size; ++i) {
      uint8_t want = i < expect.size() ? static_cast<uint8_t>(expect[i]) : 0;
      ASSERT_EQ(p[i], want) << "size " << size << " byte " << i;
    }
    expect.resize(size);
    for (size_t i = 0; i < size; ++i) expect[i] = static_cast<char>('a' + (i * 7 + size) % 26);
    std::memcpy(p, expect.data(), size);
    Orv$GlobalUnlock(h);
  }
  Orv$GlobalFree(h);
}

TEST(GlobalMemory, LockedBlocksDoNotMove) {
  OrvGlobal h = Orv$GlobalAlloc(GMEM_MOVEABLE, 8);
  void* p = Orv$GlobalLock(h);
  EXPECT_EQ(Orv$GlobalLock(h), p);                       // locks count
  EXPECT_EQ(Orv$GlobalReAlloc(h, 4, GMEM_MOVEABLE), h);  // shrinking stays in place
  EXPECT_EQ(Orv$GlobalReAlloc(h, 8, GMEM_MOVEABLE), h);
  EXPECT_EQ(Orv$GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE), 0);  // would move
  EXPECT_EQ(Orv$GlobalSize(h), 8u);
  EXPECT_EQ(Orv$GlobalUnlock(h), 1);
  EXPECT_EQ(Orv$GlobalUnlock(h), 0);
  EXPECT_EQ(Orv$GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE), h);
  EXPECT_EQ(Orv$GlobalSize(h), size_t{1} << 20);
  EXPECT_EQ(Orv$GlobalFree(h), 0);
}

TEST(GlobalMemory, ThreadsShareTheTokenTable) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 500; ++i) {
        OrvGlobal h = Orv$GlobalAlloc(GMEM_MOVEABLE, 8);
        uint8_t* p = static_cast<uint8_t*>(Orv$GlobalLock(h));
        if (p == nullptr) {
          ++failures[t];
          continue;
        }
        std::memset(p, t, 8);
        Orv$GlobalUnlock(h);
        if (Orv$GlobalReAlloc(h, 64, GMEM_MOVEABLE) != h) ++failures[t];
        p = static_cast<uint8_t*>(Orv$GlobalLock(h));
        if (p[7] != t || p[8] != 0) ++failures[t];
        Orv$GlobalUnlock(h);
        if (Orv$GlobalFree(h) != 0) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << t;
}

}  // namespace
