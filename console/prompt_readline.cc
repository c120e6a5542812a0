// The prompt with GNU readline: line editing, Tab completion of the
// session's words, history in ~/.memsh_history.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <readline/history.h>
#include <readline/readline.h>

#include "console/prompt.h"
#include "console/runner.h"

namespace memsh {
namespace {

volatile sig_atomic_t in_readline = 0;

// The session whose words Tab completes at the prompt.
Session* completing = nullptr;
std::vector<std::string> candidates;

char* NextCandidate(const char* text, int state) {
  static size_t next;
  if (state == 0) {
    candidates = completing ? completing->Completions(text) : std::vector<std::string>();
    next = 0;
  }
  return next < candidates.size() ? strdup(candidates[next++].c_str()) : nullptr;
}

char** Complete(const char* text, int, int) {
  rl_attempted_completion_over = 1;  // no file names in place of statements
  return rl_completion_matches(text, NextCandidate);
}

void OnInterrupt(int) {
  g_interrupted.store(true);
  if (in_readline) {
    // Ctrl-C at the prompt drops the line being typed.
    if (write(STDOUT_FILENO, "\n", 1) < 0) {
    }
    rl_on_new_line();
    rl_replace_line("", 0);
    rl_redisplay();
  }
}

std::string HistoryPath() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return "";
  return std::string(home) + "/.memsh_history";
}

}  // namespace

void Interactive(Session& s) {
  s.set_interactive(true);
  // Long work shows a progress line where a person watches it.
  s.set_progress(isatty(STDERR_FILENO) ? STDERR_FILENO : -1);
  s.BeginSource("line");
  std::cout << "memsh " MEMSH_VERSION
               " - the MEMORY driver console. 'help' lists the statements;"
               " Ctrl-D leaves.\n";
  rl_catch_signals = 0;
  completing = &s;
  rl_attempted_completion_function = Complete;
  // '.' belongs to a word: Tab after "Cust." offers the file's labels.
  rl_basic_word_break_characters = const_cast<char*>(" \t\n;=[]{}(),'\"");
  std::string history = HistoryPath();
  using_history();
  // append_history needs the file to exist: make it on the first run.
  if (!history.empty() && read_history(history.c_str()) != 0) write_history(history.c_str());
  for (;;) {
    g_interrupted.store(false);
    std::cout.flush();
    in_readline = 1;
    char* line = readline(s.continuing() ? "   ...> " : "memsh> ");
    in_readline = 0;
    if (line == nullptr) {
      std::cout << "\n";
      break;
    }
    if (*line) {
      add_history(line);
      if (!history.empty()) append_history(1, history.c_str());
    }
    // Ctrl-C at the prompt also drops the lines of an open block.
    if (g_interrupted.exchange(false)) s.DropBlock();
    bool go = s.RunLine(line);
    std::free(line);
    if (!go && s.stopped()) break;
  }
  completing = nullptr;
  if (!history.empty()) history_truncate_file(history.c_str(), 1000);
  s.EndSource();
}

void CatchInterrupt() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnInterrupt;
  // A write that Ctrl-C interrupts goes on: an interrupted write would put
  // the output stream into a failed state for the rest of the session.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace memsh
