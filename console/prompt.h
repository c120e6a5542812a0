// The console's prompt: the interactive session on a terminal, and Ctrl-C.
//
// Two builds of it: with GNU readline (prompt_readline.cc: line editing,
// Tab completion, history in ~/.memsh_history) and, where the target has no
// readline (Windows), plain lines from standard input (prompt_plain.cc).
#ifndef CONSOLE_PROMPT_H_
#define CONSOLE_PROMPT_H_

#include "console/session.h"

#ifndef MEMSH_VERSION
#define MEMSH_VERSION "0.0.0"
#endif

namespace memsh {

// Ctrl-C stops a running listing or script at its next row (g_interrupted);
// at the prompt it drops the line being typed.
void CatchInterrupt();

// Reads statements at a prompt and runs them until end of input or a
// statement that stops the session.
void Interactive(Session& s);

}  // namespace memsh

#endif  // CONSOLE_PROMPT_H_
