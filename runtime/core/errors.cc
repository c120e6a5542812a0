// Per-thread error state: code, file message and detail, the error's file.

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/errors.h"
#include "runtime/core/errors.h"
#include "runtime/core/text.h"

namespace orv_core {

namespace {
// Trivially destructible, hence valid for the whole life of the thread.
// Every statement reads and writes it several times: the initial-exec model
// makes that one thread-pointer access instead of a call. The runtime is
// loaded with the program, never opened later, so its block is static.
__attribute__((tls_model("initial-exec"))) thread_local ErrorState tls_error;
}  // namespace

ErrorState* ThreadErrorState() {
  return &tls_error;
}

void RecordFileMessage(int32_t code, const char* message, const char* detail) {
  ErrorState* e = ThreadErrorState();
  e->code = code;
  e->pending_code = code;
  CopyCut(e->file_message, sizeof(e->file_message), message);
  CopyCut(e->detail, sizeof(e->detail), detail);
}

}  // namespace orv_core

using orv_core::CopyCut;
using orv_core::ErrorState;
using orv_core::ThreadErrorState;

void Orv$seterror(int32_t code) {
  ErrorState* e = ThreadErrorState();
  // A message recorded for this very code just before (a structure error)
  // belongs to it; anything else is left over from an earlier error.
  if (e->pending_code == 0 || e->pending_code != code) {
    e->file_message[0] = '\0';
    e->detail[0] = '\0';
  }
  e->pending_code = 0;
  e->code = code;
  e->file_name[0] = '\0';
}

void Orv$setfileerror(const char* message, const char* detail) {
  ErrorState* e = ThreadErrorState();
  CopyCut(e->file_message, sizeof(e->file_message), message);
  CopyCut(e->detail, sizeof(e->detail), detail);
}

void Orv$SetErrorFile(FileObject* file) {
  ErrorState* e = ThreadErrorState();
  if (file == nullptr) {
    e->file_name[0] = '\0';
    return;
  }
  orv_core::TextView name = orv_core::ViewLengthWord(file->name, file->name_len);
  CopyCut(e->file_name, sizeof(e->file_name), name.ptr, name.len);
}

int32_t Orv$ERRORCODE() {
  return ThreadErrorState()->code;
}

const char* Orv$ERROR() {
  int32_t code = ThreadErrorState()->code;
  return code == 0 ? "" : Orv$ErrorText(code);
}

const char* Orv$FILEERROR() {
  return ThreadErrorState()->file_message;
}
const char* Orv$FILEERRORDETAIL() {
  return ThreadErrorState()->detail;
}
const char* Orv$ERRORFILE() {
  return ThreadErrorState()->file_name;
}

void Orv$clearerror() {
  ErrorState* e = ThreadErrorState();
  e->code = 0;
  e->pending_code = 0;
  e->file_message[0] = '\0';
  e->detail[0] = '\0';
  e->file_name[0] = '\0';
}

struct ErrorBlock::Rep {
  ErrorState saved;
};

ErrorBlock::ErrorBlock() : rep_(new (std::nothrow) Rep) {
  if (rep_ != nullptr) std::memset(&rep_->saved, 0, sizeof(rep_->saved));
}

ErrorBlock::~ErrorBlock() {
  delete rep_;
}

void ErrorBlock::Save() {
  if (rep_ != nullptr) std::memcpy(&rep_->saved, ThreadErrorState(), sizeof(ErrorState));
}

void ErrorBlock::Restore() {
  if (rep_ != nullptr) std::memcpy(ThreadErrorState(), &rep_->saved, sizeof(ErrorState));
}
