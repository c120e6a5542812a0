// The per-thread decimal stack and the decimal conversions.
#include <pthread.h>

#include <cstring>
#include <vector>

#include "host/decimal.h"
#include "runtime/core/decimal_value.h"

using orv_decimal::DecValue;

namespace {

// Each thread's own stack; no lock is needed. Made on the thread's first
// use and freed at its end by a thread-specific destructor, not by a C++
// thread-local's: the runtime keeps none with a destructor, because in a
// Windows DLL the C++ runtime deletes their key at process exit, after the
// system has stopped the other threads, and that can hang.
using DecStack = std::vector<DecValue>;
pthread_key_t g_stack_key;
pthread_once_t g_key_once = PTHREAD_ONCE_INIT;
thread_local DecStack* tls_stack = nullptr;

void DestroyStack(void* p) {
  auto* s = static_cast<DecStack*>(p);
  if (tls_stack == s) tls_stack = nullptr;
  delete s;
}

void MakeKey() {
  pthread_key_create(&g_stack_key, DestroyStack);
}

// Throws std::bad_alloc without memory, as a push does.
DecStack& Stack() {
  if (tls_stack != nullptr) return *tls_stack;
  pthread_once(&g_key_once, MakeKey);
  auto* s = new DecStack;
  pthread_setspecific(g_stack_key, s);
  tls_stack = s;
  return *s;
}

bool PopValue(DecValue* out) {
  if (Stack().empty()) return false;
  *out = std::move(Stack().back());
  Stack().pop_back();
  return true;
}

// Pops the two operands of a binary operation: *a was pushed first.
void PopPair(DecValue* a, DecValue* b) {
  *b = DecValue();
  *a = DecValue();
  PopValue(b);
  PopValue(a);
}

int32_t CopyText(const std::string& s, char* out, int32_t size) {
  if (out != nullptr && size > 0) {
    size_t n = s.size() < static_cast<size_t>(size - 1) ? s.size() : static_cast<size_t>(size - 1);
    std::memcpy(out, s.data(), n);
    out[n] = 0;
  }
  return static_cast<int32_t>(s.size());
}

int32_t PopPacked(uint8_t type, void* p, uint32_t n, uint32_t places) {
  DecValue v;
  if (!PopValue(&v)) return DEC_EMPTY;
  return v.ToPacked(type, p, n, places) ? DEC_OK : DEC_OVERFLOW;
}

size_t TextLength(const char* text, int32_t len) {
  if (text == nullptr) return 0;
  return len < 0 ? std::strlen(text) : static_cast<size_t>(len);
}

}  // namespace

extern "C" void Orv$DPushDec(const void* p, uint32_t n, uint32_t places) {
  Stack().push_back(DecValue::FromPacked(10, p, n, places));
}

extern "C" void Orv$DPushPdec(const void* p, uint32_t n, uint32_t places) {
  Stack().push_back(DecValue::FromPacked(11, p, n, places));
}

extern "C" void Orv$DPushULong(uint32_t v) {
  Stack().push_back(DecValue::FromInt(v));
}

extern "C" void Orv$DPushLong(int32_t v) {
  Stack().push_back(DecValue::FromInt(v));
}

extern "C" int32_t Orv$DPushText(const char* text, int32_t len) {
  DecValue v;
  if (text == nullptr || !DecValue::FromText(text, TextLength(text, len), &v)) {
    return DEC_BAD_TEXT;
  }
  Stack().push_back(std::move(v));
  return DEC_OK;
}

extern "C" int32_t Orv$DecDistinct() {
  if (Stack().size() < 2) {
    Stack().clear();
    return 0;
  }
  DecValue a, b;
  PopPair(&a, &b);
  return DecValue::Compare(a, b);
}

extern "C" void Orv$DecAdd() {
  DecValue a, b;
  PopPair(&a, &b);
  Stack().push_back(DecValue::Add(a, b));
}

extern "C" void Orv$DecSub() {
  DecValue a, b;
  PopPair(&a, &b);
  Stack().push_back(DecValue::Sub(a, b));
}

extern "C" uint32_t Orv$DPopUlong() {
  DecValue v;
  if (!PopValue(&v)) return 0;
  return static_cast<uint32_t>(v.ToInt64Clamped(0, UINT32_MAX));
}

extern "C" int32_t Orv$DPopLong() {
  DecValue v;
  if (!PopValue(&v)) return 0;
  return static_cast<int32_t>(v.ToInt64Clamped(INT32_MIN, INT32_MAX));
}

extern "C" int32_t Orv$DPopDec(void* p, uint32_t n, uint32_t places) {
  return PopPacked(10, p, n, places);
}

extern "C" int32_t Orv$DPopPdec(void* p, uint32_t n, uint32_t places) {
  return PopPacked(11, p, n, places);
}

extern "C" int32_t Orv$DPopText(char* out, int32_t size) {
  DecValue v;
  if (!PopValue(&v)) return CopyText(std::string(), out, size);
  return CopyText(v.ToText(), out, size);
}

extern "C" int32_t Orv$DStackDepth() {
  return static_cast<int32_t>(Stack().size());
}

extern "C" int32_t Orv$DecFromText(uint8_t type, void* p, uint32_t n, uint32_t places,
                                   const char* text, int32_t len) {
  DecValue v;
  if (text == nullptr || !DecValue::FromText(text, TextLength(text, len), &v)) {
    return DEC_BAD_TEXT;
  }
  // Encode into a scratch copy so that a value too large leaves the field.
  std::vector<uint8_t> scratch(n);
  if (!v.ToPacked(type, scratch.data(), n, places)) return DEC_OVERFLOW;
  if (n != 0) std::memcpy(p, scratch.data(), n);
  return DEC_OK;
}

extern "C" int32_t Orv$DecToText(uint8_t type, const void* p, uint32_t n, uint32_t places,
                                 char* out, int32_t size) {
  return CopyText(DecValue::FromPacked(type, p, n, places).ToText(), out, size);
}
