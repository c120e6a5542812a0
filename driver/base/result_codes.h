// Result codes that the record operations, BUILD and the cursor answer
// (the host's numbering).
#ifndef DRIVER_BASE_RESULT_CODES_H_
#define DRIVER_BASE_RESULT_CODES_H_

#include <cstdint>

// Store result for "no such row or entry"; the program is told 35 or 33.
constexpr int32_t kMemNotFound = 30;
constexpr int32_t kMemEndOfRows = 33;
constexpr int32_t kMemNoRecord = 35;
constexpr int32_t kMemDuplicate = 40;
constexpr int32_t kMemNoMemory = 8;
constexpr int32_t kMemBadOrder = 76;
constexpr int32_t kMemNotSupported = 80;
// Answer of a record or cursor operation on a file that is not bound to a
// content: the host's code for a file that is not open. The host refuses
// such operations before they reach the driver; this keeps a direct call
// from dereferencing nothing.
constexpr int32_t kMemNotOpen = 7;

#endif  // DRIVER_BASE_RESULT_CODES_H_
