// The runtime's message text for every error code it or a driver reports.

#include "host/errors.h"
#include "host/result_codes.h"

namespace {

// Both fields are fixed at compile time; text points to a string literal, so nothing has to free
// it.
struct CodeText {
  int32_t code;
  const char* text;
};

// Sorted by code. Codes that nobody reports get the generic text below.
constexpr CodeText kTexts[] = {
    {ERR_INVALID_OPERATION, "Operation not valid for this file"},
    {ERR_NO_SUCH_CONTENT, "No table of that name exists"},
    {ERR_PATH_NOT_FOUND, "Path not found"},
    {ERR_TOO_MANY_FILES, "Too many open files"},
    {ERR_REFUSED, "Access refused by another holder or by the share mode"},
    {ERR_NOT_OPEN, "File is not open"},
    {ERR_NO_MEMORY, "Not enough memory for the operation"},
    {ERR_ENTRY_NOT_FOUND, "Entry not found"},
    {ERR_END_OF_ROWS, "No more records in this direction"},
    {ERR_RECORD_NOT_FOUND, "Record not found"},
    {ERR_NOT_AVAILABLE, "Command not available for this file driver"},
    {ERR_DUPLICATE_KEY, "The record would create a duplicate key"},
    {ERR_NO_NAME, "The file has no valid name"},
    {ERR_DRIVER_NOT_LOADED, "File driver not available"},
    {ERR_OTHER_FILE, "The snapshot belongs to another file"},
    {ERR_FILE_IS_OPEN, "The file is already open"},
    {ERR_MAY_NOT_CREATE, "The file may not be created"},
    {ERR_STRUCTURE, "Record structure not acceptable"},
    {ERR_BAD_ORDER, "Order string not acceptable"},
    {ERR_NO_SNAPSHOT, "No snapshot given"},
    {ERR_NOT_SUPPORTED, "Operation not supported by this file driver"},
    {ERR_FAULT, "Fault inside a file driver operation"},
};

}  // namespace

// The result is never null and must not be freed: each path returns a string literal. No buffer is
// shared between calls, so threads may call this at the same time.
const char* Orv$ErrorText(int32_t code) {
  // Answered before the search, so 0 gives an empty text and not the generic one.
  if (code == 0) return "";
  // A linear scan, so the lookup does not depend on the order of the rows; if a code stood twice,
  // the first row would win.
  for (const CodeText& t : kTexts) {
    if (t.code == code) return t.text;
  }
  return "Unknown error";
}
