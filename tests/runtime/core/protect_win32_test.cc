// Protected run on Windows: the EXCEPTION_POINTERS a frame keeps, the
// system's own handlers inside a body, stack overflow and its recovery, and
// faults outside any frame (the behaviour both platforms share is in
// protect_test.cc).
#include <windows.h>
// windows.h first: the host headers then keep the system's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/runtime/core/protect_frame.h"

namespace {

using namespace protect_test;

TEST(ProtectWin32, NullWriteReturnsToTheFrameWithTheExceptionPointers) {
  auto frame = MakeFrame([] { WriteNull(); });
  EXPECT_EQ(ProtectedRun(&frame), 1);
  ASSERT_TRUE(frame.reported);
  EXPECT_EQ(frame.code, kAccessFault);
  EXPECT_EQ(frame.address, nullptr);  // the address written to
  EXPECT_EQ(frame.text_rc, 0);
  EXPECT_EQ(frame.text, "Access Violation");
  // The records the filter saw, kept past the unwinding: the exception
  // record's code, and the faulting instruction in both records.
  EXPECT_EQ(frame.record_code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_NE(frame.record_address, nullptr);
  EXPECT_EQ(frame.context_eip, reinterpret_cast<DWORD>(frame.record_address));
  // The call stack starts at the faulting instruction, one frame a line.
  ASSERT_FALSE(frame.stack.empty());
  EXPECT_EQ(frame.stack.back(), '\n');
  EXPECT_GE(std::count(frame.stack.begin(), frame.stack.end(), '\n'), 3) << frame.stack;
  char first[16];
  std::snprintf(first, sizeof first, "[0x%08lx]",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(frame.record_address)));
  EXPECT_EQ(frame.stack.find(first), frame.stack.find('\n') - std::strlen(first)) << frame.stack;
}

TEST(ProtectWin32, SystemsOwnHandlersInsideTheBodyComeFirst) {
  // IsBadReadPtr catches the fault of its probe itself: an inner handler
  // sees its fault before the frame does.
  bool bad = false;
  auto frame = MakeFrame([&] { bad = IsBadReadPtr(reinterpret_cast<void*>(16), 4) != 0; });
  EXPECT_EQ(ProtectedRun(&frame), 0);
  EXPECT_TRUE(bad);
  EXPECT_FALSE(frame.reported);
}

// Recurse until the stack runs out: with small frames, and with frames so
// large that each one probes its pages first (the prologue's stack probe).
// Called through a pointer, as the compiler would see that their stack
// accesses cannot fault and leave the call outside the caller's cleanup.
__attribute__((noinline)) int Recurse(int depth) {
  volatile char pad[256];
  pad[0] = static_cast<char>(depth);
  if (depth == 1 << 30) return 0;  // never reached: the stack ends first
  return Recurse(depth + 1) + pad[0];
}

__attribute__((noinline)) int RecurseLarge(int depth) {
  volatile char pad[20000];
  pad[0] = static_cast<char>(depth);
  if (depth == 1 << 30) return 0;
  return RecurseLarge(depth + 1) + pad[0];
}

struct OverflowResult {
  int32_t run = -1;
  DWORD code = 0;
  int32_t large = -1;
  int32_t again = -1;
  int guards = 0;
};

DWORD WINAPI OverflowThread(void* arg) {
  auto* r = static_cast<OverflowResult*>(arg);
  struct Guard {
    int* n;
    ~Guard() { ++*n; }
  };
  auto frame = MakeFrame([r] {
    Guard g{&r->guards};
    int (*volatile recurse)(int) = Recurse;
    g_sink = recurse(0);
  });
  r->run = ProtectedRun(&frame);
  r->code = static_cast<DWORD>(frame.code);
  // The guard page is back: the stack overflows, and is caught, again.
  auto large = MakeFrame([] { g_sink = RecurseLarge(0); });
  r->large = ProtectedRun(&large);
  // And the thread goes on with other faults.
  auto next = MakeFrame([] { WriteNull(); });
  r->again = ProtectedRun(&next);
  return 0;
}

TEST(ProtectWin32, ExhaustedStackIsHandledAndTheStackRecovers) {
  OverflowResult r;
  HANDLE t = CreateThread(nullptr, 256 * 1024, OverflowThread, &r,
                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, 30000), WAIT_OBJECT_0);
  CloseHandle(t);
  EXPECT_EQ(r.run, 1);
  EXPECT_EQ(r.code, static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW));
  EXPECT_EQ(r.guards, 1);
  EXPECT_EQ(r.large, 1);
  EXPECT_EQ(r.again, 1);
}

using ProtectWin32DeathTest = ::testing::Test;

LONG WINAPI EndAtOnce(EXCEPTION_POINTERS*) {
  return EXCEPTION_EXECUTE_HANDLER;
}

TEST(ProtectWin32DeathTest, FaultOutsideAnyFrameBehavesAsWithoutTheRuntime) {
  auto frame = MakeFrame([] {});
  ProtectedRun(&frame);
  // The fault reaches the process's last handler, which here ends the
  // process at once (no debugger or crash dialog of the system).
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(EndAtOnce);
        WriteNull();
      },
      ::testing::ExitedWithCode(static_cast<int>(EXCEPTION_ACCESS_VIOLATION)), "");
}

}  // namespace
