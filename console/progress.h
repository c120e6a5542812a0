// One updating progress line for long work on a terminal: after the first
// second it shows the count and the rate ("import T: 1234567 rows,
// 812345 rows/s"), rewritten in place a few times a second, and erased
// when the work ends. A Progress made disabled (a script, a pipe) prints
// nothing and costs a counter increment per step. The line is written to
// the descriptor directly: a Ctrl-C that interrupts a write must not put a
// stream into a failed state and so lose the erase.
#ifndef CONSOLE_PROGRESS_H_
#define CONSOLE_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace memsh {

class Progress {
 public:
  // terminal: the file descriptor of the terminal, -1 for none; what
  // names the work, unit what is counted ("rows").
  Progress(int terminal, std::string what, std::string unit);
  ~Progress() { Done(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // One more step done.
  void Step() {
    ++count_;
    if (fd_ >= 0 && (count_ & 1023) == 0) Check();
  }
  // Erases the line, if one was shown.
  void Done();

 private:
  void Check();
  void Write(const char* text, size_t n);

  int fd_;  // -1: disabled
  std::string what_, unit_;
  int64_t count_ = 0;
  std::chrono::steady_clock::time_point start_, shown_;
  bool visible_ = false;
};

}  // namespace memsh

#endif  // CONSOLE_PROGRESS_H_
