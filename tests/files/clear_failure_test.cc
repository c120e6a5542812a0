// CLEAR of a record whose first BLOB cannot be emptied (memory ran out)
// answers 8, even when a later BLOB can be.
//
// The test program provides the nothrow operator new that the BLOB values
// are made with: it fails the armed allocation and passes every other on.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "runtime/program/program.h"
#include "tests/support/linked_driver.h"
#include "tests/support/test_file.h"

namespace {

// The nothrow allocation with this number (counted from 0 after arming)
// fails; -1: none fails.
std::atomic<int> g_fail_at{-1};
std::atomic<int> g_count{0};

}  // namespace

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (g_fail_at >= 0 && g_count.fetch_add(1) == g_fail_at) return nullptr;
  try {
    return ::operator new(n);  // the throwing form, so the sanitizer's new and delete pair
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

TEST(ClearFailure, FirstBlobThatCannotBeEmptiedIsTheAnswer) {
  ASSERT_NE(memtest::UseLinkedDriver(), 0);
  orv::FileDecl d("CLEARFAIL");
  d.Name("CLEARFAIL_1").Create().Long("ID").Blob("FIRST").Blob("SECOND");
  std::unique_ptr<orv::File> f;
  ASSERT_NO_FATAL_FAILURE(f = memtest::DeclareAndOpen(d));
  ASSERT_NE(f, nullptr);
  // Neither BLOB holds a value yet: emptying each makes one, the first
  // BLOB's allocation fails.
  g_count = 0;
  g_fail_at = 0;
  orv::Result r = f->Clear(0);
  const bool failed = g_count > 0;
  g_fail_at = -1;
  ASSERT_TRUE(failed);
  EXPECT_EQ(r.code, 8);
  // With memory back, CLEAR works.
  EXPECT_TRUE(f->Clear(0).ok());
  EXPECT_EQ(f->BlobSize(1).value, 0);
  EXPECT_EQ(f->BlobSize(2).value, 0);
}

}  // namespace
