// CLEAR of a record and of a string: the host's fill values.
//
// A fill value v means: 0 blank, below 0 the lowest value, above 0 the
// highest value of each field. Per field type:
//
// | Type                         | blank (0)   | lowest (< 0)    | highest (> 0)   |
// |------------------------------|-------------|-----------------|-----------------|
// | 1, 3, 7 unsigned integers     | 0           | 0               | all bits set    |
// | 2, 4, 5, 6 signed integers    | 0           | minimum         | maximum         |
// | 8, 9 IEEE floats              | 0.0         | -largest        | +largest        |
// | 13, 14 host floats            | 0.0         | -largest        | +largest        |
// | 10, 11 decimals               | zero bytes  | all digits 9, - | all digits 9, + |
// | 18 fixed string               | spaces      | bytes 0x00      | bytes 0xFF      |
// | 19 zero-terminated string     | bytes 0x00  | bytes 0x00      | 0xFF, last 0x00 |
// | 20 length-byte string         | bytes 0x00  | bytes 0x00      | full length of 0xFF |
//
// Groups are cleared through their members (an array of groups element by
// element); a field or group that lies over another is left alone, so the
// bytes it shares keep the clear of the field that owns them.
//
// Thread-safety: both routines work only on the memory they are given.
#ifndef HOST_CLEAR_H_
#define HOST_CLEAR_H_

#include <cstdint>

#include "export.h"

extern "C" {
// Clears the record at rec, laid out by the type description desc, with
// fill value v. A null record or an invalid description does nothing.
// Returns 0, or 8 when memory ran out reading the description (the record
// is then untouched).
ORV_API int32_t Orv$CLEAR(void* rec, const uint8_t* desc, int32_t v);
// Stores the zero-terminated string src (null: none) into the size bytes
// at dest and fills the rest by v: 0 with spaces, below 0 with bytes 0x00,
// above 0 with bytes 0xFF. A longer string is cut.
ORV_API void Orv$storestr(void* dest, int32_t size, const char* src, int32_t v);
}

#endif  // HOST_CLEAR_H_
