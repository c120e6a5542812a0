// What the host's file statements (statements.cc, host/statements.h) know
// of each operation: how many strings it pops and whether it leaves a
// string result. A caller that runs an operation through Orv$FILE_OP pushes
// and collects the strings by these.
#ifndef RUNTIME_CORE_STATEMENTS_H_
#define RUNTIME_CORE_STATEMENTS_H_

#include <cstdint>

namespace orv {

// Operations that leave a string result on the string stack.
bool IsStringOperation(int32_t op);
// How many strings an operation pops from the stack (0, 1 or 2).
int StringsPopped(int32_t op);

}  // namespace orv

#endif  // RUNTIME_CORE_STATEMENTS_H_
