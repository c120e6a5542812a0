// memsh: declare memory tables and run file statements on them,
// interactively or from scripts.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <readline/history.h>
#include <readline/readline.h>

#include "console/runner.h"
#include "console/session.h"

#ifndef MEMSH_VERSION
#define MEMSH_VERSION "0.0.0"
#endif

namespace {

const char kUsage[] =
    "usage: memsh [options] [FILE...]\n"
    "\n"
    "Declares memory tables and runs file statements on them through the\n"
    "runtime, as a 4GL program does. Without FILE or -c it reads statements\n"
    "from standard input: interactively on a terminal (line editing, history\n"
    "in ~/.memsh_history), else as a script.\n"
    "\n"
    "  FILE...        run these scripts in order ('-' is standard input)\n"
    "  -c STATEMENTS  run these statements (';' separates them); may repeat\n"
    "  -bail          stop at the first failing statement or expectation\n"
    "  -echo          print each statement before its outcome\n"
    "  -i             interactive after the scripts\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "The exit status is 0 when every statement succeeded or failed as the\n"
    "expectation after it said, and every expectation held; else 1 (2 for a\n"
    "usage error). Statements: 'help' or docs/console.md.\n";

volatile sig_atomic_t in_readline = 0;

// The session whose words Tab completes at the prompt.
memsh::Session* completing = nullptr;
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
  memsh::g_interrupted.store(true);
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

void Interactive(memsh::Session& s) {
  s.set_interactive(true);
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
    memsh::g_interrupted.store(false);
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
    if (memsh::g_interrupted.exchange(false)) s.DropBlock();
    bool go = s.RunLine(line);
    std::free(line);
    if (!go && s.stopped()) break;
  }
  completing = nullptr;
  if (!history.empty()) history_truncate_file(history.c_str(), 1000);
  s.EndSource();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<bool, std::string>> inputs;  // (is -c, text or path)
  bool bail = false, echo = false, interactive = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h" || a == "-help") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--version" || a == "-version") {
      std::cout << "memsh " MEMSH_VERSION "\n";
      return 0;
    } else if (a == "-bail" || a == "--bail") {
      bail = true;
    } else if (a == "-echo" || a == "--echo" || a == "-v") {
      echo = true;
    } else if (a == "-i") {
      interactive = true;
    } else if (a == "-c") {
      if (i + 1 >= argc) {
        std::cerr << "memsh: -c needs the statements\n" << kUsage;
        return 2;
      }
      inputs.emplace_back(true, argv[++i]);
    } else if (a.size() > 1 && a[0] == '-') {
      std::cerr << "memsh: unknown option " << a << "\n" << kUsage;
      return 2;
    } else {
      inputs.emplace_back(false, a);
    }
  }

  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);

  memsh::Session s(std::cout, std::cerr);
  s.set_bail(bail);
  s.set_echo(echo);
  bool tty = isatty(STDIN_FILENO);
  int status = 0;
  if (inputs.empty() && tty) {
    // The user saw every outcome; leaving an interactive session is no
    // failure, unless `exit N` says otherwise.
    Interactive(s);
    if (s.exit_code() >= 0) status = s.exit_code();
  } else {
    if (inputs.empty()) inputs.emplace_back(false, "-");
    for (const auto& [command, text] : inputs) {
      if (command) {
        s.BeginSource("-c");
        size_t start = 0;
        while (start <= text.size() && !s.stopped()) {
          size_t nl = text.find('\n', start);
          if (nl == std::string::npos) nl = text.size();
          s.RunLine(std::string_view(text).substr(start, nl - start));
          start = nl + 1;
        }
        s.EndSource();
      } else if (text == "-") {
        s.BeginSource("stdin");
        std::string line;
        while (!s.stopped() && std::getline(std::cin, line)) s.RunLine(line);
        s.EndSource();
      } else {
        s.RunFile(text);
      }
      if (s.stopped()) break;
    }
    if (s.expectations() > 0 || s.unexpected_failures() > 0) std::cout << s.Summary() << "\n";
    status = s.ExitStatus();
    if (interactive && tty && !s.stopped()) {
      Interactive(s);
      if (s.exit_code() >= 0) status = s.exit_code();
    }
  }
  std::cout.flush();
  s.Shutdown();
  return status;
}
