// Per-thread error state: code, file message and detail, the error's file.

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/errors.h"
#include "runtime/core/errors.h"
#include "runtime/core/text.h"

namespace orv_core {

namespace {
// Trivially destructible, hence valid for the whole life of the thread.
// Every statement reads and writes the codes several times: the
// initial-exec model makes that one thread-pointer access instead of a
// call. Sixteen bytes, so the runtime still fits the static TLS that the
// loader keeps for libraries opened late (errors.h).
__attribute__((tls_model("initial-exec"))) thread_local ErrorState tls_error = {0, 0, nullptr};

pthread_key_t g_texts_key;
pthread_once_t g_texts_once = PTHREAD_ONCE_INIT;
bool g_texts_key_made = false;

// Runs at thread end, after the C++ thread-local destructors.
void FreeTexts(void* p) {
  if (tls_error.texts == p) tls_error.texts = nullptr;
  std::free(p);
}

void MakeTextsKey() {
  g_texts_key_made = pthread_key_create(&g_texts_key, FreeTexts) == 0;
}

bool Empty(const char* z) {
  return z == nullptr || *z == '\0';
}

void ClearTexts(ErrorTexts* t) {
  if (t == nullptr) return;
  t->file_message[0] = '\0';
  t->detail[0] = '\0';
  t->file_name[0] = '\0';
}
}  // namespace

ErrorState* ThreadErrorState() {
  return &tls_error;
}

ErrorTexts* ThreadErrorTexts() {
  if (tls_error.texts != nullptr) return tls_error.texts;
  pthread_once(&g_texts_once, MakeTextsKey);
  // Without a key the block could not be freed at thread end: go without.
  if (!g_texts_key_made) return nullptr;
  auto* t = static_cast<ErrorTexts*>(std::calloc(1, sizeof(ErrorTexts)));
  if (t == nullptr) return nullptr;
  if (pthread_setspecific(g_texts_key, t) != 0) {
    std::free(t);
    return nullptr;
  }
  tls_error.texts = t;
  return t;
}

void RecordFileMessage(int32_t code, const char* message, const char* detail) {
  ErrorState* e = ThreadErrorState();
  e->code = code;
  e->pending_code = code;
  if (e->texts == nullptr && Empty(message) && Empty(detail)) return;
  if (ErrorTexts* t = ThreadErrorTexts()) {
    CopyCut(t->file_message, sizeof(t->file_message), message);
    CopyCut(t->detail, sizeof(t->detail), detail);
  }
}

}  // namespace orv_core

using orv_core::CopyCut;
using orv_core::ErrorState;
using orv_core::ErrorTexts;
using orv_core::ThreadErrorState;
using orv_core::ThreadErrorTexts;

void Orv$seterror(int32_t code) {
  ErrorState* e = ThreadErrorState();
  if (ErrorTexts* t = e->texts) {
    // A message recorded for this very code just before (a structure error)
    // belongs to it; anything else is left over from an earlier error.
    if (e->pending_code == 0 || e->pending_code != code) {
      t->file_message[0] = '\0';
      t->detail[0] = '\0';
    }
    t->file_name[0] = '\0';
  }
  e->pending_code = 0;
  e->code = code;
}

void Orv$setfileerror(const char* message, const char* detail) {
  ErrorState* e = ThreadErrorState();
  if (e->texts == nullptr && orv_core::Empty(message) && orv_core::Empty(detail)) return;
  if (ErrorTexts* t = ThreadErrorTexts()) {
    CopyCut(t->file_message, sizeof(t->file_message), message);
    CopyCut(t->detail, sizeof(t->detail), detail);
  }
}

void Orv$SetErrorFile(FileObject* file) {
  ErrorState* e = ThreadErrorState();
  if (file == nullptr) {
    if (e->texts != nullptr) e->texts->file_name[0] = '\0';
    return;
  }
  orv_core::TextView name = orv_core::ViewLengthWord(file->name, file->name_len);
  if (e->texts == nullptr && name.len == 0) return;
  if (ErrorTexts* t = ThreadErrorTexts()) {
    CopyCut(t->file_name, sizeof(t->file_name), name.ptr, name.len);
  }
}

int32_t Orv$ERRORCODE() {
  return ThreadErrorState()->code;
}

const char* Orv$ERROR() {
  int32_t code = ThreadErrorState()->code;
  return code == 0 ? "" : Orv$ErrorText(code);
}

const char* Orv$FILEERROR() {
  const ErrorTexts* t = ThreadErrorState()->texts;
  return t != nullptr ? t->file_message : "";
}
const char* Orv$FILEERRORDETAIL() {
  const ErrorTexts* t = ThreadErrorState()->texts;
  return t != nullptr ? t->detail : "";
}
const char* Orv$ERRORFILE() {
  const ErrorTexts* t = ThreadErrorState()->texts;
  return t != nullptr ? t->file_name : "";
}

void Orv$clearerror() {
  ErrorState* e = ThreadErrorState();
  e->code = 0;
  e->pending_code = 0;
  orv_core::ClearTexts(e->texts);
}

struct ErrorBlock::Rep {
  int32_t code;
  int32_t pending_code;
  bool has_texts;  // the thread had texts when saved
  ErrorTexts texts;
};

ErrorBlock::ErrorBlock() : rep_(new (std::nothrow) Rep) {
  if (rep_ != nullptr) std::memset(rep_, 0, sizeof(*rep_));
}

ErrorBlock::~ErrorBlock() {
  delete rep_;
}

void ErrorBlock::Save() {
  if (rep_ == nullptr) return;
  const ErrorState* e = ThreadErrorState();
  rep_->code = e->code;
  rep_->pending_code = e->pending_code;
  rep_->has_texts = e->texts != nullptr;
  if (rep_->has_texts) std::memcpy(&rep_->texts, e->texts, sizeof(ErrorTexts));
}

void ErrorBlock::Restore() {
  if (rep_ == nullptr) return;
  ErrorState* e = ThreadErrorState();
  e->code = rep_->code;
  e->pending_code = rep_->pending_code;
  if (rep_->has_texts) {
    if (ErrorTexts* t = ThreadErrorTexts()) std::memcpy(t, &rep_->texts, sizeof(ErrorTexts));
  } else {
    orv_core::ClearTexts(e->texts);
  }
}
