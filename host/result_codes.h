// Result codes: the host's error numbers, which every driver operation and
// every host routine answers.
//
// An operation returns 0 for success, else one of these codes; the
// dispatcher reports a code to the host (Orv$seterror) and a program reads
// it back as the file statement's error. ERR_REPORTED means failed with the
// error already reported. The runtime's message text for each code is in
// runtime/core/errors_texts.cc.
#ifndef HOST_RESULT_CODES_H_
#define HOST_RESULT_CODES_H_

#include <cstdint>

// Failed, and the error is already reported to the host.
inline constexpr int32_t ERR_REPORTED = -1;

// The operation does not fit this file (the runtime's text; no driver
// answers it).
inline constexpr int32_t ERR_INVALID_OPERATION = 1;
// No content (table) of that name.
inline constexpr int32_t ERR_NO_SUCH_CONTENT = 2;
// The runtime's texts for a path and for too many files (no driver
// answers them).
inline constexpr int32_t ERR_PATH_NOT_FOUND = 3;
inline constexpr int32_t ERR_TOO_MANY_FILES = 4;
// Refused by another holder or by the share modes; also a trace file that
// cannot be opened.
inline constexpr int32_t ERR_REFUSED = 5;
// A record or cursor statement on a file whose content is not open.
inline constexpr int32_t ERR_NOT_OPEN = 7;
// An allocation failed.
inline constexpr int32_t ERR_NO_MEMORY = 8;
// No such entry: the host queues' answer, kept inside the driver (the
// program is told ERR_RECORD_NOT_FOUND or ERR_END_OF_ROWS).
inline constexpr int32_t ERR_ENTRY_NOT_FOUND = 30;
// NEXT or PREVIOUS ran past the last row in its direction.
inline constexpr int32_t ERR_END_OF_ROWS = 33;
// No record of that key value, row id, entry or position.
inline constexpr int32_t ERR_RECORD_NOT_FOUND = 35;
// A command (file import) this driver does not offer.
inline constexpr int32_t ERR_NOT_AVAILABLE = 37;
// The record would make a duplicate in a key that refuses duplicates.
inline constexpr int32_t ERR_DUPLICATE_KEY = 40;
// The file has no name, or a name cannot be made.
inline constexpr int32_t ERR_NO_NAME = 45;
// The file's driver cannot be loaded, or its registration is refused.
inline constexpr int32_t ERR_DRIVER_NOT_LOADED = 46;
// The snapshot belongs to another file.
inline constexpr int32_t ERR_OTHER_FILE = 47;
// The file is open (OPEN, CREATE, a driver change or a re-attach refused).
inline constexpr int32_t ERR_FILE_IS_OPEN = 52;
// The file may not be created (no CREATE attribute).
inline constexpr int32_t ERR_MAY_NOT_CREATE = 54;
// The record structure is not acceptable, or an argument (a NULL flag
// string, a BLOB slice) is: the structure error routines' code.
inline constexpr int32_t ERR_STRUCTURE = 75;
// An order string that names no acceptable component.
inline constexpr int32_t ERR_BAD_ORDER = 76;
// A snapshot operation without a snapshot.
inline constexpr int32_t ERR_NO_SNAPSHOT = 78;
// An operation (or property) the driver does not support, or refuses once.
inline constexpr int32_t ERR_NOT_SUPPORTED = 80;
// A fault inside an operation, or a driver change the host refused.
inline constexpr int32_t ERR_FAULT = 90;

#endif  // HOST_RESULT_CODES_H_
