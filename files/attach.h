// The open-file state: making, refreshing and releasing a file's Drv_FCB.
//
// The first call for a FileObject attaches it: a zero-filled Drv_FCB is
// linked both ways (FileObject +12 and Drv_FCB 0x72), the three name
// strings and the trace object are made, and a full attach reads the
// declared structure (files/structure.h). The block owns its strings,
// position buffers, arrays and NULL flags and holds one reference on its
// trace; mem_detach releases all of it.
//
// Thread-safety: nothing here locks. The dispatcher calls every function
// of this file under AttachLock (driver/base/attach_lock.h) unless the
// file is a per-thread file, so the FileObject's Drv_FCB link is never read
// half made or dropped under another thread. The functions that make,
// refresh or drop the Drv_FCB say so: REQUIRES(mem_attach_lock).
#ifndef FILES_ATTACH_H_
#define FILES_ATTACH_H_

#include <cstdint>

#include "driver/base/attach_lock.h"
#include "host/records.h"

// Full attach: mem_attach_light, then mem_analyse_structure without
// re-making the names. Returns 0 or an error code; after an error the
// caller detaches what is left (FileObject +12 tells whether anything is).
int32_t mem_attach(FileObject* file, const DrvReg* reg) REQUIRES(mem_attach_lock);

// Makes and links the Drv_FCB, its names and its trace object. Returns 0,
// or 8 when memory ran out (a block that could not be made leaves
// FileObject +12 null; one that was made stays linked for the caller to
// detach).
int32_t mem_attach_light(FileObject* file) REQUIRES(mem_attach_lock);

// Reads the structure again into the existing Drv_FCB (names first). The
// new field, key and memo arrays and NULL flags replace the old ones,
// which are released; the current key and the duplicate key are moved to
// the new key entry at the same position (or cleared when there is none).
// REQUIRES: the file is attached and not bound to a content (its key
// entries carry no key objects).
int32_t mem_reattach(FileObject* file, const DrvReg* reg) REQUIRES(mem_attach_lock);

// The common body of the two attaches: record buffer, registration,
// attribute bits, fields, keys, memos and NULL flags. A key or memo error
// detaches the file itself; a field error leaves that to the caller.
int32_t mem_analyse_structure(FileObject* file, const DrvReg* reg, bool remake_names)
    REQUIRES(mem_attach_lock);

// Ends the file's binding to its content (CloseContent,
// registry/content_ops.h), releases the Drv_FCB and everything it owns,
// clears FileObject +12 and tells the host (Orv$deactivate_drv), also when
// nothing was attached. Returns 0.
int32_t mem_detach(FileObject* file) REQUIRES(mem_attach_lock);

// Re-makes the name (0x00), attribute string (0x08) and driver string
// (0x0C) from the FileObject, in that order. Returns 0, or 8 when a copy
// could not be made (that string is then null).
int32_t mem_copy_names(FileObject* file) REQUIRES(mem_attach_lock);

// The FileObject's name as bytes and length, by its length word: -1 zero
// terminated, -2 a leading length byte (unsigned) before the text, else
// the length itself (a negative one counts as 0). A null name is empty.
void mem_file_name_text(const FileObject* file, const char** text, int32_t* len);

// Releases the entries of a field, key or memo array and the array. For
// memos, a FileMemo that still shows the entry's buffer is cleared.
void mem_free_fields(Drv_FLD* fields, uint32_t count);
void mem_free_keys(Drv_KCB* keys, uint32_t count);
void mem_free_memos(Drv_MCB* memos, uint32_t count);

#endif  // FILES_ATTACH_H_
