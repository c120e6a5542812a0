// Value tests on the record buffer that keys, writes and properties share.
//
// Blank, by field type: integers, dates, times and decimals when every
// byte is 0; floating values (4 and 8 bytes, and the host's own formats 13
// and 14) when they equal 0.0, so a negative zero is blank and a NaN is
// not; fixed strings and groups when every byte is a space; zero-terminated
// and length-byte strings when the first byte is 0; a field of any other
// type is always blank. A floating array is blank when every element is.
//
// REQUIRES: the field belongs to the file's field array and lies inside
// its record buffer (structure analysis checks both).
#ifndef FILES_BLANK_H_
#define FILES_BLANK_H_

#include <cstdint>

#include "host/records.h"

bool mem_is_blank(const Drv_FCB* fcb, const Drv_FLD* field);

// True when every component of the key is blank (also for a key without
// components).
bool mem_key_is_blank(const Drv_KCB* key);

// True when the fields n to n+3 (0-based) are a date-time pair: a fixed
// string of 8 bytes that lies over nothing, a group of 8 bytes over that
// string, a date and a time. False when fewer than four fields remain.
bool mem_is_datetime_pair(const Drv_FCB* fcb, uint32_t n);

#endif  // FILES_BLANK_H_
