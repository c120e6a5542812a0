// Cursor operations: SET, RESET, NEXT, PREVIOUS, SKIP, omit memos, the GET
// family, POSITION, POINTER, RECORDS, key number and records exceed.
//
// A SET or RESET only records what was asked (current key, start position,
// the key's cursor value); the positioning happens on the first step of the
// next NEXT or PREVIOUS, chosen by the operation that armed the cursor, and
// every later step moves from the remembered row id or key entry, with the
// queue position of the last read (the seek hint) only as a hint.
//
// Cursor state (all in the Drv_FCB and its Drv_KCBs):
//   last_op         the operation that armed the cursor (recorded by the
//                   frame); a SKIP that follows a SET or RESET leaves it
//                   alone, so the NEXT after the SKIP still positions
//   start_position  0, a row id or an entry number for the positioning
//                   step; after every step the row id (file order) or entry
//                   number (key order) the cursor stands on
//   seek_hint       queue position of the row or entry the cursor stands on
//   current_row     id of the row that the record buffer holds: only a step
//                   that reads (and a GET) changes it
//   cursor_value    per key: the entry the cursor stands on (or that a
//                   RESET by key named); sequence: the entry last read
//
// REQUIRES: the caller holds the file's content lock (the dispatcher does).
// Every operation answers 0 or an error for the program: 33 at the end of
// the rows, 35 for a row or entry that is not there or a position string
// that is too short, 80 when the file is not bound to a content or a key
// has no index for an operation that needs one.
#ifndef FILES_CURSOR_H_
#define FILES_CURSOR_H_

#include <cstdint>

#include "host/records.h"

// Length of a file position: the row id, little-endian.
constexpr int32_t kFilePositionSize = 4;

// SET and RESET: arm the cursor.
int32_t mem_set_file(Drv_FCB* fcb);                                               // 41
int32_t mem_set_file_by_key(Drv_FCB* fcb, Drv_KCB* key, FileKey* fk);             // 42
int32_t mem_set_file_from_row(Drv_FCB* fcb, int32_t row_id);                      // 43
int32_t mem_set_key(Drv_FCB* fcb, Drv_KCB* key);                                  // 44
int32_t mem_set_key_by_value(Drv_FCB* fcb, Drv_KCB* key);                         // 45
int32_t mem_set_key_from_entry(Drv_FCB* fcb, Drv_KCB* key, int32_t entry);        // 46
int32_t mem_set_key_by_value_row(Drv_FCB* fcb, Drv_KCB* key, int32_t row_id);     // 47
int32_t mem_reset_file(Drv_FCB* fcb, const char* pos, int32_t len);               // 63
int32_t mem_reset_key(Drv_FCB* fcb, Drv_KCB* key, const char* pos, int32_t len);  // 64

// SKIP (49) and omit memos (65): affect the next NEXT or PREVIOUS.
int32_t mem_skip(Drv_FCB* fcb, int32_t count);
int32_t mem_omit_memos(Drv_FCB* fcb);

// NEXT (forward) and PREVIOUS (backward), with the pending skip.
int32_t mem_read_next(Drv_FCB* fcb, bool forward);

// GET family.
int32_t mem_get_by_row(Drv_FCB* fcb, int32_t row_id);                     // 16
int32_t mem_get_by_position(Drv_FCB* fcb, const char* pos, int32_t len);  // 66
int32_t mem_get_by_key(Drv_FCB* fcb, Drv_KCB* key);                       // 15
int32_t mem_get_by_key_entry(Drv_FCB* fcb, Drv_KCB* key, int32_t entry);  // 17
int32_t mem_get_by_key_position(Drv_FCB* fcb, Drv_KCB* key, const char* pos,
                                int32_t len);  // 67

// Queries. Values go to *value.
int32_t mem_records(Drv_FCB* fcb, intptr_t* value);                     // 32
int32_t mem_key_records(Drv_FCB* fcb, Drv_KCB* key, intptr_t* value);   // 33
int32_t mem_pointer(Drv_FCB* fcb, intptr_t* value);                     // 27
int32_t mem_key_pointer(Drv_FCB* fcb, Drv_KCB* key, intptr_t* value);   // 28
int32_t mem_key_number(Drv_FCB* fcb, intptr_t* value);                  // 73
int32_t mem_records_exceed(Drv_FCB* fcb, uint32_t n, intptr_t* value);  // 95
// POSITION (61): the 4 bytes of the current row id into out.
int32_t mem_position(Drv_FCB* fcb, char out[kFilePositionSize]);
// Key POSITION (62): *text/*len name the key's second cursor value after it
// was looked up by the current row id (also when that failed; empty when
// the key has no index). The bytes stay valid until the key value changes.
int32_t mem_key_position(Drv_FCB* fcb, Drv_KCB* key, const char** text, int32_t* len);

// Key POSITION right after a NEXT or PREVIOUS that read through key, the
// current key: the entry just read is the cursor value, so no lookup is
// needed. The same bytes as mem_key_position gives, but *text names the
// cursor value itself: valid until the cursor moves (the frame copies
// them at once, after every such read).
int32_t mem_key_position_of_read(Drv_FCB* fcb, Drv_KCB* key, const char** text, int32_t* len);

// The direct read by row id that GET and PUT at a position share: the row
// into the record buffer (memos included), current row id := row_id.
int32_t mem_read_row(Drv_FCB* fcb, int32_t row_id);

// Test support: when set, the cursor takes its plain paths, the reference
// its shortcuts are checked against: every skip step one by one (as for
// a file's own index), key POSITION by the lookup by row id and GET by
// key position by the lookup by entry number; PUT and DELETE find the
// row's entries by row id (files/write.cc).
extern bool mem_cursor_reference_paths;

#endif  // FILES_CURSOR_H_
