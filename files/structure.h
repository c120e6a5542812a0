// Reading the declared structure of a file into its Drv_FCB: one Drv_FLD
// per field (groups before their members), one Drv_KCB per key, one
// Drv_MCB per memo or BLOB.
//
// Field checks, per level of the record (the top level, then each group's
// members from the group's offset on): a field starts where the fields
// before it at its level end, or exactly where an earlier field of its
// level starts (it then lies over that one: over = 1, over target = that
// field's 1-based number); anything else is 75. A field that lies over
// another, or belongs to a group that does, takes no room of its own.
//
// Declaration values are checked before they are used, so that a bad
// description gives an error and never a read outside the arrays or the
// record buffer: dimension products and sizes are computed in 64 bits, a
// dimension of 0, a member count that runs past the field array, a field
// that ends past the record buffer and a key component number that names
// no field are 75 (the component error names the key and component).
//
// Errors are 0, 8 (memory), 75 or the code the host's DFSet...error
// routine returns (it records a message naming the field, key or memo and
// the mismatch: "DIM", "SIZE", "FIELD", "ARRAY").
//
// Thread-safety: as files/attach.h (the caller holds AttachLock).
#ifndef FILES_STRUCTURE_H_
#define FILES_STRUCTURE_H_

#include <cstdint>

#include "driver/base/attach_lock.h"
#include "host/records.h"

// Field n of a record's description (0: the record itself), or null.
typedef const FieldDesc* (*MemFieldSource)(const void* ctx, uint32_t n);

// The field reading itself, from any source of field descriptions: count
// fields after the record, in a buffer of record_len bytes.
int32_t mem_read_field_list(Drv_FCB* fcb, MemFieldSource source, const void* ctx, uint32_t count,
                            uint64_t record_len) REQUIRES(mem_attach_lock);

// Fills fcb->fields and fcb->nfields from the FileObject's type
// description. A file without a description, or a record without fields,
// has a null array and count 0.
int32_t mem_read_fields(Drv_FCB* fcb, const FileObject* file) REQUIRES(mem_attach_lock);

// Fills count zeroed Drv_KCB entries from the FileObject's key list and
// links each FileKey to its entry. An entry's file pointer is set once the
// entry holds something to release.
// REQUIRES: mem_read_fields succeeded.
int32_t mem_read_keys(Drv_FCB* fcb, const FileObject* file, uint32_t count, Drv_KCB* keys)
    REQUIRES(mem_attach_lock);

// Fills count zeroed Drv_MCB entries from the FileObject's memo list: names,
// size, attributes and a value buffer of the declared size (spaces for a
// text memo, zeros for a binary memo or a BLOB; none for size 0), which the
// FileMemo shows to the program.
int32_t mem_read_memos(Drv_FCB* fcb, const FileObject* file, uint32_t count, Drv_MCB* memos)
    REQUIRES(mem_attach_lock);

#endif  // FILES_STRUCTURE_H_
