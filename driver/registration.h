// The driver's registration record and entry function: the two symbols the
// library exports (declared in driver/base/exports.h).
//
// MEM_DrvReg is the 192-byte record (on the 32-bit build; pointer fields
// widen on 64-bit builds) the host reads to learn the driver's name, its
// control-block sizes, the operation and field type codes it offers and
// the entry address. MEMORY is the entry the host calls for every file
// statement (driver/entry.cc).
#ifndef DRIVER_REGISTRATION_H_
#define DRIVER_REGISTRATION_H_

#include <cstdint>

#include "driver/base/exports.h"

// The code lists the record points at: 60 operation codes, 20 field type
// codes, each list behind its count byte, then two zero bytes.
extern const uint8_t kMemCodeLists[84];

#endif  // DRIVER_REGISTRATION_H_
