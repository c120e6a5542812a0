// BUILD: filling a key's index from the rows of the table, and giving a
// dynamic index its components from an order string ("+NAME,-DATE").
//
// BUILD works on a closed file too: it binds the content for the length of
// the call (mode 0x12) and lets it go again, also after an error, leaving
// state bit 0 as it found it. The program's record buffer and NULL flags are
// used as scratch while rows are read and put back afterwards, so the
// current row id still names the row that the buffer holds.
//
// REQUIRES: the caller holds the content lock when the file is bound (the
// dispatcher does); on a closed file BUILD takes the lock itself.
#ifndef FILES_KEYS_BUILD_H_
#define FILES_KEYS_BUILD_H_

#include <cstdint>

#include "host/records.h"

// BUILD of one key: its index gets one entry per row (blank values
// included). The entries are built aside and replace the old ones only
// when complete: on any error the key is as it was. 40 when two rows share
// a value of a unique key (the key is recorded as the file's duplicate
// key); 8 when memory ran out.
int32_t mem_build_key(Drv_FCB* fcb, Drv_KCB* key);
// BUILD of the file: every key but the dynamic indexes, in key order,
// stopping at the first error (keys built before it keep their new
// entries, the failing key and those after it are as they were).
int32_t mem_build_keys(Drv_FCB* fcb);
// BUILD of a dynamic index (KEY_DYNAMIC) from an order string: items
// separated by ",", each an optional "+" or "-" and a field label (matched
// after upper-casing the string). The whole string is read first: 76 when an
// item names no field, leaving the key's components and index as they were;
// 80 for a key that is not a dynamic index. The new index is filled before
// it replaces the old one: on any error (8, 40) the key keeps its
// components and index.
int32_t mem_build_index(Drv_FCB* fcb, Drv_KCB* key, const char* order);

#endif  // FILES_KEYS_BUILD_H_
