// Module start-up, shut-down and per-thread instance data.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "host/threads.h"
#include "runtime/core/modules.h"

namespace {

struct Data {
  intptr_t thread;  // set by thread_start
  char pad[60];
};

std::mutex g_mu;
int g_process_start = 0;  // guarded by g_mu
int g_process_end = 0;
std::vector<Data*> g_started;  // instances seen by thread_start
std::vector<Data*> g_ended;    // instances seen by thread_end
OrvModule g_module;

void OnProcessStart() {
  std::lock_guard<std::mutex> lock(g_mu);
  ++g_process_start;
}
void OnProcessEnd() {
  std::lock_guard<std::mutex> lock(g_mu);
  ++g_process_end;
}
void OnThreadStart() {
  Data* d = static_cast<Data*>(THR$GetInstance(&g_module));
  // Made zeroed, and the hook sees the same instance that the caller gets.
  for (char c : d->pad) EXPECT_EQ(c, 0);
  d->thread = Orv$THREAD();
  std::lock_guard<std::mutex> lock(g_mu);
  g_started.push_back(d);
}
void OnThreadEnd() {
  Data* d = static_cast<Data*>(THR$GetInstance(&g_module));
  std::lock_guard<std::mutex> lock(g_mu);
  g_ended.push_back(d);
}

class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_module =
        OrvModule{"TEST", OnProcessStart, OnProcessEnd, OnThreadStart, OnThreadEnd, sizeof(Data)};
    g_process_start = g_process_end = 0;
    g_started.clear();
    g_ended.clear();
  }
  void TearDown() override { __systerm(nullptr, &g_module, nullptr, DLL_PROCESS_DETACH); }
};

TEST_F(ModulesTest, InstancesAreMadePerThreadAndEndWithTheirThread) {
  ASSERT_EQ(__sysinit(nullptr, &g_module, nullptr, DLL_PROCESS_ATTACH), 1);
  EXPECT_EQ(g_process_start, 1);
  EXPECT_TRUE(orv_core::ModuleRegistered(&g_module));

  // The loading thread gets one on first use, and the same one again.
  Data* mine = static_cast<Data*>(THR$GetInstance(&g_module));
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(THR$GetInstance(&g_module), mine);
  EXPECT_EQ(mine->thread, Orv$THREAD());

  std::vector<Data*> theirs(4, nullptr);
  std::vector<std::thread> threads;
  // All four hold their instance at the same time, so none can reuse the
  // memory of another's.
  std::latch all_have(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&theirs, &all_have, i] {
      theirs[i] = static_cast<Data*>(THR$GetInstance(&g_module));
      EXPECT_EQ(THR$GetInstance(&g_module), theirs[i]);
      EXPECT_EQ(theirs[i]->thread, Orv$THREAD());
      all_have.arrive_and_wait();
    });
  }
  for (auto& t : threads) t.join();
  std::set<Data*> distinct(theirs.begin(), theirs.end());
  distinct.insert(mine);
  EXPECT_EQ(distinct.size(), 5u);
  {
    std::lock_guard<std::mutex> lock(g_mu);
    EXPECT_EQ(g_started.size(), 5u);
    // Each ended thread handed its own instance to thread_end.
    EXPECT_EQ(std::set<Data*>(g_ended.begin(), g_ended.end()),
              std::set<Data*>(theirs.begin(), theirs.end()));
  }
  EXPECT_EQ(orv_core::ModuleInstanceCount(&g_module), 1);  // the calling thread's

  EXPECT_EQ(__systerm(nullptr, &g_module, nullptr, DLL_PROCESS_DETACH), 1);
  EXPECT_EQ(g_process_end, 1);
  EXPECT_EQ(g_ended.size(), 5u);
  EXPECT_EQ(g_ended.back(), mine);
  EXPECT_FALSE(orv_core::ModuleRegistered(&g_module));
  // After shut-down nothing is handed out and no hook runs again.
  EXPECT_EQ(THR$GetInstance(&g_module), nullptr);
}

TEST_F(ModulesTest, ShutDownTearsDownThreadsStillAlive) {
  ASSERT_EQ(__sysinit(nullptr, &g_module, nullptr, DLL_PROCESS_ATTACH), 1);
  std::mutex m;
  std::condition_variable cv;
  bool have = false, go = false;
  Data* theirs = nullptr;
  std::thread alive([&] {
    theirs = static_cast<Data*>(THR$GetInstance(&g_module));
    std::unique_lock<std::mutex> lock(m);
    have = true;
    cv.notify_all();
    cv.wait(lock, [&] { return go; });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return have; });
  }
  __systerm(nullptr, &g_module, nullptr, DLL_PROCESS_DETACH);
  {
    std::lock_guard<std::mutex> lock(g_mu);
    ASSERT_EQ(g_ended.size(), 1u);
    EXPECT_EQ(g_ended[0], theirs);
  }
  {
    std::lock_guard<std::mutex> lock(m);
    go = true;
  }
  cv.notify_all();
  alive.join();
  // The thread's own end does not tear it down a second time.
  EXPECT_EQ(g_ended.size(), 1u);
}

TEST_F(ModulesTest, ThreadDetachEndsTheCallingThreadsInstanceOnly) {
  ASSERT_EQ(__sysinit(nullptr, &g_module, nullptr, DLL_PROCESS_ATTACH), 1);
  EXPECT_EQ(__sysinit(nullptr, &g_module, nullptr, DLL_PROCESS_ATTACH), 1);
  EXPECT_EQ(g_process_start, 1);  // a second start-up is not a second module
  std::thread t([] {
    EXPECT_EQ(__systhrinit(nullptr, &g_module, nullptr, DLL_THREAD_ATTACH), 1);
    EXPECT_EQ(g_started.size(), 1u);
    Data* d = static_cast<Data*>(THR$GetInstance(&g_module));
    EXPECT_EQ(__systhrterm(nullptr, &g_module, nullptr, DLL_THREAD_DETACH), 1);
    ASSERT_EQ(g_ended.size(), 1u);
    EXPECT_EQ(g_ended[0], d);
  });
  t.join();
  EXPECT_EQ(g_ended.size(), 1u);
  EXPECT_EQ(orv_core::ModuleInstanceCount(&g_module), 0);
}

TEST(ThreadNumberTest, SmallDistinctNumberPerThread) {
  intptr_t mine = Orv$THREAD();
  EXPECT_GT(mine, 0);
  EXPECT_EQ(Orv$THREAD(), mine);
  intptr_t other = 0;
  std::thread t([&] { other = Orv$THREAD(); });
  t.join();
  EXPECT_GT(other, 0);
  EXPECT_NE(other, mine);
}

}  // namespace
