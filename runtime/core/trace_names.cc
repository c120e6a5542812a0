// The host's names of the driver operation codes, as trace lines show them.

#include "host/trace.h"

namespace {

struct OpNameEntry {
  int32_t op;
  const char* name;
};

constexpr OpNameEntry kOpNames[] = {
    {1, "ADD"},
    {3, "BUILD"},
    {4, "APPEND"},
    {5, "BUILD_INDEX"},
    {6, "BUILD_KEY"},
    {7, "CLOSE"},
    {9, "COPY"},
    {10, "CREATE"},
    {11, "DELETE"},
    {12, "DUPLICATE"},
    {13, "EMPTY"},
    {15, "GET_KEY"},
    {16, "GET_POINTER"},
    {17, "GET_KEY_POINTER"},
    {23, "NAME"},
    {24, "NEXT"},
    {25, "OPEN"},
    {27, "POINTER"},
    {28, "KEY_POINTER"},
    {30, "PUT"},
    {31, "PREVIOUS"},
    {32, "RECORDS"},
    {33, "KEY_RECORDS"},
    {37, "REMOVE"},
    {38, "RENAME"},
    {41, "SETf"},
    {42, "SETfk"},
    {43, "SETfl"},
    {44, "SETk"},
    {45, "SETkk"},
    {46, "SETkl"},
    {47, "SETkkl"},
    {48, "OPEN_ALT"},
    {49, "SKIP"},
    {52, "RECORD_SIZE"},
    {54, "PUT_POINTER"},
    {57, "DUPLICATE_KEY"},
    {60, "COMMAND"},
    {61, "POSITION"},
    {62, "KEY_POSITION"},
    {63, "RESET"},
    {64, "KEY_RESET"},
    {65, "OMIT_MEMOS"},
    {66, "GET_POSITION"},
    {67, "KEY_GET_POSITION"},
    {68, "NULL"},
    {69, "SETNULL"},
    {70, "SETNONNULL"},
    {71, "PROPSET"},
    {72, "PROPGET"},
    {73, "KEY_NUMBER"},
    {75, "BLOB_READ"},
    {76, "BLOB_WRITE"},
    {77, "BLOB_SIZE"},
    {78, "BLOB_PROPSET"},
    {79, "BLOB_PROPGET"},
    {82, "CLEAR"},
    {85, "KEY_PROPSET"},
    {86, "KEY_PROPGET"},
    {91, "ENTRY"},
    {95, "RECORDS_EXCEED"},
    {96, "NULLS_GET"},
    {97, "NULLS_SET"},
    {98, "STATE_SAVE"},
    {99, "STATE_RESTORE"},
    {102, "STATE_FREE"},
    {104, "DETACH"},
    {107, "PROBE"},
    {109, "PROPSET_EX"},
    {110, "PROPGET_EX"},
    {111, "KEY_PROPSET_EX"},
    {112, "KEY_PROPGET_EX"},
};

}  // namespace

const char* Orv$OpName(int32_t op) {
  for (const OpNameEntry& e : kOpNames) {
    if (e.op == op) return e.name;
  }
  return nullptr;
}
