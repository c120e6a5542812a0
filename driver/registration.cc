// The registration record MEM_DrvReg.
#include "driver/registration.h"

#include "design/mem_design_object.h"
#include "host/operations.h"

// clang-format off
const uint8_t kMemCodeLists[84] = {
    // Operation codes, in the order the host expects them.
    60,
    OP_ADD, OP_APPEND, OP_BUILD_INDEX, OP_BUILD, OP_BUILD_KEY, OP_CLOSE, OP_COPY, OP_CREATE,
    OP_DELETE, OP_DUPLICATE, OP_DUPLICATE_KEY, OP_EMPTY, OP_GET_KEY, OP_GET_POINTER,
    OP_GET_KEY_POINTER, OP_PROPGET, OP_KEY_PROPGET, OP_NAME, OP_NEXT, OP_OMIT_MEMOS, OP_NULL,
    OP_OPEN, OP_POINTER, OP_KEY_POINTER, OP_POSITION, OP_KEY_POSITION, OP_PREVIOUS, OP_PUT,
    OP_PUT_POINTER, OP_RECORDS, OP_KEY_RECORDS, OP_GET_POSITION, OP_KEY_GET_POSITION, OP_REMOVE,
    OP_RENAME, OP_RESET, OP_KEY_RESET, OP_SETf, OP_SETfk, OP_SETfl, OP_SETk, OP_SETkkl, OP_SETkk,
    OP_SETkl, OP_SETNULL, OP_NULLS_GET, OP_NULLS_SET, OP_SETNONNULL, OP_PROPSET, OP_KEY_PROPSET,
    OP_OPEN_ALT, OP_SKIP, OP_BLOB_READ, OP_BLOB_WRITE, OP_BLOB_SIZE, OP_BLOB_PROPSET,
    OP_BLOB_PROPGET, OP_STATE_SAVE, OP_STATE_RESTORE, OP_STATE_FREE,
    // Field type codes.
    20,
    TYPE_BYTE, TYPE_SHORT, TYPE_USHORT, TYPE_DATE, TYPE_TIME, TYPE_LONG, TYPE_ULONG, TYPE_SREAL,
    TYPE_REAL, TYPE_DECIMAL, TYPE_PDECIMAL, TYPE_BFLOAT4, TYPE_BFLOAT8, TYPE_STRING, TYPE_CSTRING,
    TYPE_PSTRING, TYPE_UNNAMED_21, TYPE_UNNAMED_27, TYPE_GROUP, TYPE_UNNAMED_24,
    // End of the lists.
    0, 0};
// clang-format on

extern "C" const DrvReg MEM_DrvReg = {
    "MEMORY",
    "OrvMEMX.DLL",
    "Copyright (c) the MEMORY driver team",
    "In-Memory",
    &MEMORY,
    {0xb5, 0xef, 0x3d, 0x08, 0x00, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0x7f, 0xfe, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff,
     0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    sizeof(Drv_FLD),
    sizeof(Drv_KCB),
    sizeof(Drv_MCB),
    sizeof(Drv_FCB),
    {},
    kMemCodeLists,
    "OrvMEMS.DLL",
    &mem_design_factory,
    0,
};
