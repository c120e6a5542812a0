// The per-thread error state behind host/errors.h.
//
// The runtime may be opened with dlopen at any time, so its per-thread
// state must fit the few bytes of static TLS that the loader keeps spare
// for late libraries. The state is split accordingly:
//   - the codes live in the thread's static TLS (initial-exec: every
//     statement reads and writes them, one thread-pointer access each),
//     so an error code can always be recorded;
//   - the texts (file message, detail, error file: about 5 KB) live in a
//     block made when the thread first records a text. Without memory for
//     it a text is dropped and reads as empty; the code still stands.
// The block stays valid for the thread's whole life, also for thread-end
// hooks that run while other thread-locals are being destroyed: it is
// freed by a thread-specific data destructor, which runs after the C++
// thread-local destructors. Texts longer than a buffer are cut (a call
// stack in the detail is the only text that gets near it).
#ifndef RUNTIME_CORE_ERRORS_H_
#define RUNTIME_CORE_ERRORS_H_

#include <cstdint>

namespace orv_core {

struct ErrorTexts {
  char file_message[512];
  char detail[4096];
  char file_name[512];
};

struct ErrorState {
  int32_t code;
  // The code for which a file message was recorded before Orv$seterror
  // reported it (0: none pending). Orv$seterror keeps a message recorded
  // for the same code and drops a stale one.
  int32_t pending_code;
  ErrorTexts* texts;  // null until the thread records a text
};

// The calling thread's state (never null).
ErrorState* ThreadErrorState();

// The calling thread's texts, made on first use; null without memory.
ErrorTexts* ThreadErrorTexts();

// Records a file message for code: sets the code and the message and
// marks it pending, so the Orv$seterror that follows keeps it.
void RecordFileMessage(int32_t code, const char* message, const char* detail);

}  // namespace orv_core

#endif  // RUNTIME_CORE_ERRORS_H_
