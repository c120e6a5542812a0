// Protected run on POSIX: the fault's text and call stack, a stack overflow
// handled on the alternate signal stack, and faults outside any frame (the
// behaviour both platforms share is in protect_test.cc).

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "runtime/core/protect.h"
#include "tests/runtime/core/protect_frame.h"

namespace {

using namespace protect_test;

TEST(ProtectPosix, NullWriteReturnsToTheFrameWithTextAndCallStack) {
  auto frame = MakeFrame([] { WriteNull(); });
  EXPECT_EQ(ProtectedRun(&frame), 1);
  ASSERT_TRUE(frame.reported);
  EXPECT_EQ(frame.code, SIGSEGV);
  EXPECT_EQ(frame.text_rc, 0);
  EXPECT_EQ(frame.text, "Access Violation");
  EXPECT_FALSE(frame.stack.empty());
  EXPECT_EQ(frame.stack.back(), '\n');
  EXPECT_GE(std::count(frame.stack.begin(), frame.stack.end(), '\n'), 2) << frame.stack;
}

// Recurses until the stack runs out.
__attribute__((noinline)) int Recurse(int depth) {
  volatile char pad[256];
  pad[0] = static_cast<char>(depth);
  if (depth == 1 << 30) return 0;  // never reached: the stack ends first
  return Recurse(depth + 1) + pad[0];
}

TEST(ProtectPosix, ExhaustedStackIsHandledOnTheAlternateStack) {
  // A thread with a small stack, so the overflow comes quickly.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  struct Result {
    int32_t run = -1;
    int32_t code = -1;
    int32_t again = -1;
  } result;
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* arg) -> void* {
                  Result* r = static_cast<Result*>(arg);
                  auto frame = MakeFrame([] { g_sink = Recurse(0); });
                  r->run = ProtectedRun(&frame);
                  r->code = frame.code;
                  // The thread's stack and alternate stack are usable again.
                  auto next = MakeFrame([] { WriteNull(); });
                  r->again = ProtectedRun(&next);
                  return nullptr;
                },
                &result),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(result.run, 1);
  EXPECT_EQ(result.code, SIGSEGV);
  EXPECT_EQ(result.again, 1);
}

using ProtectPosixDeathTest = ::testing::Test;

TEST(ProtectPosixDeathTest, FaultOutsideAnyFrameBehavesAsWithoutTheRuntime) {
  auto frame = MakeFrame([] {});
  ProtectedRun(&frame);  // the handler is installed now
  // Without the runtime the process dies of the fault (by the signal, or by
  // a sanitizer's report when one handles it): so it must here.
  EXPECT_DEATH(WriteNull(), "");
}

void ExitFromEarlierHandler(int) {
  _exit(42);
}

TEST(ProtectPosixDeathTest, FaultOutsideAnyFrameReachesTheEarlierHandler) {
  EXPECT_EXIT(
      {
        struct sigaction sa = {};
        sa.sa_handler = ExitFromEarlierHandler;
        sigaction(SIGSEGV, &sa, nullptr);
        orv_core::ReinstallFaultHandlers();
        auto inside = MakeFrame([] { WriteNull(); });
        if (ProtectedRun(&inside) != 1) _exit(1);  // ours inside a frame
        WriteNull();                               // the earlier one outside
        _exit(2);
      },
      ::testing::ExitedWithCode(42), "");
}

}  // namespace
