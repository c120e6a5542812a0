// Fuzz target: the console's language. Each input is a script: a fresh
// session runs it line by line (as memsh runs a script file) on a thread
// of its own, so that the per-thread state of the runtime and the driver
// (error state, string stack, the thread's registry of contents) begins
// empty and ends with the input. What the session prints is discarded.
//
// Bounds, so that a finding is a fault and not just a long script: the
// session takes at most kSteps steps (statements, repeats included, and
// listed rows; Session::set_step_limit), and inputs longer than kMaxInput
// bytes are skipped. The runtime's file access is off (harness.h): `read`,
// `cat` and a trace file are refused, nothing is loaded by name, windows
// are scripted.
//
// Checks after each input, once every file has had its final release: the
// process-wide registry of contents verifies (names unique, counts true);
// then the contents that THREAD files left in it (such contents live until
// the process ends) are released, so the next input starts from none.
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

#include "console/session.h"
#include "fuzz/harness.h"
#include "registry/mem_content_registry.h"

namespace {

constexpr size_t kMaxInput = 8192;
constexpr int64_t kSteps = 3000;

// Takes whatever is written and keeps nothing.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == EOF ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void RunScript(std::string_view text) {
  NullBuffer sink;
  std::ostream out(&sink), err(&sink);
  memsh::Session session(out, err);
  session.set_step_limit(kSteps);
  session.BeginSource("fuzz.msh");
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (!session.RunLine(text.substr(start, end - start))) break;
    start = end + 1;
  }
  session.EndSource();
  session.Shutdown();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SetUpProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;  // not added to the corpus
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::thread runner([text] { RunScript(text); });
  runner.join();
  fuzz::ForgetWindows();
  MemContentRegistry* registry = MemContentRegistry::Process();
  FUZZ_CHECK(registry->Verify(), "the process-wide registry of contents after the script");
  registry->ReleaseAll();
  return 0;
}
