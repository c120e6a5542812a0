// Reference-counted objects and the element array.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/objects.h"

namespace {

// Checks two kinds of ownership: objects that live until their last reference is released, and an
// array that destroys the elements it holds. Counted and Elem report their end to counters outside
// themselves, which can still be read once the object is gone. The counters here are atomic
// because the last release may happen on any thread.
std::atomic<int> g_destroyed{0};
std::atomic<int> g_disposed{0};

class Counted : public ThreadedCInterface {
 public:
  ~Counted() override { g_destroyed.fetch_add(1); }
  void BeforeDispose() override { g_disposed.fetch_add(1); }
};

TEST(ThreadedCInterfaceTest, LastReleaseUnderThreadsDestroysExactlyOnce) {
  for (int round = 0; round < 20; ++round) {
    g_destroyed = 0;
    g_disposed = 0;
    Counted* obj = new Counted;
    constexpr int kThreads = 8;
    // Each thread holds one reference of its own and drops it at the end,
    // after churning; the maker drops its reference meanwhile.
    for (int i = 0; i < kThreads; ++i) obj->Link();
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([obj] {
        for (int k = 0; k < 1000; ++k) {
          // The thread's own reference keeps the count above zero, so this pair can never destroy
          // the object.
          obj->Link();
          obj->Release();
        }
        ThreadedCInterface$Release(obj);
      });
    }
    // The result is 0 if all the threads have already finished, so no exact count can be expected.
    EXPECT_GE(obj->Release(), 0);
    for (auto& t : threads) t.join();
    EXPECT_EQ(g_destroyed.load(), 1);
    EXPECT_EQ(g_disposed.load(), 1);
  }
}

TEST(ThreadedCInterfaceTest, CountsAndWrappers) {
  g_destroyed = 0;
  Counted* obj = new Counted;
  EXPECT_EQ(obj->GetUsage(), 1);
  // GetCount is one less than GetUsage: the maker's reference is left out.
  EXPECT_EQ(obj->GetCount(), 0);
  EXPECT_EQ(ThreadedCInterface$Link(obj), 2);
  EXPECT_EQ(ThreadedCInterface$GetUsage(obj), 2);
  EXPECT_EQ(obj->GetCount(), 1);
  EXPECT_EQ(ThreadedCInterface$Release(obj), 1);
  EXPECT_EQ(g_destroyed.load(), 0);
  EXPECT_EQ(ThreadedCInterface$Release(obj), 0);
  EXPECT_EQ(g_destroyed.load(), 1);
  EXPECT_EQ(ThreadedCInterface$Release(nullptr), 0);
  EXPECT_EQ(ThreadedCInterface$GetUsage(nullptr), 0);
}

struct Elem : selement {
  explicit Elem(int* alive) : alive(alive) { ++*alive; }
  ~Elem() override { --*alive; }
  int* alive;
};

TEST(ExpArrayTest, OwnsItsElements) {
  int alive = 0;
  {
    exp_array a;
    std::vector<Elem*> made;
    for (int i = 0; i < 100; ++i) {
      made.push_back(new Elem(&alive));
      ASSERT_TRUE(a.Add(made.back()));
    }
    EXPECT_EQ(a.Count(), 100);
    EXPECT_EQ(a.Find(made[42]), 42);
    // Take hands the element to the caller, who must delete it, and closes the gap: the element at
    // 43 moves to 42.
    selement* taken = a.Take(42);
    EXPECT_EQ(taken, made[42]);
    EXPECT_EQ(a.Count(), 99);
    EXPECT_EQ(a.At(42), made[43]);
    EXPECT_EQ(a.Find(taken), -1);
    // With 99 elements left the last index is 98.
    EXPECT_EQ(a.Take(99), nullptr);
    EXPECT_EQ(a.Take(-1), nullptr);
    delete taken;
    EXPECT_EQ(alive, 99);
    a.Clear();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(a.Count(), 0);
    ASSERT_TRUE(a.Add(new Elem(&alive)));
  }
  EXPECT_EQ(alive, 0);  // the destructor destroyed the element still held
}

}  // namespace
