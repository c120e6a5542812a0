// Structure errors: a message that names the file, field, key, memo or key
// component that does not fit, and ERR_STRUCTURE for the driver to return.

#include <cstdio>

#include "host/errors.h"
#include "host/result_codes.h"
#include "runtime/core/errors.h"

namespace {

// What went wrong, by the caller's reason number and the kind of object.
// STRUCT_MISMATCH is a mismatch with a stored layout; the word says in what.
enum class Object { kFile, kField, kKey, kMemo, kComponent };

const char* Reason(Object object, int32_t kind) {
  switch (kind) {
    case STRUCT_MISMATCH:
      return "does not match";
    case STRUCT_NOT_ACCEPTED:
      if (object == Object::kKey) return "too many keys";
      if (object == Object::kMemo) return "too many memos";
      if (object == Object::kField) return "type not accepted";
      return "not accepted";
    case STRUCT_MEMO_SIZE:
      return "declared size too large";
    case STRUCT_STRING_SIZE:
      // The string-size reason belongs to fields; any other object given
      // STRUCT_STRING_SIZE gets the plain text, so its word stands alone.
      if (object == Object::kField) return "string element size not acceptable";
      return "not acceptable";
    case STRUCT_TOO_LARGE:
      return "too large";
    default:
      return "not acceptable";
  }
}

const char* OrEmpty(const char* s) {
  return s ? s : "";
}

// Builds "<what>: <reason> (<WORD>): <extra>", the last two parts only when
// given, records it for ERR_STRUCTURE and returns that code.
int32_t Record(Object object, const char* what, int32_t kind, const char* word, const char* extra) {
  char message[512];
  int n = std::snprintf(message, sizeof(message), "%s: %s", what, Reason(object, kind));
  if (word != nullptr && *word != '\0' && n >= 0 && static_cast<size_t>(n) < sizeof(message)) {
    n += std::snprintf(message + n, sizeof(message) - n, " (%s)", word);
  }
  if (extra != nullptr && *extra != '\0' && n >= 0 && static_cast<size_t>(n) < sizeof(message)) {
    std::snprintf(message + n, sizeof(message) - n, ": %s", extra);
  }
  orv_core::RecordFileMessage(ERR_STRUCTURE, message, "");
  return ERR_STRUCTURE;
}

// "File "X" " prefix for objects that know their file.
void FilePrefix(char* out, size_t cap, const Drv_FCB* fcb) {
  if (fcb != nullptr && fcb->name != nullptr && *fcb->name != '\0') {
    std::snprintf(out, cap, "File \"%s\", ", fcb->name);
  } else {
    out[0] = '\0';
  }
}

// Records "File "F", <noun> "<name>"" (capitalised "<Noun> "<name>"" when
// the object knows no file), with " component <n>" when component is given
// (counted from 0 by the caller, shown from 1).
int32_t RecordNamed(Object object, const Drv_FCB* fcb, const char* noun, const char* name,
                    const int32_t* component, int32_t kind, const char* word, const char* extra) {
  char file[300];
  FilePrefix(file, sizeof(file), fcb);
  char what[660];
  int n = std::snprintf(what, sizeof(what), "%s%s \"%s\"", file, noun, OrEmpty(name));
  if (component != nullptr && n >= 0 && static_cast<size_t>(n) < sizeof(what)) {
    std::snprintf(what + n, sizeof(what) - n, " component %d", static_cast<int>(*component) + 1);
  }
  if (file[0] == '\0' && what[0] >= 'a' && what[0] <= 'z')
    what[0] = static_cast<char>(what[0] - 'a' + 'A');
  return Record(object, what, kind, word, extra);
}

}  // namespace

int32_t DFSetFileerror(int32_t kind, const char* word, const char* extra) {
  return Record(Object::kFile, "File structure", kind, word, extra);
}

int32_t DFSetFielderror(const Drv_FLD* field, int32_t kind, const char* word, const char* extra) {
  char what[320];
  std::snprintf(what, sizeof(what), "Field \"%s\"", field ? OrEmpty(field->name) : "");
  return Record(Object::kField, what, kind, word, extra);
}

int32_t DFSetKeyerror(const Drv_KCB* key, int32_t kind, const char* word, const char* extra) {
  return RecordNamed(Object::kKey, key ? key->file : nullptr, "key", key ? key->name : nullptr,
                     nullptr, kind, word, extra);
}

int32_t DFSetMemoerror(const Drv_MCB* memo, int32_t kind, const char* word, const char* extra) {
  return RecordNamed(Object::kMemo, memo ? memo->file : nullptr, "memo",
                     memo ? memo->name : nullptr, nullptr, kind, word, extra);
}

int32_t DFSetComponentError(const Drv_KCB* key, int32_t component, int32_t kind, const char* word,
                            const char* extra) {
  return RecordNamed(Object::kComponent, key ? key->file : nullptr, "key",
                     key ? key->name : nullptr, &component, kind, word, extra);
}
