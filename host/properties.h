// Property numbers: the properties of a file, its fields, keys, memos and
// BLOBs and of the driver, which a program reads and sets by number (the
// property operations take the number as decimal text; PropText gives that
// text of a number).
//
// One number may name a property of several objects (PROP_NAME is the
// name of a file, field, key or memo); the comment says what each one is
// where it means more than its name.
#ifndef HOST_PROPERTIES_H_
#define HOST_PROPERTIES_H_

#include <array>
#include <cstdint>

// The file.
inline constexpr int32_t PROP_ORDER_KEY = 29440;      // the FileKey of the ordering key
inline constexpr int32_t PROP_LOGOUT_NUMBER = 29441;  // read only: setting it is refused
inline constexpr int32_t PROP_TRACE_MESSAGE = 29442;  // set: a message line into the trace
inline constexpr int32_t PROP_TRACE_FILE = 29443;     // the trace's file; set: start, "" stop
inline constexpr int32_t PROP_WATCHED = 29444;        // flag: STATE_WATCHED
inline constexpr int32_t PROP_HELD = 29445;           // flag: STATE_HELD
// Read: flag STATE_HOST_ORDER. Set: a number arms the one-shot BUILD
// refusal (STATE_BUILD_REFUSE, 101 - the number at 0x66), 0 disarms it.
inline constexpr int32_t PROP_HOST_ORDER = 29446;
inline constexpr int32_t PROP_HOST_ORDER_VALUE = 29447;  // the host's value at 0x68
inline constexpr int32_t PROP_DRIVER_NAME = 29453;       // set: hand the file to that driver
inline constexpr int32_t PROP_CAPABILITY_BIT24 = 29454;  // flag: registration capability bit
inline constexpr int32_t PROP_KEY_COUNT = 29455;
inline constexpr int32_t PROP_BLOB_COUNT = 29456;
inline constexpr int32_t PROP_MEMO_COUNT = 29457;   // memos that are not BLOBs
inline constexpr int32_t PROP_FIELD_COUNT = 29458;  // of a group: its member count
inline constexpr int32_t PROP_ATTR_FLAG1 = 29459;   // flag: FCB_ATTR_FLAG1
inline constexpr int32_t PROP_DRIVER_STRING = 29460;
inline constexpr int32_t PROP_ATTRIBUTE_STRING = 29461;
inline constexpr int32_t PROP_NAME = 29462;              // a field: its external name
inline constexpr int32_t PROP_LABEL = 29463;             // the second name
inline constexpr int32_t PROP_ATTR_FLAG5 = 29464;        // flag: FCB_ATTR_FLAG5
inline constexpr int32_t PROP_ATTR_FLAG3 = 29465;        // flag: FCB_ATTR_FLAG3
inline constexpr int32_t PROP_TRACE_OPTION1 = 29481;     // the trace's option byte 1
inline constexpr int32_t PROP_CAPABILITY_BIT22 = 29508;  // flag: registration capability bit
inline constexpr int32_t PROP_HOST_STRING = 29510;       // the host's string at 0x6A
// Flags: the index is a code of the registration record's operation list,
// of its field type list.
inline constexpr int32_t PROP_OFFERS_OPERATION = 29512;
inline constexpr int32_t PROP_OFFERS_TYPE = 29513;
inline constexpr int32_t PROP_RECORD_ADDRESS = 29515;  // "buffer:length:type description"
inline constexpr int32_t PROP_TRACE_OPTION2 = 29518;   // the trace's option byte 2
inline constexpr int32_t PROP_DRIVER_NUMBER = 29519;   // set: hand the file to that driver
inline constexpr int32_t PROP_HOST_WORD76 = 29522;     // flag: the FileObject word at +76
inline constexpr int32_t PROP_DUPLICATE_KEY = 29529;   // the FileKey that refused a record
inline constexpr int32_t PROP_ATTR_THREAD = 31893;     // flag: FCB_ATTR_THREAD
inline constexpr int32_t PROP_ATTR_CREATE = 31942;     // flag: FCB_ATTR_CREATE

// Fields.
inline constexpr int32_t PROP_PLACES = 29474;    // decimal places
inline constexpr int32_t PROP_ELEMENTS = 29475;  // element count, 0 for one
inline constexpr int32_t PROP_OVER = 29476;      // the field it lies over
inline constexpr int32_t PROP_PICTURE = 29523;
inline constexpr int32_t PROP_KEY_OBJECT = 31851;  // the index is a key number: its FileKey

// Keys.
inline constexpr int32_t PROP_COMPONENT_COUNT = 29466;
inline constexpr int32_t PROP_KEY_DUPLICATES = 29467;  // flag: duplicates allowed, or an index
inline constexpr int32_t PROP_KEY_OPTIONAL = 29468;    // flag: KEY_OPTIONAL
inline constexpr int32_t PROP_KEY_NOCASE = 29469;      // flag: KEY_NOCASE
inline constexpr int32_t PROP_KEY_CARRIED10 = 29470;   // flag: KEY_CARRIED10
inline constexpr int32_t PROP_COMPONENT_FIELD = 29471;
inline constexpr int32_t PROP_COMPONENT_ASCENDING = 29472;
inline constexpr int32_t PROP_KEY_FILE = 29478;  // the FileObject of the key's FileKey

// Memos and BLOBs.
inline constexpr int32_t PROP_MEMO_BINARY = 29473;   // flag: MEMO_BINARY
inline constexpr int32_t PROP_VALUE_ALT = 31744;     // as PROP_VALUE
inline constexpr int32_t PROP_VALUE = 31935;         // the value itself (address and size)
inline constexpr int32_t PROP_BLOB_ID = 31945;       // "FileObject:memo number"
inline constexpr int32_t PROP_BLOB_HANDLE = 31894;   // the movable-block token; set: copy one
inline constexpr int32_t PROP_BLOB_CHANGED = 31899;  // 0 or 1

// Fields, keys, memos and BLOBs.
inline constexpr int32_t PROP_TYPE = 31745;  // type name, "KEY"/"INDEX", "MEMO"/"BLOB"
// A field's size per element (decimals: digits), a memo's declared size, a
// BLOB's length (set: resize, 0 empties).
inline constexpr int32_t PROP_SIZE = 31929;

namespace host_properties_internal {

constexpr std::array<char, 12> Decimal(int32_t n) {
  std::array<char, 12> text{};
  char reversed[11] = {};
  int len = 0;
  do {
    reversed[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  for (int i = 0; i < len; ++i) text[i] = reversed[len - 1 - i];
  return text;
}

template <int32_t N>
inline constexpr std::array<char, 12> kText = Decimal(N);

}  // namespace host_properties_internal

// The decimal text of a property number: PropText<PROP_SIZE>() is "31929".
template <int32_t N>
constexpr const char* PropText() {
  static_assert(N > 0, "property numbers are positive");
  return host_properties_internal::kText<N>.data();
}

#endif  // HOST_PROPERTIES_H_
