// The per-thread error state behind host/errors.h.
//
// The state is a plain struct of fixed buffers so that it stays usable at
// every point of a thread's life, also from thread-end hooks that run while
// other thread-locals are being destroyed. Texts longer than a buffer are
// cut (a call stack in the detail is the only text that gets near it).
#ifndef RUNTIME_CORE_ERRORS_H_
#define RUNTIME_CORE_ERRORS_H_

#include <cstdint>

namespace orv_core {

struct ErrorState {
  int32_t code;
  // The code for which a file message was recorded before Orv$seterror
  // reported it (0: none pending). Orv$seterror keeps a message recorded
  // for the same code and drops a stale one.
  int32_t pending_code;
  char file_message[512];
  char detail[4096];
  char file_name[512];
};

// The calling thread's state (never null).
ErrorState* ThreadErrorState();

// Records a file message for code: sets the code and the message and
// marks it pending, so the Orv$seterror that follows keeps it.
void RecordFileMessage(int32_t code, const char* message, const char* detail);

}  // namespace orv_core

#endif  // RUNTIME_CORE_ERRORS_H_
