// Protected run: faults inside frames return to the frame.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/errors.h"
#include "host/protect.h"
#include "runtime/core/protect.h"

namespace {

// Faults made on purpose. The sanitizers must not stop them first: the
// point is the hardware fault.
__attribute__((noinline, no_sanitize("undefined"))) void WriteNull() {
  volatile int* volatile p = nullptr;
  *p = 7;
}

volatile int g_sink;

__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero() {
  volatile int zero = 0;
  g_sink = 10 / zero;
}

// A frame whose body runs a callable and that records what Report got.
template <typename F>
class Frame : public CPPEH {
 public:
  explicit Frame(F f) : CPPEH(4), f_(f) {}
  void Body() override { f_(); }
  bool Report(const OrvFaultInfo* fault) override {
    reported = true;
    code = fault->code;
    const char* t = nullptr;
    text_rc = Fault$GetExceptionString(fault->code, &t);
    text = t != nullptr ? t : "";
    DynStr s;
    Fault$GetCallStack(&s, fault);
    stack = s.Text();
    return true;
  }
  bool reported = false;
  int32_t code = -1;
  int32_t text_rc = -1;
  std::string text;
  std::string stack;

 private:
  F f_;
};

template <typename F>
Frame<F> MakeFrame(F f) {
  return Frame<F>(f);
}

TEST(ProtectTest, NullWriteReturnsToTheFrameWithTextAndCallStack) {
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

TEST(ProtectTest, BodyThatCompletesReturnsZeroWithoutReport) {
  int ran = 0;
  auto frame = MakeFrame([&] { ++ran; });
  EXPECT_EQ(ProtectedRun(&frame), 0);
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(frame.reported);
}

TEST(ProtectTest, DestructorsInTheFaultingBodyRun) {
  struct Guard {
    int* n;
    ~Guard() { ++*n; }
  };
  int unwound = 0;
  auto frame = MakeFrame([&] {
    Guard outer{&unwound};
    {
      Guard inner{&unwound};
      WriteNull();
    }
  });
  EXPECT_EQ(ProtectedRun(&frame), 1);
  EXPECT_EQ(unwound, 2);
}

TEST(ProtectTest, FaultInAnInnerFrameReturnsToTheInnerFrame) {
  int after_inner = 0;
  int inner_result = -1;
  auto inner = MakeFrame([] { WriteNull(); });
  auto outer = MakeFrame([&] {
    inner_result = ProtectedRun(&inner);
    ++after_inner;
  });
  EXPECT_EQ(ProtectedRun(&outer), 0);
  EXPECT_EQ(inner_result, 1);
  EXPECT_TRUE(inner.reported);
  EXPECT_EQ(after_inner, 1);
  EXPECT_FALSE(outer.reported);

  // The thread keeps working after a handled fault: the next one is caught too.
  auto again = MakeFrame([] { DivideByZero(); });
  EXPECT_EQ(ProtectedRun(&again), 1);
  EXPECT_EQ(again.code, SIGFPE);
}

TEST(ProtectTest, BodyThatCatchesAFaultItselfIsStillProtected) {
  int caught = 0;
  auto frame = MakeFrame([&] {
    try {
      WriteNull();
    } catch (const OrvFault& f) {
      if (f.info.code == SIGSEGV) ++caught;
    }
    WriteNull();
  });
  EXPECT_EQ(ProtectedRun(&frame), 1);
  EXPECT_EQ(caught, 1);
  EXPECT_EQ(frame.code, SIGSEGV);
}

TEST(ProtectTest, DecliningFilterPassesTheFaultToTheOuterFrame) {
  class Declining : public CPPEH {
   public:
    Declining() : CPPEH(0) {}
    void Body() override { WriteNull(); }
    int32_t Filter(const OrvFaultInfo*) override { return 0; }
    bool Report(const OrvFaultInfo*) override {
      reported = true;
      return true;
    }
    bool reported = false;
  };
  Declining inner;
  bool returned = false;
  auto outer = MakeFrame([&] {
    ProtectedRun(&inner);
    returned = true;
  });
  EXPECT_EQ(ProtectedRun(&outer), 1);
  EXPECT_FALSE(inner.reported);
  EXPECT_FALSE(returned);
  EXPECT_TRUE(outer.reported);
  EXPECT_EQ(outer.code, SIGSEGV);

  // Outermost: there is nobody to pass it to, so it is reported here.
  Declining alone;
  EXPECT_EQ(ProtectedRun(&alone), 1);
  EXPECT_TRUE(alone.reported);
}

TEST(ProtectTest, CppExceptionFromTheBodyIsAFaultToo) {
  auto frame = MakeFrame([] { throw std::runtime_error("boom"); });
  EXPECT_EQ(ProtectedRun(&frame), 1);
  EXPECT_TRUE(frame.reported);
  EXPECT_EQ(frame.code, 0);
  EXPECT_EQ(frame.text, "Unhandled exception");
}

TEST(ProtectTest, DefaultReportLeavesError90) {
  class Plain : public CPPEH {
   public:
    Plain() : CPPEH(0) {}
    void Body() override { WriteNull(); }
  } frame;
  Orv$clearerror();
  EXPECT_EQ(ProtectedRun(&frame), 1);
  EXPECT_EQ(Orv$ERRORCODE(), 90);
  EXPECT_STREQ(Orv$FILEERROR(), "Access Violation");
  EXPECT_STRNE(Orv$FILEERRORDETAIL(), "");
  Orv$clearerror();
}

TEST(ProtectTest, ExceptionTexts) {
  const char* t = nullptr;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    EXPECT_EQ(Fault$GetExceptionString(sig, &t), 0) << sig;
    EXPECT_STRNE(t, "");
  }
  EXPECT_NE(Fault$GetExceptionString(12345, &t), 0);
}

TEST(ProtectTest, FaultInOneThreadWhileAnotherRunsFrames) {
  std::atomic<bool> stop{false};
  std::atomic<int> clean_runs{0};
  std::atomic<int> bad{0};
  std::thread worker([&] {
    while (!stop.load()) {
      auto f = MakeFrame([] {});
      if (ProtectedRun(&f) != 0 || f.reported) bad.fetch_add(1);
      clean_runs.fetch_add(1);
    }
  });
  int faults = 0;
  std::thread faulter([&] {
    for (int i = 0; i < 50; ++i) {
      auto f = MakeFrame([] { WriteNull(); });
      if (ProtectedRun(&f) == 1 && f.code == SIGSEGV) ++faults;
    }
  });
  faulter.join();
  while (clean_runs.load() < 100) std::this_thread::yield();
  stop = true;
  worker.join();
  EXPECT_EQ(faults, 50);
  EXPECT_EQ(bad.load(), 0);
}

// Recurses until the stack runs out.
__attribute__((noinline)) int Recurse(int depth) {
  volatile char pad[256];
  pad[0] = static_cast<char>(depth);
  if (depth == 1 << 30) return 0;  // never reached: the stack ends first
  return Recurse(depth + 1) + pad[0];
}

TEST(ProtectTest, ExhaustedStackIsHandledOnTheAlternateStack) {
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

using ProtectDeathTest = ::testing::Test;

TEST(ProtectDeathTest, FaultOutsideAnyFrameBehavesAsWithoutTheRuntime) {
  auto frame = MakeFrame([] {});
  ProtectedRun(&frame);  // the handler is installed now
  // Without the runtime the process dies of the fault (by the signal, or by
  // a sanitizer's report when one handles it): so it must here.
  EXPECT_DEATH(WriteNull(), "");
}

void ExitFromEarlierHandler(int) {
  _exit(42);
}

TEST(ProtectDeathTest, FaultOutsideAnyFrameReachesTheEarlierHandler) {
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
