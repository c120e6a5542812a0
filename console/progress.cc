/*
 * Draws the counter line straight to a file descriptor. Step() calls Check() on every 1024th
 * count, Check() redraws once enough time has passed, and Done() erases a line that is showing.
 */
#include "console/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace memsh {

namespace {
constexpr auto kFirst = std::chrono::seconds(1);
constexpr auto kEvery = std::chrono::milliseconds(200);
}  // namespace

Progress::Progress(int terminal, std::string what, std::string unit)
    : fd_(terminal), what_(std::move(what)), unit_(std::move(unit)) {
  if (fd_ >= 0) start_ = shown_ = std::chrono::steady_clock::now();
}

void Progress::Write(const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd_, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void Progress::Check() {
  auto now = std::chrono::steady_clock::now();
  // Past this line at least a second has gone by, so the rate below never divides by zero.
  if (now - start_ < kFirst || (visible_ && now - shown_ < kEvery)) return;
  shown_ = now;
  double secs = std::chrono::duration<double>(now - start_).count();
  char line[256];
  int n =
      std::snprintf(line, sizeof line, "\r%s: %lld %s, %.0f %s/s\x1b[K", what_.c_str(),
                    static_cast<long long>(count_), unit_.c_str(), count_ / secs, unit_.c_str());
  // snprintf returns the untruncated length, hence the cap: a 300-character line writes 255 bytes.
  if (n > 0) Write(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
  visible_ = true;
}

void Progress::Done() {
  if (visible_) Write("\r\x1b[K", 4);
  visible_ = false;
}

}  // namespace memsh
