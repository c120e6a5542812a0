// NULL flags of a file's fields: one byte per Drv_FLD beside the record
// buffer (Drv_FCB::null_flags), 1 = NULL, 0 = not NULL.
//
// The program names a field by the address and size of its value in the
// record buffer; the first field in field order with exactly that address
// and size is meant (a group before its first member, a field before the
// fields that lie over it). The record buffer's address with the record
// length names the whole record when no field matches.
//
// The flags hold 0 or 1 only: mem_put_null_flags stores every non-zero
// byte it is given as 1, and every answer reads a non-zero flag as NULL.
// A group is NULL when every field inside it that holds a value (every
// member that is not itself a group) is NULL; its own flag is not read. A
// group without such members is NULL. The whole record is NULL when every
// field that is not a group is NULL.
//
// Thread-safety: the flags belong to the file's current operation (the
// dispatcher holds the file's content lock).
#ifndef FILES_NULL_FLAGS_H_
#define FILES_NULL_FLAGS_H_

#include <cstdint>

#include "host/records.h"

// Index of the field at (address, size), or -1.
int32_t mem_find_field(const Drv_FCB* fcb, uintptr_t address, uint32_t size);

// *is_null := 1 when the field, group or record named is NULL, else 0 (also
// for a name that matches nothing). Returns 0.
int32_t mem_is_null(const Drv_FCB* fcb, uintptr_t address, uint32_t size, intptr_t* is_null);

// Sets the flag of the field, of a group and all its members, or of every
// field for the whole record, to value (0 or 1; any non-zero value is 1).
// A name that matches nothing changes nothing. Returns 0.
int32_t mem_set_null(Drv_FCB* fcb, uintptr_t address, uint32_t size, uint8_t value);

// The flag array and its length (the field count).
int32_t mem_get_null_flags(const Drv_FCB* fcb, const uint8_t** flags, int32_t* length);

// Copies the first field-count bytes of src over the flags, each non-zero
// byte as 1. Returns 75 and changes nothing when length is below the field
// count.
int32_t mem_put_null_flags(Drv_FCB* fcb, const char* src, int32_t length);

#endif  // FILES_NULL_FLAGS_H_
