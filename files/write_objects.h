// Typed access to the store objects that a bound file holds.
//
// The Drv_FCB and Drv_KCB keep the table, row buffers, indexes and key
// values as untyped pointers (they are exchange records with the host);
// these accessors are the one place that says which interface each field
// holds, for the record writes, BUILD and the cursor: the table field holds
// an IMemTable*, the row fields IMemRowBuffer*, a key's index an IMemIndex*
// and its four values IMemKeyValue* (the interface pointers the store hands
// out, never the implementation classes).
#ifndef FILES_WRITE_OBJECTS_H_
#define FILES_WRITE_OBJECTS_H_

#include <cstdint>

#include "host/records.h"
#include "store/mem_index.h"
#include "store/mem_row_image.h"
#include "store/mem_table.h"

inline IMemTable* mem_table(const Drv_FCB* fcb) {
  return static_cast<IMemTable*>(fcb->table);
}
inline IMemRowBuffer* mem_working_row(const Drv_FCB* fcb) {
  return static_cast<IMemRowBuffer*>(fcb->working_row);
}
inline IMemRowBuffer* mem_old_row(const Drv_FCB* fcb) {
  return static_cast<IMemRowBuffer*>(fcb->old_row);
}
inline IMemIndex* mem_index(const Drv_KCB* key) {
  return static_cast<IMemIndex*>(key->index);
}
inline IMemKeyValue* mem_working_value(const Drv_KCB* key) {
  return static_cast<IMemKeyValue*>(key->working_value);
}
inline IMemKeyValue* mem_old_value(const Drv_KCB* key) {
  return static_cast<IMemKeyValue*>(key->old_value);
}
inline IMemKeyValue* mem_cursor_value(const Drv_KCB* key) {
  return static_cast<IMemKeyValue*>(key->cursor_value);
}
inline IMemKeyValue* mem_cursor_value2(const Drv_KCB* key) {
  return static_cast<IMemKeyValue*>(key->cursor_value2);
}

// True when the key is kept in step by ADD and PUT: it has an index and is
// not of the index kind.
inline bool mem_key_maintained(const Drv_KCB* key) {
  return key->index != nullptr && !(key->attributes & KEY_INDEX);
}

// The number in bytes 0-3 of an image.
inline void mem_set_number(IMemRowImage* image, int32_t number) {
  MemWriteInt32(image->Buffer(), number);
}

#endif  // FILES_WRITE_OBJECTS_H_
