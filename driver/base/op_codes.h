// Operation codes of the file statements and the sets the frame sorts them
// into.
//
// The host names every file statement by a 32-bit code; the numbers are
// the host's and binding. Every code the driver answers is declared here.
#ifndef DRIVER_BASE_OP_CODES_H_
#define DRIVER_BASE_OP_CODES_H_

#include <cstdint>
#include <initializer_list>

enum : int32_t {
  OP_ADD = 1,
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
  OP_NAME = 23,
  OP_OPEN = 25,
  OP_PUT = 30,
  OP_REMOVE = 37,
  OP_RENAME = 38,
  OP_OPEN_ALT = 48,
  OP_RECORD_SIZE = 52,
  OP_PUT_POINTER = 54,
  OP_DUPLICATE_KEY = 57,
  OP_COMMAND = 60,
  OP_NULL = 68,
  OP_SETNULL = 69,
  OP_SETNONNULL = 70,
  OP_PROPSET = 71,
  OP_PROPGET = 72,
  OP_IGNORED = 74,
  OP_BLOB_READ = 75,
  OP_BLOB_WRITE = 76,
  OP_BLOB_SIZE = 77,
  OP_BLOB_PROPSET = 78,
  OP_BLOB_PROPGET = 79,
  OP_CLEAR = 82,
  OP_KEY_PROPSET = 85,
  OP_KEY_PROPGET = 86,
  OP_ENTRY = 91,
  OP_NULLS_GET = 96,
  OP_NULLS_SET = 97,
  OP_STATE_SAVE = 98,
  OP_STATE_RESTORE = 99,
  OP_STATE_FREE = 102,
  OP_DETACH = 104,
  OP_PROBE = 107,
  OP_PROPSET_EX = 109,
  OP_PROPGET_EX = 110,
  OP_KEY_PROPSET_EX = 111,
  OP_KEY_PROPGET_EX = 112,
};

// The cursor's codes.
enum : int32_t {
  OP_NEXT = 24,
  OP_POINTER = 27,
  OP_KEY_POINTER = 28,
  OP_PREVIOUS = 31,
  OP_RECORDS = 32,
  OP_KEY_RECORDS = 33,
  OP_SETf = 41,
  OP_SETfk = 42,
  OP_SETfl = 43,
  OP_SETk = 44,
  OP_SETkk = 45,
  OP_SETkl = 46,
  OP_SETkkl = 47,
  OP_SKIP = 49,
  OP_POSITION = 61,
  OP_KEY_POSITION = 62,
  OP_RESET = 63,
  OP_KEY_RESET = 64,
  OP_OMIT_MEMOS = 65,
  OP_GET_POSITION = 66,
  OP_KEY_GET_POSITION = 67,
  OP_KEY_NUMBER = 73,
  OP_RECORDS_EXCEED = 95,
  OP_GET_KEY = 15,
  OP_GET_POINTER = 16,
  OP_GET_KEY_POINTER = 17,
};

// Codes run through a table of this many slots; every code outside it (and
// every empty slot) is an operation the driver does not support.
constexpr int32_t kOpTableSize = 128;

// A set of operation codes, tested in constant time.
class OpSet {
 public:
  constexpr OpSet(std::initializer_list<int32_t> ops) : bits_{0, 0} {
    for (int32_t op : ops) bits_[op >> 6] |= uint64_t{1} << (op & 63);
  }
  constexpr bool Has(int32_t op) const {
    return op >= 0 && op < kOpTableSize && ((bits_[op >> 6] >> (op & 63)) & 1) != 0;
  }

 private:
  uint64_t bits_[2];
};

// The sets the frame works with.
inline constexpr OpSet kPopFirstString = {5,  9,  34, 38, 60, 63, 64, 66,  67,  71,  72, 78,
                                          79, 85, 86, 88, 89, 90, 97, 109, 110, 111, 112};
inline constexpr OpSet kPopSecondString = {34, 71, 78, 85, 109, 111};
inline constexpr OpSet kKeyOperations = {5,  6,  15, 17, 28, 33, 34, 42, 44,  45, 46,
                                         47, 57, 62, 64, 67, 85, 86, 89, 111, 112};
inline constexpr OpSet kRefreshNames = {3, 9, 10, 13, 23, 25, 26, 37, 38, 48, 52, 60, 72, 110};
// Operations whose string result the frame pushes (23 is pushed apart).
inline constexpr OpSet kStringResult = {60, 61, 62, 72, 79, 86, 96, 110, 112};
// Operations that leave a string on the stack when they complete; after a
// fault the caller finds an empty one there instead.
inline constexpr OpSet kFaultPushesString = {72, 110, 86, 112, 79, 61, 62, 96, 60, 23};
// Operations the frame runs without attaching an unattached file.
inline constexpr OpSet kNoAttach = {7, 104};
// Operations whose handler re-synchronises from a restored position first.
inline constexpr OpSet kResync = {24, 31, 49};

#endif  // DRIVER_BASE_OP_CODES_H_
