// Record writes and key maintenance: ADD, APPEND, PUT, PUT at a row id,
// DELETE, EMPTY and the two duplicate tests.
//
// Every key of a file that has an index (Drv_KCB::index) holds one entry per
// row: the key's component values and the row id. ADD and PUT keep every
// maintained key in step with the table, refuse a value that a unique key
// already holds (40), leave blank values out of keys that ask for it
// (KEY_OPTIONAL) and never touch keys of the index kind (KEY_INDEX), which
// BUILD fills. Keys without an index (a dynamic index not built in this
// open) take no part in any of it.
//
// Invariant kept by every operation here, also when it fails: the table and
// every maintained key hold the same rows. A failed ADD or PUT leaves table,
// keys, current row id and start position as they were.
//
// REQUIRES: the file is bound to a content (Drv_FCB::table set) and the
// caller holds the content lock (the dispatcher does). Nothing here locks.
// Results are 0 or the error code for the program (30 from the store, which
// means "no such row", is reported as 35).
#ifndef FILES_WRITE_H_
#define FILES_WRITE_H_

#include <cstdint>

#include "host/records.h"

// ADD: duplicate test, the record buffer as a new row, an entry in every
// maintained key; everything undone when a key insert fails.
int32_t mem_add(Drv_FCB* fcb);
// APPEND: the record buffer as a new row, no duplicate test, no key entries;
// the current row id is unchanged.
int32_t mem_append(Drv_FCB* fcb);
// PUT: duplicate test that excludes the current row, then the current row
// replaced and its key entries moved.
int32_t mem_put(Drv_FCB* fcb);
// PUT at a row id: makes that row current (35 when there is none, record
// buffer untouched), then mem_put of the record buffer.
int32_t mem_put_at(Drv_FCB* fcb, int32_t row_id);
// DELETE: the current row and every key entry it has.
int32_t mem_delete(Drv_FCB* fcb);
// EMPTY: every row and every key entry; no current row afterwards.
int32_t mem_empty(Drv_FCB* fcb);
// *value_out := 1 when key would refuse the record buffer, else 0. With
// exclude_current an entry of the current row itself is no duplicate.
// Returns 0, or the error of a lookup that could not be made (8).
int32_t mem_is_duplicate(Drv_FCB* fcb, Drv_KCB* key, intptr_t* value_out, bool exclude_current);
// *value_out := 1 when some key would refuse the record buffer, else 0.
// Returns 0, or the first lookup error (8).
int32_t mem_any_duplicate(Drv_FCB* fcb, intptr_t* value_out, bool exclude_current);
// Adds the record buffer under the current row id to every maintained key;
// on a failure the entries added so far are removed again.
int32_t mem_insert_keys(Drv_FCB* fcb);

#endif  // FILES_WRITE_H_
