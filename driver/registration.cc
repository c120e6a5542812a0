// The registration record MEM_DrvReg.
#include "driver/registration.h"

#include "design/mem_design_object.h"

const uint8_t kMemCodeLists[84] = {
    // Operation codes, in the order the host expects them.
    60, 1, 4, 5, 3, 6, 7, 9, 10, 11, 12, 57, 13, 15, 16, 17, 72, 86, 23, 24, 65, 68, 25, 27, 28, 61,
    62, 31, 30, 54, 32, 33, 66, 67, 37, 38, 63, 64, 41, 42, 43, 44, 47, 45, 46, 69, 96, 97, 70, 71,
    85, 48, 49, 75, 76, 77, 78, 79, 98, 99, 102,
    // Field type codes.
    20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 18, 19, 20, 21, 27, 22, 24,
    // End of the lists.
    0, 0};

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
