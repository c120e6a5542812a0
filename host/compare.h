// Comparison of field values by their host type, collation and numbers.
//
// One implementation serves the host's queues and the driver's key
// comparison, so that their orders always agree.
#ifndef HOST_COMPARE_H_
#define HOST_COMPARE_H_

#include <cstdint>

#include "export.h"

extern "C" {
// Collation of n bytes: case-sensitive and case-insensitive; -1, 0 or 1.
ORV_API int32_t Orv$isfcompare(const void* a, const void* b, int32_t n);
ORV_API int32_t Orv$isficompare(const void* a, const void* b, int32_t n);
// Upper-cases n bytes in place by the collation's rule.
ORV_API void Orv$isftoupper(void* p, int32_t n);
// Compares two values of a host field type (type codes of host/records.h)
// of size bytes each, never reading past size bytes. Decimals (10, 11)
// compare by value, both sides having the field's places. nocase compares
// strings, groups and other byte values without case (ASCII letters).
// Returns -1, 0 or 1 (a total order: a NaN is above every number and equal
// to another NaN). The rules per type are in docs/numbers.md.
ORV_API int32_t Orv$CompareField(uint8_t type, const void* a, const void* b, uint32_t size,
                                 int32_t nocase);
// The host's floating formats 13 (4 bytes) and 14 (8 bytes) to double.
ORV_API double Orv$bloadfloat4(const void* p);
ORV_API double Orv$bloadfloat(const void* p);
// And back (for the runtime's own stores).
ORV_API void Orv$bstorefloat4(void* p, double v);
ORV_API void Orv$bstorefloat(void* p, double v);
}

#endif  // HOST_COMPARE_H_
