// The runtime's message text for every error code it or a driver reports.

#include "host/errors.h"

namespace {

struct CodeText {
  int32_t code;
  const char* text;
};

// Sorted by code. Codes that nobody reports get the generic text below.
constexpr CodeText kTexts[] = {
    {1, "Operation not valid for this file"},
    {2, "No table of that name exists"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "Access refused by another holder or by the share mode"},
    {7, "File is not open"},
    {8, "Not enough memory for the operation"},
    {30, "Entry not found"},
    {33, "No more records in this direction"},
    {35, "Record not found"},
    {37, "Command not available for this file driver"},
    {40, "The record would create a duplicate key"},
    {45, "The file has no valid name"},
    {46, "File driver not available"},
    {47, "The snapshot belongs to another file"},
    {52, "The file is already open"},
    {54, "The file may not be created"},
    {75, "Record structure not acceptable"},
    {76, "Order string not acceptable"},
    {78, "No snapshot given"},
    {80, "Operation not supported by this file driver"},
    {90, "Fault inside a file driver operation"},
};

}  // namespace

const char* Orv$ErrorText(int32_t code) {
  if (code == 0) return "";
  for (const CodeText& t : kTexts) {
    if (t.code == code) return t.text;
  }
  return "Unknown error";
}
