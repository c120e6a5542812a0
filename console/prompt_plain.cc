// The prompt without readline: plain lines from standard input, no
// completion or history.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>

#include "console/prompt.h"
#include "console/runner.h"

namespace memsh {
namespace {

void OnInterrupt(int) {
  g_interrupted.store(true);
  // The handler is reset to the default on some systems: keep it.
  std::signal(SIGINT, OnInterrupt);
}

}  // namespace

void CatchInterrupt() {
  std::signal(SIGINT, OnInterrupt);
}

void Interactive(Session& s) {
  s.set_interactive(true);
  // Long work shows a progress line where a person watches it.
  s.set_progress(isatty(STDERR_FILENO) ? STDERR_FILENO : -1);
  s.BeginSource("line");
  std::cout << "memsh " MEMSH_VERSION
               " - the MEMORY driver console. 'help' lists the statements;"
               " end of input leaves.\n";
  std::string line;
  for (;;) {
    g_interrupted.store(false);
    std::cout << (s.continuing() ? "   ...> " : "memsh> ") << std::flush;
    if (!std::getline(std::cin, line)) {
      std::cout << "\n";
      break;
    }
    // Ctrl-C at the prompt also drops the lines of an open block.
    if (g_interrupted.exchange(false)) s.DropBlock();
    bool go = s.RunLine(line);
    if (!go && s.stopped()) break;
  }
  s.EndSource();
}

}  // namespace memsh
