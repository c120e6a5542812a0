// CREATE, OPEN and COPY when memory runs out at any one of their
// allocations: each either succeeds or answers 8 and leaves nothing
// behind (nothing listed, counted, linked or bound).
#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "registry/content_ops.h"
#include "registry/mem_content.h"
#include "registry/mem_content_registry.h"
#include "tests/registry/file_fixture.h"
#include "tests/support/test_file.h"

namespace {

// The nothrow allocation with this number (counted from 0 after Arm)
// fails; -1: none fails.
std::atomic<int> g_fail_at{-1};
std::atomic<int> g_count{0};

void Arm(int n) {
  g_count = 0;
  g_fail_at = n;
}
// True when the armed failure happened.
bool Disarm() {
  bool hit = g_fail_at >= 0 && g_count > g_fail_at;
  g_fail_at = -1;
  return hit;
}

}  // namespace

// The store, the registry and the runtime allocate with nothrow new;
// through the throwing form, so the sanitizer's new and delete still pair.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (g_fail_at >= 0 && g_count.fetch_add(1) == g_fail_at) return nullptr;
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  if (g_fail_at >= 0 && g_count.fetch_add(1) == g_fail_at) return nullptr;
  try {
    return ::operator new[](n);  // pairs with delete[]
  } catch (...) {
    return nullptr;
  }
}

namespace {

void ExpectUnbound(TestFile& f) {
  Drv_FCB* fcb = f.fcb();
  EXPECT_EQ(fcb->content, nullptr);
  EXPECT_EQ(fcb->table, nullptr);
  EXPECT_EQ(fcb->working_row, nullptr);
  EXPECT_EQ(fcb->old_row, nullptr);
  for (uint32_t i = 0; i < fcb->nkeys; ++i) {
    EXPECT_EQ(fcb->keys[i].index, nullptr);
    EXPECT_EQ(fcb->keys[i].working_value, nullptr);
    EXPECT_EQ(fcb->keys[i].cursor_value2, nullptr);
  }
}

class AllocFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { MemContentRegistry::Process()->ReleaseAll(); }
  void TearDown() override {
    EXPECT_TRUE(MemContentRegistry::Process()->Verify());
    MemContentRegistry::Process()->ReleaseAll();
  }
};

TEST_F(AllocFailureTest, CreateUndoesWhatItDid) {
  bool succeeded = false;
  for (int n = 0; n < 200 && !succeeded; ++n) {
    TestFile f;
    Arm(n);
    int32_t r = CreateContent(f.fcb());
    bool hit = Disarm();
    ASSERT_TRUE(r == 0 || r == 8) << n << ": " << r;
    ExpectUnbound(f);
    if (r == 8) {
      ASSERT_TRUE(hit);
      EXPECT_EQ(MemContentRegistry::Process()->Count(), 0) << n;
    } else {
      succeeded = !hit;
      EXPECT_EQ(MemContentRegistry::Process()->Count(), 1);
      ASSERT_EQ(RemoveContent(f.fcb()), 0);
    }
  }
  EXPECT_TRUE(succeeded);
}

TEST_F(AllocFailureTest, OpenUndoesWhatItDid) {
  TestFile maker;
  ASSERT_EQ(CreateContent(maker.fcb()), 0);
  bool succeeded = false;
  for (int n = 0; n < 200 && !succeeded; ++n) {
    TestFile f;
    Arm(n);
    int32_t r = OpenContent(f.fcb(), memtest::kReadWriteShared);
    bool hit = Disarm();
    ASSERT_TRUE(r == 0 || r == 8) << n << ": " << r;
    if (r == 8) {
      ExpectUnbound(f);
      // Nothing stays counted: an exclusive open goes through.
      ASSERT_EQ(OpenContent(maker.fcb(), memtest::kReadWriteExclusive), 0);
      CloseContent(maker.fcb());
    } else {
      succeeded = !hit;
      CloseContent(f.fcb());
    }
  }
  EXPECT_TRUE(succeeded);
}

TEST_F(AllocFailureTest, CopyListsNothingWhenItFails) {
  TestFile maker;
  ASSERT_EQ(CreateContent(maker.fcb()), 0);
  bool succeeded = false;
  for (int n = 0; n < 200 && !succeeded; ++n) {
    Arm(n);
    int32_t r = CopyContent(maker.fcb(), "THECOPY");
    bool hit = Disarm();
    ASSERT_TRUE(r == 0 || r == 8) << n << ": " << r;
    FileSpec spec;
    spec.name = "THECOPY";
    TestFile copy(spec);
    if (r == 8) {
      EXPECT_EQ(OpenContent(copy.fcb(), memtest::kReadWriteShared), 2);
    } else {
      succeeded = !hit;
      ASSERT_EQ(OpenContent(copy.fcb(), memtest::kReadWriteExclusive), 0);
      CloseContent(copy.fcb());
      ASSERT_EQ(RemoveContent(copy.fcb()), 0);
    }
  }
  EXPECT_TRUE(succeeded);
}

}  // namespace
