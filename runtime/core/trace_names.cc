// The host's names of the driver operation codes, as trace lines show them:
// the names of the operation table.

#include "host/operations.h"
#include "host/trace.h"

const char* Orv$OpName(int32_t op) {
  return OpInfoOf(op).name;
}
