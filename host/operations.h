// Operation codes of the file statements, and one table that says what each
// operation is.
//
// The host names every file statement by a 32-bit code that it passes to
// the driver's entry; the numbers are the host's and binding. The table
// below holds, per code, the name the trace writes, the strings the
// operation takes from the host's string stack, whether it leaves a string
// result there, and the facts that the host's state rules and the driver's
// frame act on. Everything that sorts operations is derived from it: the
// trace's names (Orv$OpName), the runtime's statements and state rules
// (runtime/core/statements.cc, runtime/core/state.cc) and the frame's sets
// (driver/base/op_codes.h). Lookups are constant time.
#ifndef HOST_OPERATIONS_H_
#define HOST_OPERATIONS_H_

#include <array>
#include <cstddef>
#include <cstdint>

// The operation codes. The OP_UNNAMED_ codes are codes the host sends whose
// statement this driver has no name for; the table says what the driver
// does with their arguments.
enum : int32_t {
  OP_ADD = 1,
  OP_UNNAMED_2 = 2,
  OP_BUILD = 3,
  OP_APPEND = 4,
  OP_BUILD_INDEX = 5,
  OP_BUILD_KEY = 6,
  OP_CLOSE = 7,
  OP_COPY = 9,
  OP_CREATE = 10,
  OP_DELETE = 11,
  OP_DUPLICATE = 12,
  OP_EMPTY = 13,
  OP_UNNAMED_14 = 14,
  OP_GET_KEY = 15,
  OP_GET_POINTER = 16,
  OP_GET_KEY_POINTER = 17,
  OP_NAME = 23,
  OP_NEXT = 24,
  OP_OPEN = 25,
  OP_UNNAMED_26 = 26,
  OP_POINTER = 27,
  OP_KEY_POINTER = 28,
  OP_PUT = 30,
  OP_PREVIOUS = 31,
  OP_RECORDS = 32,
  OP_KEY_RECORDS = 33,
  OP_UNNAMED_34 = 34,
  OP_UNNAMED_35 = 35,
  OP_REMOVE = 37,
  OP_RENAME = 38,
  OP_UNNAMED_39 = 39,
  OP_SETf = 41,
  OP_SETfk = 42,
  OP_SETfl = 43,
  OP_SETk = 44,
  OP_SETkk = 45,
  OP_SETkl = 46,
  OP_SETkkl = 47,
  OP_OPEN_ALT = 48,
  OP_SKIP = 49,
  OP_RECORD_SIZE = 52,
  OP_PUT_POINTER = 54,
  OP_UNNAMED_55 = 55,
  OP_DUPLICATE_KEY = 57,
  OP_COMMAND = 60,
  OP_POSITION = 61,
  OP_KEY_POSITION = 62,
  OP_RESET = 63,
  OP_KEY_RESET = 64,
  OP_OMIT_MEMOS = 65,
  OP_GET_POSITION = 66,
  OP_KEY_GET_POSITION = 67,
  OP_NULL = 68,
  OP_SETNULL = 69,
  OP_SETNONNULL = 70,
  OP_PROPSET = 71,
  OP_PROPGET = 72,
  OP_KEY_NUMBER = 73,
  OP_IGNORED = 74,
  OP_BLOB_READ = 75,
  OP_BLOB_WRITE = 76,
  OP_BLOB_SIZE = 77,
  OP_BLOB_PROPSET = 78,
  OP_BLOB_PROPGET = 79,
  OP_CLEAR = 82,
  OP_KEY_PROPSET = 85,
  OP_KEY_PROPGET = 86,
  OP_UNNAMED_88 = 88,
  OP_UNNAMED_89 = 89,
  OP_UNNAMED_90 = 90,
  OP_ENTRY = 91,
  OP_UNNAMED_92 = 92,
  OP_UNNAMED_93 = 93,
  OP_RECORDS_EXCEED = 95,
  OP_NULLS_GET = 96,
  OP_NULLS_SET = 97,
  OP_STATE_SAVE = 98,
  OP_STATE_RESTORE = 99,
  OP_STATE_FREE = 102,
  OP_DETACH = 104,
  OP_PROBE = 107,
  OP_UNNAMED_108 = 108,
  OP_PROPSET_EX = 109,
  OP_PROPGET_EX = 110,
  OP_KEY_PROPSET_EX = 111,
  OP_KEY_PROPGET_EX = 112,
};

// Every operation code is below this.
inline constexpr int32_t kOpCodeLimit = 128;

// What an operation is (OpInfo::traits).
enum : uint32_t {
  // The first argument item is the FileKey of one of the file's keys.
  OPF_KEY = 1u << 0,
  // Reads one record into the record buffer.
  OPF_READS = 1u << 1,
  // Writes the record buffer into a row (ADD, APPEND, PUT).
  OPF_WRITES = 1u << 2,
  // Starts a processing sequence (SET, RESET).
  OPF_STARTS = 1u << 3,
  // Steps along the processing sequence (NEXT, PREVIOUS, SKIP).
  OPF_STEPS = 1u << 4,
  // Binds the file to its content (OPEN).
  OPF_OPENS = 1u << 5,
  // Ends the file's binding (CLOSE, the final release); a file that is not
  // attached has nothing to close, so the frame does not attach it.
  OPF_CLOSES = 1u << 6,
  // Leaves the file without a current record.
  OPF_ENDS_RECORD = 1u << 7,
  // A record or cursor operation: the host refuses it while the content
  // is not open.
  OPF_NEEDS_OPEN = 1u << 8,
  // A snapshot operation: leaves the host's error state as it finds it (a
  // restore puts back the saved one).
  OPF_KEEPS_ERROR = 1u << 9,
  // Works with the file's names: while the content is closed, the frame
  // takes them afresh from the FileObject first.
  OPF_NAMES = 1u << 10,
};

// Who leaves an operation's string result on the string stack.
enum class OpString : uint8_t {
  kNone,     // the operation leaves no string
  kFrame,    // the driver's frame pushes the handler's result (an empty
             // string after a fault or when nothing is attached)
  kHandler,  // the handler pushes it itself (BLOB_READ)
};

struct OpInfo {
  int32_t code;
  // The name the trace writes ("NEXT"); null where the trace writes the
  // number.
  const char* name;
  // Strings the frame pops before the handler runs: the first string is
  // the one on top of the stack, the second the one below it.
  uint8_t pops;
  // Strings the handler takes from the stack itself (BLOB_WRITE).
  uint8_t handler_pops;
  OpString result;
  uint32_t traits;  // OPF_ bits
};

// The table, in code order; codes missing from it are operations that
// neither the host nor the driver knows.
// clang-format off
inline constexpr OpInfo kOperations[] = {
    {OP_ADD,              "ADD",              0, 0, OpString::kNone,    OPF_WRITES | OPF_NEEDS_OPEN},
    {OP_UNNAMED_2,        nullptr,            0, 0, OpString::kNone,    0},
    {OP_BUILD,            "BUILD",            0, 0, OpString::kNone,    OPF_NAMES},
    {OP_APPEND,           "APPEND",           0, 0, OpString::kNone,    OPF_WRITES | OPF_NEEDS_OPEN},
    {OP_BUILD_INDEX,      "BUILD_INDEX",      1, 0, OpString::kNone,    OPF_KEY},
    {OP_BUILD_KEY,        "BUILD_KEY",        0, 0, OpString::kNone,    OPF_KEY},
    {OP_CLOSE,            "CLOSE",            0, 0, OpString::kNone,    OPF_CLOSES | OPF_ENDS_RECORD},
    {OP_COPY,             "COPY",             1, 0, OpString::kNone,    OPF_NAMES},
    {OP_CREATE,           "CREATE",           0, 0, OpString::kNone,    OPF_NAMES | OPF_ENDS_RECORD},
    {OP_DELETE,           "DELETE",           0, 0, OpString::kNone,    OPF_ENDS_RECORD | OPF_NEEDS_OPEN},
    {OP_DUPLICATE,        "DUPLICATE",        0, 0, OpString::kNone,    OPF_NEEDS_OPEN},
    {OP_EMPTY,            "EMPTY",            0, 0, OpString::kNone,    OPF_NAMES | OPF_ENDS_RECORD | OPF_NEEDS_OPEN},
    {OP_UNNAMED_14,       nullptr,            0, 0, OpString::kNone,    0},
    {OP_GET_KEY,          "GET_KEY",          0, 0, OpString::kNone,    OPF_KEY | OPF_READS | OPF_NEEDS_OPEN},
    {OP_GET_POINTER,      "GET_POINTER",      0, 0, OpString::kNone,    OPF_READS | OPF_NEEDS_OPEN},
    {OP_GET_KEY_POINTER,  "GET_KEY_POINTER",  0, 0, OpString::kNone,    OPF_KEY | OPF_READS | OPF_NEEDS_OPEN},
    {OP_NAME,             "NAME",             0, 0, OpString::kFrame,   OPF_NAMES},
    {OP_NEXT,             "NEXT",             0, 0, OpString::kNone,    OPF_READS | OPF_STEPS | OPF_NEEDS_OPEN},
    {OP_OPEN,             "OPEN",             0, 0, OpString::kNone,    OPF_NAMES | OPF_OPENS | OPF_ENDS_RECORD},
    {OP_UNNAMED_26,       nullptr,            0, 0, OpString::kNone,    OPF_NAMES},
    {OP_POINTER,          "POINTER",          0, 0, OpString::kNone,    OPF_NEEDS_OPEN},
    {OP_KEY_POINTER,      "KEY_POINTER",      0, 0, OpString::kNone,    OPF_KEY | OPF_NEEDS_OPEN},
    {OP_PUT,              "PUT",              0, 0, OpString::kNone,    OPF_WRITES | OPF_NEEDS_OPEN},
    {OP_PREVIOUS,         "PREVIOUS",         0, 0, OpString::kNone,    OPF_READS | OPF_STEPS | OPF_NEEDS_OPEN},
    {OP_RECORDS,          "RECORDS",          0, 0, OpString::kNone,    OPF_NEEDS_OPEN},
    {OP_KEY_RECORDS,      "KEY_RECORDS",      0, 0, OpString::kNone,    OPF_KEY | OPF_NEEDS_OPEN},
    {OP_UNNAMED_34,       nullptr,            2, 0, OpString::kNone,    OPF_KEY},
    {OP_UNNAMED_35,       nullptr,            0, 0, OpString::kNone,    0},
    {OP_REMOVE,           "REMOVE",           0, 0, OpString::kNone,    OPF_NAMES},
    {OP_RENAME,           "RENAME",           1, 0, OpString::kNone,    OPF_NAMES},
    {OP_UNNAMED_39,       nullptr,            0, 0, OpString::kNone,    0},
    {OP_SETf,             "SETf",             0, 0, OpString::kNone,    OPF_STARTS | OPF_NEEDS_OPEN},
    {OP_SETfk,            "SETfk",            0, 0, OpString::kNone,    OPF_KEY | OPF_STARTS | OPF_NEEDS_OPEN},
    {OP_SETfl,            "SETfl",            0, 0, OpString::kNone,    OPF_STARTS | OPF_NEEDS_OPEN},
    {OP_SETk,             "SETk",             0, 0, OpString::kNone,    OPF_KEY | OPF_STARTS | OPF_NEEDS_OPEN},
    {OP_SETkk,            "SETkk",            0, 0, OpString::kNone,    OPF_KEY | OPF_STARTS | OPF_NEEDS_OPEN},
    {OP_SETkl,            "SETkl",            0, 0, OpString::kNone,    OPF_KEY | OPF_STARTS | OPF_NEEDS_OPEN},
    {OP_SETkkl,           "SETkkl",           0, 0, OpString::kNone,    OPF_KEY | OPF_STARTS | OPF_NEEDS_OPEN},
    {OP_OPEN_ALT,         "OPEN_ALT",         0, 0, OpString::kNone,    OPF_NAMES | OPF_OPENS | OPF_ENDS_RECORD},
    {OP_SKIP,             "SKIP",             0, 0, OpString::kNone,    OPF_STEPS | OPF_NEEDS_OPEN},
    {OP_RECORD_SIZE,      "RECORD_SIZE",      0, 0, OpString::kNone,    OPF_NAMES},
    {OP_PUT_POINTER,      "PUT_POINTER",      0, 0, OpString::kNone,    OPF_WRITES | OPF_NEEDS_OPEN},
    {OP_UNNAMED_55,       nullptr,            0, 0, OpString::kNone,    0},
    {OP_DUPLICATE_KEY,    "DUPLICATE_KEY",    0, 0, OpString::kNone,    OPF_KEY | OPF_NEEDS_OPEN},
    {OP_COMMAND,          "COMMAND",          1, 0, OpString::kFrame,   OPF_NAMES},
    {OP_POSITION,         "POSITION",         0, 0, OpString::kFrame,   OPF_NEEDS_OPEN},
    {OP_KEY_POSITION,     "KEY_POSITION",     0, 0, OpString::kFrame,   OPF_KEY | OPF_NEEDS_OPEN},
    {OP_RESET,            "RESET",            1, 0, OpString::kNone,    OPF_STARTS | OPF_NEEDS_OPEN},
    {OP_KEY_RESET,        "KEY_RESET",        1, 0, OpString::kNone,    OPF_KEY | OPF_STARTS | OPF_NEEDS_OPEN},
    {OP_OMIT_MEMOS,       "OMIT_MEMOS",       0, 0, OpString::kNone,    OPF_NEEDS_OPEN},
    {OP_GET_POSITION,     "GET_POSITION",     1, 0, OpString::kNone,    OPF_READS | OPF_NEEDS_OPEN},
    {OP_KEY_GET_POSITION, "KEY_GET_POSITION", 1, 0, OpString::kNone,    OPF_KEY | OPF_READS | OPF_NEEDS_OPEN},
    {OP_NULL,             "NULL",             0, 0, OpString::kNone,    0},
    {OP_SETNULL,          "SETNULL",          0, 0, OpString::kNone,    0},
    {OP_SETNONNULL,       "SETNONNULL",       0, 0, OpString::kNone,    0},
    {OP_PROPSET,          "PROPSET",          2, 0, OpString::kNone,    0},
    {OP_PROPGET,          "PROPGET",          1, 0, OpString::kFrame,   OPF_NAMES},
    {OP_KEY_NUMBER,       "KEY_NUMBER",       0, 0, OpString::kNone,    0},
    {OP_IGNORED,          nullptr,            0, 0, OpString::kNone,    0},
    {OP_BLOB_READ,        "BLOB_READ",        0, 0, OpString::kHandler, 0},
    {OP_BLOB_WRITE,       "BLOB_WRITE",       0, 1, OpString::kNone,    0},
    {OP_BLOB_SIZE,        "BLOB_SIZE",        0, 0, OpString::kNone,    0},
    {OP_BLOB_PROPSET,     "BLOB_PROPSET",     2, 0, OpString::kNone,    0},
    {OP_BLOB_PROPGET,     "BLOB_PROPGET",     1, 0, OpString::kFrame,   0},
    {OP_CLEAR,            "CLEAR",            0, 0, OpString::kNone,    0},
    {OP_KEY_PROPSET,      "KEY_PROPSET",      2, 0, OpString::kNone,    OPF_KEY},
    {OP_KEY_PROPGET,      "KEY_PROPGET",      1, 0, OpString::kFrame,   OPF_KEY},
    {OP_UNNAMED_88,       nullptr,            1, 0, OpString::kNone,    0},
    {OP_UNNAMED_89,       nullptr,            1, 0, OpString::kNone,    OPF_KEY},
    {OP_UNNAMED_90,       nullptr,            1, 0, OpString::kNone,    0},
    {OP_ENTRY,            "ENTRY",            0, 0, OpString::kNone,    0},
    {OP_UNNAMED_92,       nullptr,            0, 0, OpString::kNone,    0},
    {OP_UNNAMED_93,       nullptr,            0, 0, OpString::kNone,    0},
    {OP_RECORDS_EXCEED,   "RECORDS_EXCEED",   0, 0, OpString::kNone,    0},
    {OP_NULLS_GET,        "NULLS_GET",        0, 0, OpString::kFrame,   0},
    {OP_NULLS_SET,        "NULLS_SET",        1, 0, OpString::kNone,    0},
    {OP_STATE_SAVE,       "STATE_SAVE",       0, 0, OpString::kNone,    OPF_KEEPS_ERROR},
    {OP_STATE_RESTORE,    "STATE_RESTORE",    0, 0, OpString::kNone,    OPF_KEEPS_ERROR},
    {OP_STATE_FREE,       "STATE_FREE",       0, 0, OpString::kNone,    OPF_KEEPS_ERROR},
    {OP_DETACH,           "DETACH",           0, 0, OpString::kNone,    OPF_CLOSES | OPF_ENDS_RECORD},
    {OP_PROBE,            "PROBE",            0, 0, OpString::kNone,    0},
    {OP_UNNAMED_108,      nullptr,            0, 0, OpString::kNone,    0},
    {OP_PROPSET_EX,       "PROPSET_EX",       2, 0, OpString::kNone,    0},
    {OP_PROPGET_EX,       "PROPGET_EX",       1, 0, OpString::kFrame,   OPF_NAMES},
    {OP_KEY_PROPSET_EX,   "KEY_PROPSET_EX",   2, 0, OpString::kNone,    OPF_KEY},
    {OP_KEY_PROPGET_EX,   "KEY_PROPGET_EX",   1, 0, OpString::kFrame,   OPF_KEY},
};
// clang-format on

namespace host_operations_internal {

// The table indexed by code; a code without a row gets a row that says
// nothing (no name, no strings, no traits).
constexpr std::array<OpInfo, kOpCodeLimit> MakeIndex() {
  std::array<OpInfo, kOpCodeLimit> index{};
  for (int32_t op = 0; op < kOpCodeLimit; ++op) {
    index[op] = OpInfo{op, nullptr, 0, 0, OpString::kNone, 0};
  }
  for (const OpInfo& info : kOperations) index[info.code] = info;
  return index;
}

constexpr bool InCodeOrder() {
  for (std::size_t i = 1; i < std::size(kOperations); ++i) {
    if (kOperations[i - 1].code >= kOperations[i].code) return false;
  }
  return kOperations[0].code > 0 && kOperations[std::size(kOperations) - 1].code < kOpCodeLimit;
}
static_assert(InCodeOrder(), "kOperations lists each code once, in code order, below the limit");

inline constexpr std::array<OpInfo, kOpCodeLimit> kIndex = MakeIndex();
inline constexpr OpInfo kNoOperation = {-1, nullptr, 0, 0, OpString::kNone, 0};

}  // namespace host_operations_internal

// What the table says of op; a code outside it gets a row that says
// nothing.
constexpr const OpInfo& OpInfoOf(int32_t op) {
  return op >= 0 && op < kOpCodeLimit ? host_operations_internal::kIndex[op]
                                      : host_operations_internal::kNoOperation;
}

// True when op has every one of the traits.
constexpr bool OpIs(int32_t op, uint32_t traits) {
  return (OpInfoOf(op).traits & traits) == traits;
}

// Strings the operation takes from the stack in all: the frame's and the
// handler's.
constexpr int OpStringsTaken(int32_t op) {
  return OpInfoOf(op).pops + OpInfoOf(op).handler_pops;
}

// True for the operations that leave a string result on the stack.
constexpr bool OpLeavesString(int32_t op) {
  return OpInfoOf(op).result != OpString::kNone;
}

#endif  // HOST_OPERATIONS_H_
