// Date-time columns: the extended property operations see each date-time
// pair of the record (an 8-byte string S, an 8-byte group over S holding a
// DATE and a TIME; files/blank.h) as one column of type "System.DateTime",
// standing where S stands. The three fields after S (the group, the date
// and the time) have no column of their own.
//
// The table of pairs (Drv_FCB 0xA3, count 0xA7) holds the 1-based field
// number of each pair's string, in field order. It is made on first use
// and kept until the file is detached; a file without pairs gets an empty
// table, so the record is scanned once.
//
// Thread-safety: under the dispatcher's locks, like the rest of the Drv_FCB.
#ifndef FILES_DATETIME_H_
#define FILES_DATETIME_H_

#include <cstdint>

#include "host/records.h"

// Makes the table when the file has none. Returns 0, or 8 when memory ran
// out (the file then has no table and counts as having no pairs).
int32_t mem_datetime_table(Drv_FCB* fcb);

// The 1-based field number of 1-based column k: every pair that starts
// before the field reached so far moves it on by three fields.
int32_t mem_column_to_field(Drv_FCB* fcb, int32_t k);

// The 1-based column of 1-based field f. A field inside a pair (its group,
// date or time) maps to the pair's column.
int32_t mem_field_to_column(Drv_FCB* fcb, int32_t f);

// True when a date-time pair starts at 1-based field f.
bool mem_datetime_starts_at(Drv_FCB* fcb, int32_t f);

#endif  // FILES_DATETIME_H_
