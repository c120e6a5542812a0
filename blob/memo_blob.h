// Record-buffer operations on BLOB values: the file's current value of a
// BLOB memo (Drv_MCB::blob), reached by its Drv_MCB or by the file and a
// 1-based memo number. Each makes the value (NewMemBlob) on first use and
// stores back the reference that a write hands back.
//
// Results: 0, 8 when memory ran out, 75 for a memo number the file does not
// have, a negative or wrapping slice, a property value that does not fit
// 32 bits, or a movable-block token the runtime never issued. A failed
// write changes nothing; MemoBlobSetSlice always pops its string.
//
// Thread-safety: the record buffer's values belong to the thread running
// the file's current operation (under the content lock).
#ifndef BLOB_MEMO_BLOB_H_
#define BLOB_MEMO_BLOB_H_

#include <cstdint>

#include "host/records.h"

// A BLOB's own properties: PROP_BLOB_HANDLE (read: the movable-block token;
// write: copy from one), PROP_BLOB_CHANGED (read: 0 or 1), PROP_SIZE (read:
// length; write: resize, 0 empties); any other reads 0 and writes nothing.

uint32_t MemoBlobSize(Drv_MCB* mcb);
uint8_t* MemoBlobData(Drv_MCB* mcb);
int32_t MemoBlobAssign(Drv_MCB* mcb, const void* bytes, uint32_t count);
// Pushes bytes a..b (inclusive) of the memo's value onto the string stack.
int32_t MemoBlobPushSlice(Drv_FCB* fcb, uint16_t memo, int64_t a, int64_t b);
// Writes the top string of the string stack over bytes a..b.
int32_t MemoBlobSetSlice(Drv_FCB* fcb, uint16_t memo, int64_t a, int64_t b);
int32_t MemoBlobGetSize(Drv_FCB* fcb, uint16_t memo, uint32_t* size);
// value: count characters whose leading decimal digits give the number.
int32_t MemoBlobWriteProperty(Drv_FCB* fcb, uint16_t memo, const char* property, const char* value,
                              int32_t count);
// The value as unsigned decimal text in the file's number text area (valid
// until the next property read on the file).
int32_t MemoBlobReadProperty(Drv_FCB* fcb, uint16_t memo, const char* property, const char** text,
                             int32_t* length);

#endif  // BLOB_MEMO_BLOB_H_
