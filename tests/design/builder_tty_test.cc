// The builder on a real terminal: a child run of this program opens the
// builder inside tmux; the test types at it and reads the screen and the
// driver string it wrote. Built where the build makes the terminal library
// (MEM_HAVE_TTY_LIBRARY, every build but the 32-bit one); there the test
// fails, rather than passes unseen, when tmux or the library is missing.
#if MEM_HAVE_TTY_LIBRARY
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/window/window_design.h"
#include "runtime/window/window_script.h"

namespace {

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs inside tmux only (see EndToEnd): edits ORV_TTY_IN and writes the
// result and the string to ORV_TTY_OUT.
TEST(BuilderTty, DISABLED_Child) {
  const char* out = std::getenv("ORV_TTY_OUT");
  if (out == nullptr) GTEST_SKIP() << "run by BuilderTty.EndToEnd";
  std::unique_ptr<orv::Designer> d;
  std::string why;
  ASSERT_TRUE(orv::Designer::Open("MEMORY", &d, &why)) << why;
  const char* in = std::getenv("ORV_TTY_IN");
  std::string s = in != nullptr ? in : "";
  bool terminal = orv::TerminalWindows();
  bool ok = d->EditDriverString(&s);
  std::string tmp = std::string(out) + ".part";
  std::ofstream(tmp) << (terminal ? "tty " : "script ") << (ok ? 1 : 0) << "\n[" << s << "]\n";
  std::rename(tmp.c_str(), out);  // the parent sees the whole file or none
}

class BuilderTtyEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("command -v tmux >/dev/null 2>&1"), 0) << "the test needs tmux";
    const char* lib = std::getenv("ORV_DRIVER_PATH");
    ASSERT_NE(lib, nullptr) << "ORV_DRIVER_PATH names the library directory (ctest sets it)";
    ASSERT_EQ(access((std::string(lib) + "/libOrvWINtty.so").c_str(), R_OK), 0)
        << "this build makes libOrvWINtty.so, but " << lib << " has none";
    socket_ = "orv-design-" + std::to_string(getpid());
    out_ = ::testing::TempDir() + socket_ + ".out";
    std::remove(out_.c_str());
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server 2>/dev/null");
    if (!out_.empty()) std::remove(out_.c_str());
  }

  std::string Tmux(const std::string& args) {
    return Shell("tmux -L " + socket_ + " -f /dev/null " + args);
  }
  std::string Pane() { return Tmux("capture-pane -p -t b"); }

  // Waits until the pane shows text (up to 15 s); returns the last capture.
  std::string WaitFor(const std::string& text) {
    std::string pane;
    for (int i = 0; i < 300; ++i) {
      pane = Pane();
      if (pane.find(text) != std::string::npos) return pane;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the pane never showed \"" << text << "\":\n" << pane;
    return pane;
  }

  std::string socket_, out_;
};

TEST_F(BuilderTtyEnd, EndToEnd) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  // The tmux server outlives this process when ctest stops it at its time
  // limit (60 s), so the child gets a limit of its own: a hang ends, and
  // the server with it.
  std::string cmd = std::string("timeout --foreground 90 env ORV_TTY_OUT=") + out_ +
                    " ORV_TTY_IN= ORV_DRIVER_PATH=" + std::getenv("ORV_DRIVER_PATH") + " " + self +
                    " --gtest_also_run_disabled_tests --gtest_filter=BuilderTty.DISABLED_Child";
  Tmux("new-session -d -s b -x 90 -y 30 '" + cmd + "'");

  std::string pane = WaitFor("Memory Driver String Builder");
  EXPECT_NE(std::string::npos, pane.find("[ ] Unique data on each thread")) << pane;
  EXPECT_NE(std::string::npos, pane.find("< OK >")) << pane;
  EXPECT_NE(std::string::npos, pane.find("< Cancel >")) << pane;
  // The focused check box shows its tip on the status lines.
  EXPECT_NE(std::string::npos, pane.find("The data stored in the file is only accessible"));
  EXPECT_NE(std::string::npos, pane.find("Only applies to files with THREAD attribute."));

  Tmux("send-keys -t b Space");
  WaitFor("[x] Unique data on each thread");

  // Help, then back.
  Tmux("send-keys -t b Tab Enter");
  pane = WaitFor("/THREADEDCONTENT");
  EXPECT_NE(std::string::npos, pane.find("Press any key")) << pane;
  Tmux("send-keys -t b q");
  pane = WaitFor("[x] Unique data on each thread");
  EXPECT_EQ(std::string::npos, pane.find("Press any key")) << pane;

  Tmux("send-keys -t b Tab Enter");
  std::string got;
  for (int i = 0; i < 300 && got.empty(); ++i) {
    got = ReadFile(out_);
    if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ("tty 1\n[/THREADEDCONTENT ]\n", got) << Pane();
}

}  // namespace
#endif  // MEM_HAVE_TTY_LIBRARY
