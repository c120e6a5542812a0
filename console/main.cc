// memsh: declare memory tables and run file statements on them,
// interactively or from scripts.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "console/prompt.h"
#include "console/session.h"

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

}  // namespace

// Reads the arguments in full before running anything, so an option holds for all inputs wherever
// it stands, and scripts and -c texts run in the order given. --help and --version return as soon
// as they are met; a usage error returns 2 with nothing run.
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
      // Takes the next argument whatever it looks like, so statements that begin with '-' are not
      // read as an option.
      inputs.emplace_back(true, argv[++i]);
    } else if (a.size() > 1 && a[0] == '-') {
      std::cerr << "memsh: unknown option " << a << "\n" << kUsage;
      return 2;
    } else {
      // A lone '-' is too short for the option test above and ends up here as an input.
      inputs.emplace_back(false, a);
    }
  }

  // Comes before any input runs, so that Ctrl-C sets g_interrupted instead of ending the program.
  memsh::CatchInterrupt();

  memsh::Session s(std::cout, std::cerr);
  s.set_bail(bail);
  s.set_echo(echo);
  bool tty = isatty(STDIN_FILENO);
  int status = 0;
  if (inputs.empty() && tty) {
    // The user saw every outcome; leaving an interactive session is no
    // failure, unless `exit N` says otherwise.
    memsh::Interactive(s);
    if (s.exit_code() >= 0) status = s.exit_code();
  } else {
    // Standard input that is not a terminal is read as a script, as if '-' had been given.
    if (inputs.empty()) inputs.emplace_back(false, "-");
    for (const auto& [command, text] : inputs) {
      if (command) {
        s.BeginSource("-c");
        size_t start = 0;
        // With <=, an empty text still passes one empty line to RunLine(). For a, newline, b (size
        // 3), nl is 1 and then 3, start goes 0, 2, 4, and the loop ends.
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
    // The status of the scripts is taken here; an interactive session after them replaces it only
    // when exit_code() is not negative.
    status = s.ExitStatus();
    // Without a terminal on standard input, -i has no effect.
    if (interactive && tty && !s.stopped()) {
      memsh::Interactive(s);
      if (s.exit_code() >= 0) status = s.exit_code();
    }
  }
  std::cout.flush();
  s.Shutdown();
  return status;
}
