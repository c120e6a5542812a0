// The host's decimal arithmetic: a per-thread stack of exact decimal
// values, and conversions between decimal field bytes, text and numbers.
//
// Field formats (types 10 and 11, n bytes: 2n - 1 digits and a sign
// nibble) are described in docs/numbers.md. Values on the stack keep their
// places; arithmetic and comparison are exact whatever the places.
//
// Thread-safety: each thread has its own stack; the conversions keep no
// state.
#ifndef HOST_DECIMAL_H_
#define HOST_DECIMAL_H_

#include <cstdint>

#include "export.h"

// Results of the conversions that can fail.
enum : int32_t {
  DEC_OK = 0,
  DEC_BAD_TEXT = 1,  // the text is not a decimal number
  DEC_OVERFLOW = 2,  // the value does not fit the field
  DEC_EMPTY = 3,     // the stack holds no value
};

extern "C" {
// Pushes the value of a type 10 (DPushDec) or type 11 (DPushPdec) field of
// n bytes with that many decimal places.
ORV_API void Orv$DPushDec(const void* p, uint32_t n, uint32_t places);
ORV_API void Orv$DPushPdec(const void* p, uint32_t n, uint32_t places);
ORV_API void Orv$DPushULong(uint32_t v);
ORV_API void Orv$DPushLong(int32_t v);
// Pushes decimal text ("-12.50", blanks around allowed); DEC_BAD_TEXT
// pushes nothing. len -1: text is zero terminated.
ORV_API int32_t Orv$DPushText(const char* text, int32_t len);

// Pops two values (the second pushed first) and returns -1, 0 or 1 as the
// first pushed value is below, equal to or above the second. With fewer
// than two values it empties the stack and returns 0.
ORV_API int32_t Orv$DecDistinct();
// Pop two values, push first + second / first - second. With fewer than
// two values a missing operand counts as 0.
ORV_API void Orv$DecAdd();
ORV_API void Orv$DecSub();

// Pop the top value as an integer: the fraction is cut off (toward zero)
// and a value outside the type's range gives its nearest bound. An empty
// stack gives 0.
ORV_API uint32_t Orv$DPopUlong();
ORV_API int32_t Orv$DPopLong();
// Pops the top value into a type 10 / type 11 field of n bytes, rounded
// half away from zero to places. DEC_OVERFLOW or DEC_EMPTY leave the
// field unchanged (the value is popped all the same).
ORV_API int32_t Orv$DPopDec(void* p, uint32_t n, uint32_t places);
ORV_API int32_t Orv$DPopPdec(void* p, uint32_t n, uint32_t places);
// Pops the top value as text with its places ("-0.05"), zero terminated
// and cut to size - 1 characters. Returns the full length of the text
// (0 for an empty stack, which writes "").
ORV_API int32_t Orv$DPopText(char* out, int32_t size);
// Number of values on the calling thread's stack.
ORV_API int32_t Orv$DStackDepth();

// Conversions without the stack. type is 10 or 11.
// Text to field bytes: DEC_OK, DEC_BAD_TEXT or DEC_OVERFLOW (field
// unchanged on failure).
ORV_API int32_t Orv$DecFromText(uint8_t type, void* p, uint32_t n, uint32_t places,
                                const char* text, int32_t len);
// Field bytes to text as Orv$DPopText writes it; returns the full length.
ORV_API int32_t Orv$DecToText(uint8_t type, const void* p, uint32_t n, uint32_t places, char* out,
                              int32_t size);
}

#endif  // HOST_DECIMAL_H_
