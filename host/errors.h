// Per-thread error state of the host runtime.
//
// Every thread has one error state: an error code (0 = none), the message
// text that belongs to it, an optional file error message and detail text,
// and the file the error belongs to. Drivers report through these routines;
// programs read the state back after each file statement.
//
// Thread-safety: each routine works on the calling thread's state only.
#ifndef HOST_ERRORS_H_
#define HOST_ERRORS_H_

#include <cstdint>

#include "export.h"
#include "records.h"
#include "result_codes.h"

// Reason numbers of the structure error routines (their kind argument).
// The routines return ERR_STRUCTURE, which the driver gives back as its
// result, so a program sees "structure not acceptable" with a message that
// names the file, field, key or memo and the reason.
// Differs from a stored layout (the word says in what).
inline constexpr int32_t STRUCT_MISMATCH = 0;
// A type, a key or memo beyond the limit, or a key component, not accepted.
inline constexpr int32_t STRUCT_NOT_ACCEPTED = 2;
// A memo's declared size too large.
inline constexpr int32_t STRUCT_MEMO_SIZE = 3;
// A string's element size not acceptable.
inline constexpr int32_t STRUCT_STRING_SIZE = 4;
// A field's size, or the record's, too large.
inline constexpr int32_t STRUCT_TOO_LARGE = 5;

extern "C" {
// Sets the error code; the message becomes the runtime's text for the code.
ORV_API void Orv$seterror(int32_t code);
// Sets the file error message and its detail text (either may be null).
ORV_API void Orv$setfileerror(const char* message, const char* detail);
// Names the file that the current error belongs to.
ORV_API void Orv$SetErrorFile(FileObject* file);
ORV_API int32_t Orv$ERRORCODE();
// Message text of the current error ("" when there is none).
ORV_API const char* Orv$ERROR();
// File error message and detail of the current error ("" when none).
ORV_API const char* Orv$FILEERROR();
ORV_API const char* Orv$FILEERRORDETAIL();
// Name of the file the current error belongs to ("" when none).
ORV_API const char* Orv$ERRORFILE();
ORV_API void Orv$clearerror();
// The runtime's message text for an error code.
ORV_API const char* Orv$ErrorText(int32_t code);

// Structure errors. Each records a message naming the object and the word
// ("TYPE", "SIZE", ...) and returns the code to give back
// (ERR_STRUCTURE). kind is the caller's reason number (STRUCT_...); word and
// extra may be null. DFSetComponentError takes the component's 0-based
// position in the key's component list; the message shows it from 1
// ("component 1" is the first component).
ORV_API int32_t DFSetFileerror(int32_t kind, const char* word, const char* extra);
ORV_API int32_t DFSetFielderror(const Drv_FLD* field, int32_t kind, const char* word,
                                const char* extra);
ORV_API int32_t DFSetKeyerror(const Drv_KCB* key, int32_t kind, const char* word,
                              const char* extra);
ORV_API int32_t DFSetMemoerror(const Drv_MCB* memo, int32_t kind, const char* word,
                               const char* extra);
ORV_API int32_t DFSetComponentError(const Drv_KCB* key, int32_t component, int32_t kind,
                                    const char* word, const char* extra);
}

// A saved copy of the calling thread's error state, put back by Restore.
class ORV_API ErrorBlock {
 public:
  ErrorBlock();
  ~ErrorBlock();
  ErrorBlock(const ErrorBlock&) = delete;
  ErrorBlock& operator=(const ErrorBlock&) = delete;

  void Save();     // copies the thread's current error state
  void Restore();  // makes the saved state the thread's current state

 private:
  struct Rep;
  Rep* rep_;
};

#endif  // HOST_ERRORS_H_
