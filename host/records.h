// Binary records exchanged between the host runtime and a file driver.
//
// Every record is packed, fields in their documented order. Offsets are
// documented for the 32-bit build, where every pointer is 4 bytes; on a
// 64-bit build pointer fields widen to 8 bytes and every later offset moves
// with them. The static_asserts at the end of this file hold the 32-bit
// layout exactly; on 64-bit builds only the sizes that follow from the
// widened pointers are asserted.
#ifndef HOST_RECORDS_H_
#define HOST_RECORDS_H_

#include <cstddef>
#include <cstdint>

#define HOST_PACKED __attribute__((packed))

struct Drv_FCB;
struct Drv_KCB;
struct Drv_MCB;
struct FileObject;

// Key attribute bits of Drv_KCB::attributes.
enum : uint8_t {
  KEY_DUPLICATES = 0x01,  // duplicates allowed
  KEY_OPTIONAL = 0x02,    // blank values left out
  KEY_NOCASE = 0x04,      // case-insensitive
  KEY_CARRIED8 = 0x08,
  KEY_CARRIED10 = 0x10,
  KEY_INDEX = 0x20,    // not maintained by ADD/PUT, made by BUILD
  KEY_DYNAMIC = 0x40,  // index that takes its components from an order string
};

// Host field type codes. The TYPE_UNNAMED_ codes are offered by the
// registration record; the host gives them no name and the structure
// analysis accepts them only for fields that lie over others.
enum : uint8_t {
  TYPE_BYTE = 1,
  TYPE_SHORT = 2,
  TYPE_USHORT = 3,
  TYPE_DATE = 4,
  TYPE_TIME = 5,
  TYPE_LONG = 6,
  TYPE_ULONG = 7,
  TYPE_SREAL = 8,
  TYPE_REAL = 9,
  TYPE_DECIMAL = 10,
  TYPE_PDECIMAL = 11,
  TYPE_BFLOAT4 = 13,
  TYPE_BFLOAT8 = 14,
  TYPE_STRING = 18,   // fixed length, blank padded
  TYPE_CSTRING = 19,  // zero terminated
  TYPE_PSTRING = 20,  // length byte first
  TYPE_UNNAMED_21 = 21,
  TYPE_GROUP = 22,
  TYPE_UNNAMED_24 = 24,
  TYPE_UNNAMED_27 = 27,
};

// FileKey attribute word bits (FileKey::attributes): bits 0..4 are the key
// bits KEY_DUPLICATES .. KEY_CARRIED10 of the key's Drv_KCB; bit 14 makes
// the key an index.
enum : uint32_t {
  FILEKEY_KEY_BITS = 0x001F,
  FILEKEY_INDEX = 0x4000,
};

// The size of a field type whose length follows from the type; 0 for the
// types that take their length from the declaration (strings, decimals,
// groups) and for codes without a size of their own.
constexpr uint32_t mem_type_size(uint8_t type) {
  switch (type) {
    case TYPE_BYTE:
      return 1;
    case TYPE_SHORT:
    case TYPE_USHORT:
      return 2;
    case TYPE_DATE:
    case TYPE_TIME:
    case TYPE_LONG:
    case TYPE_ULONG:
    case TYPE_SREAL:
    case TYPE_BFLOAT4:
      return 4;
    case TYPE_REAL:
    case TYPE_BFLOAT8:
      return 8;
    default:
      return 0;
  }
}

// FileMemo attribute bits (FileMemo::attributes, Drv_MCB::attributes).
enum : uint32_t {
  MEMO_BINARY = 0x02,
  MEMO_BLOB = 0x04,
};

#pragma pack(push, 1)

// Key list entry of a FileObject.
//   +0x00 ptr  name          +0x04 i32 name length word
//   +0x08 ptr  second name   +0x0C i32 length word
//   +0x10 ptr  Drv_KCB (written by the driver)
//   +0x14 u32  attribute word (bit 0..4 -> key bits 0x01..0x10, bit 14 index)
//   +0x18 u8   component count
//   +0x19 ptr  component numbers (int32 each: n > 0 field n ascending,
//              n < 0 field -n descending)
//   +0x1D ptr  owning FileObject                           size 0x21 (33)
struct FileKey {
  const char* name;
  int32_t name_len;
  const char* second;
  int32_t second_len;
  Drv_KCB* kcb;
  uint32_t attributes;
  uint8_t ncomponents;
  const int32_t* components;
  FileObject* file;
} HOST_PACKED;

// Memo list entry of a FileObject.
//   +0x00 ptr name   +0x04 i32 length word   +0x08 ptr second  +0x0C i32
//   +0x10 ptr value buffer (written by the driver)
//   +0x14 ptr Drv_MCB (written by the driver)
//   +0x18 u8  memo number, 1-based (written by the driver)
//   +0x19 u8  attributes (MEMO_BINARY, MEMO_BLOB)
//   +0x1A u32 declared size                                size 0x1E (30)
struct FileMemo {
  const char* name;
  int32_t name_len;
  const char* second;
  int32_t second_len;
  char* buffer;
  Drv_MCB* mcb;
  uint8_t number;
  uint8_t attributes;
  uint32_t size;
} HOST_PACKED;

// The program's file object.
//   +0  12 bytes owned by the runtime
//   +12 ptr Drv_FCB (written by the driver)
//   +16 ptr name          +20 i32 length word (-1: zero terminated,
//                              -2: first byte is the length, else the length)
//   +24 ptr driver string +28 i32 length word
//   +32 ptr attributes    +36 i32 length word
//   +40 ptr record buffer +44 u32 record length
//   +48 ptr type description of the record
//   +52 ptr FileKey* list +56 ptr FileMemo* list
//   +60 u8 key count      +61 u8 memo count
//   +62 u8 flags (bit 4: THREAD attribute, per-thread file)
//   +63 u8 flags (bit 1: no trace lines)
//   +64 8 bytes owned by the runtime
//   +72 u32 host word (non-zero: tell the host after a close)   size 76
struct FileObject {
  uint32_t host_magic;
  uint32_t host_id;
  uint32_t host_flags;
  Drv_FCB* fcb;
  const char* name;
  int32_t name_len;
  const char* driver_string;
  int32_t driver_string_len;
  const char* attribute_string;
  int32_t attribute_string_len;
  uint8_t* record;
  uint32_t record_len;
  const uint8_t* type_desc;
  FileKey** keys;
  FileMemo** memos;
  uint8_t nkeys;
  uint8_t nmemos;
  uint8_t flags;
  uint8_t flags2;
  uint32_t host_state;
  uint32_t host_open_mode;
  uint32_t host_word72;
} HOST_PACKED;

enum : uint8_t {
  FILE_FLAG_CREATE = 0x04,    // FileObject::flags bit 2: CREATE attribute
  FILE_FLAG_THREAD = 0x10,    // FileObject::flags bit 4: THREAD attribute
  FILE_FLAG2_NOTRACE = 0x02,  // FileObject::flags2 bit 1
};

// Field description returned by ClassDesc::Field(n).
//   +0x00 u32 offset in the record     +0x04 u32 element size
//   +0x08 u8 decimal places            +0x0C ptr label
//   +0x10 ptr external name            +0x14 ptr picture
//   +0x18 u32 group member count       +0x20 u32 dimensions[20]
//   +0x70 u8 dimension count           +0x72 u8 type code   size 0x74
struct FieldDesc {
  uint32_t offset;
  uint32_t element_size;
  uint8_t places;
  uint8_t pad9[3];
  const char* label;
  const char* external_name;
  const char* picture;
  uint32_t members;
  uint8_t pad1c[4];
  uint32_t dims[20];
  uint8_t ndims;
  uint8_t pad71;
  uint8_t type;
  uint8_t pad73;
} HOST_PACKED;

// Field control block: one per field of the record, groups before members.
//   0x00 u8 type   0x01 u32 offset  0x05 ptr name  0x09 ptr label
//   0x0D ptr external name  0x11 u32 members  0x15 u32 elements
//   0x19 u32 size  0x1D u32 over  0x21 u32 over target (1-based)
//   0x25 u32 number (0-based)  0x29 u8 no external name
//   0x2A u32 element size (types 18-20) | u8 places, u8 element bytes (10, 11)
//   0x2E ptr picture (types 18-20)                          size 50
struct Drv_FLD {
  uint8_t type;
  uint32_t offset;
  char* name;
  char* label;
  char* external_name;
  uint32_t members;
  uint32_t elements;
  uint32_t size;
  uint32_t over;
  uint32_t over_target;
  uint32_t number;
  uint8_t no_external_name;
  union {
    uint32_t element_size;
    struct {
      uint8_t places;
      uint8_t element_bytes;
    } HOST_PACKED dec;
  } HOST_PACKED u;
  char* picture;
} HOST_PACKED;

// Key component entry: the component's field and its direction.
struct Drv_KCOMP {
  Drv_FLD* field;
  uint32_t descending;
} HOST_PACKED;

// Key control block: one per key, in key list order.
//   0x00 ptr file   0x04 ptr name   0x08 ptr second name
//   0x0C ptr components  0x10 u32 component count  0x14 u8 attributes
//   0x15 4 bytes unused  0x19 u32 number  0x1D ptr FileKey  0x21 ptr index
//   0x25 ptr working value  0x29 ptr old value  0x2D ptr cursor value
//   0x31 ptr second cursor value  0x35 u32 sequence number   size 57
struct Drv_KCB {
  Drv_FCB* file;
  char* name;
  char* second_name;
  Drv_KCOMP* components;
  uint32_t ncomponents;
  uint8_t attributes;
  uint8_t unused15[4];
  uint32_t number;
  FileKey* file_key;
  void* index;
  void* working_value;
  void* old_value;
  void* cursor_value;
  void* cursor_value2;
  uint32_t sequence;
} HOST_PACKED;

// Memo control block: one per memo or BLOB.
//   0x00 ptr name  0x04 ptr second name  0x08 ptr value buffer
//   0x0C u32 size  0x10 u32 attributes  0x14 ptr file  0x18 ptr FileMemo
//   0x1C ptr BLOB value                                        size 32
struct Drv_MCB {
  char* name;
  char* second_name;
  char* buffer;
  uint32_t size;
  uint32_t attributes;
  Drv_FCB* file;
  FileMemo* file_memo;
  void* blob;
} HOST_PACKED;

// The driver's file control block, one per attached FileObject.
// Layout on the 32-bit build (see the asserts below):
//   0x00 name 0x04 second name 0x08 attribute string 0x0C driver string
//   0x10 u8 attribute bits 0x11 record buffer 0x15 record length
//   0x19 memos 0x1D memo count 0x21 keys 0x25 key count 0x29 fields
//   0x2D field count 0x31 open mode 0x35 last op 0x39 last result
//   0x3D last positioning op 0x41 behaviour bits 0x45 state bits
//   0x49 fixed-string bits 0x4D last error 0x51 trace 0x55 u8 close first
//   0x56 4 unused 0x5A host value 0x5E 8 unused 0x66 u16 0x68 u16
//   0x6A host string 0x6E registration 0x72 file object 0x76 current key
//   0x7A saved position 0x7E length 0x82 restored position 0x86 length
//   0x8A reset position 0x8E length 0x92 host value 0x96 SET key
//   0x9A SET argument 0x9E u8 re-attach 0x9F duplicate key
//   0xA3 date-time table 0xA7 count 0xAB table 0xAF start position
//   0xB3 seek hint 0xB7 current row id 0xBB working row 0xBF old row
//   0xC3 content 0xC7 pending skip 0xCB u8 threaded content
//   0xCC NULL flags 0xD0 u8 omit memos 0xD1 20 bytes number text   size 229
struct Drv_FCB {
  char* name;
  char* second_name;
  char* attribute_string;
  char* driver_string;
  uint8_t attribute_bits;
  uint8_t* record;
  uint32_t record_len;
  Drv_MCB* memos;
  uint32_t nmemos;
  Drv_KCB* keys;
  uint32_t nkeys;
  Drv_FLD* fields;
  uint32_t nfields;
  uint32_t open_mode;
  int32_t last_op;
  int32_t last_result;
  int32_t last_positioning_op;
  uint32_t behaviour;
  uint32_t state;
  uint32_t fixed_strings;
  int32_t last_error;
  void* trace;
  uint8_t close_first;
  uint8_t unused56[4];
  uint32_t host_value5a;
  uint8_t unused5e[8];
  uint16_t host_value66;
  uint16_t host_value68;
  char* host_string;
  const void* registration;
  FileObject* file;
  Drv_KCB* current_key;
  char* saved_pos;
  uint32_t saved_pos_len;
  char* restored_pos;
  uint32_t restored_pos_len;
  char* reset_pos;
  uint32_t reset_pos_len;
  uint32_t host_value92;
  FileKey* set_key;
  int32_t set_argument;
  uint8_t reattach;
  Drv_KCB* duplicate_key;
  int32_t* datetime_table;
  uint32_t datetime_count;
  void* table;
  int32_t start_position;
  int32_t seek_hint;
  int32_t current_row;
  void* working_row;
  void* old_row;
  void* content;
  int32_t pending_skip;
  uint8_t threaded_content;
  uint8_t* null_flags;
  uint8_t omit_memos;
  char number_text[20];
} HOST_PACKED;

// Attribute bits of Drv_FCB::attribute_bits: bits 1..6 of FileObject::flags
// become bits 0..5 at attach; bits 6 and 7 are the driver's and stay.
enum : uint8_t {
  FCB_ATTR_FLAG1 = 0x01,       // FileObject::flags bit 1 (a property reads and sets it)
  FCB_ATTR_CREATE = 0x02,      // bit 2, CREATE; set by every full attach
  FCB_ATTR_FLAG3 = 0x04,       // FileObject::flags bit 3 (a property reads it)
  FCB_ATTR_THREAD = 0x08,      // bit 4, THREAD: per-thread file
  FCB_ATTR_FLAG5 = 0x10,       // FileObject::flags bit 5 (a property reads and sets it)
  FCB_ATTR_FROM_FLAGS = 0x3F,  // the six bits taken from FileObject::flags
};

// Fixed-string bits of Drv_FCB::fixed_strings: a string a property set,
// which the frame no longer takes afresh from the FileObject.
enum : uint32_t {
  FIXED_NAME = 0x01,
  FIXED_ATTRIBUTE_STRING = 0x02,
  FIXED_DRIVER_STRING = 0x04,
};

// Open modes: the argument of OPEN, kept in Drv_FCB::open_mode. Bits 0-1
// are the access, bits 4-5 what the opener denies others; 0x40 denies
// nothing and is otherwise ignored.
enum : uint32_t {
  OPEN_READ = 0x00,
  OPEN_WRITE = 0x01,
  OPEN_READ_WRITE = 0x02,
  OPEN_ACCESS = 0x03,  // the access bits (3: neither reads nor writes)
  OPEN_DENY_ALL = 0x10,
  OPEN_DENY_WRITE = 0x20,
  OPEN_DENY_READ = 0x30,
  OPEN_SHARING = 0x30,  // the denial bits
  OPEN_DENY_NONE = 0x40,
};

// State bits of Drv_FCB::state, set by the host.
enum : uint32_t {
  STATE_OPEN = 0x0001,          // the content is open
  STATE_RECORD_SIZE = 0x0002,   // record size known / duplicate test mode
  STATE_STREAM = 0x0008,        // STREAM issued (runtime only)
  STATE_LOCKED = 0x0010,        // LOCK issued (runtime only)
  STATE_SHARED = 0x0040,        // open mode is not a multiple of 4
  STATE_DENY = 0x0080,          // open mode has bit 4 or 5
  STATE_WATCH_NEXT = 0x0200,    // WATCH issued after the record was read
  STATE_WATCHED = 0x0400,       // WATCH issued before the record was read
  STATE_HOLD_NEXT = 0x0800,     // HOLD issued after the record was read
  STATE_HELD = 0x1000,          // HOLD issued before the record was read
  STATE_HOST_ORDER = 0x4000,    // the host's ordering key (0x5A) and value (0x68) apply
  STATE_BUILD_REFUSE = 0x8000,  // refuse the next BUILD once
  // The bits of the host-only statements STREAM, LOCK, WATCH and HOLD.
  STATE_HOST_STATEMENTS =
      STATE_STREAM | STATE_LOCKED | STATE_WATCH_NEXT | STATE_WATCHED | STATE_HOLD_NEXT | STATE_HELD,
};

// Per-operation behaviour bits of Drv_FCB::behaviour, set by the host.
enum : uint32_t {
  BEHAVE_CLEAR_ERROR = 0x01,       // success clears the host's error state
  BEHAVE_CLEAR_POSOP = 0x02,       // forget the last positioning operation
  BEHAVE_RECORD_LAST = 0x04,       // record last operation and result
  BEHAVE_POSITIONING = 0x10,       // this is a positioning operation
  BEHAVE_RELEASE_RESTORED = 0x20,  // release the restored position
};

// The driver registration record that a driver library exports.
//   0 name[21]  21 file name[13]  34 notice[41]  75 description[31]
//   106 entry  110 capabilities[32]  142 u32 Drv_FLD size  146 Drv_KCB size
//   150 Drv_MCB size  154 Drv_FCB size  158 12 zero bytes  170 code lists
//   174 second file name[13]  187 design-time factory  191 u8 zero  size 192
typedef intptr_t (*DriverEntry)(int32_t op, FileObject* file, const intptr_t* args);
typedef void* (*DesignFactory)();

struct DrvReg {
  char name[21];
  char file_name[13];
  char notice[41];
  char description[31];
  DriverEntry entry;
  uint8_t capabilities[32];
  uint32_t fld_size;
  uint32_t kcb_size;
  uint32_t mcb_size;
  uint32_t fcb_size;
  uint8_t zero158[12];
  const uint8_t* code_lists;
  char second_file_name[13];
  DesignFactory design_factory;
  uint8_t zero191;
} HOST_PACKED;

#pragma pack(pop)

#if INTPTR_MAX == INT32_MAX
#define HOST_ASSERT_AT(T, f, off) static_assert(offsetof(T, f) == (off), #T "::" #f)
HOST_ASSERT_AT(FileKey, kcb, 0x10);
HOST_ASSERT_AT(FileKey, attributes, 0x14);
HOST_ASSERT_AT(FileKey, ncomponents, 0x18);
HOST_ASSERT_AT(FileKey, components, 0x19);
HOST_ASSERT_AT(FileKey, file, 0x1D);
HOST_ASSERT_AT(FileMemo, buffer, 0x10);
HOST_ASSERT_AT(FileMemo, mcb, 0x14);
HOST_ASSERT_AT(FileMemo, number, 0x18);
HOST_ASSERT_AT(FileMemo, attributes, 0x19);
HOST_ASSERT_AT(FileMemo, size, 0x1A);
HOST_ASSERT_AT(FileObject, fcb, 12);
HOST_ASSERT_AT(FileObject, name, 16);
HOST_ASSERT_AT(FileObject, name_len, 20);
HOST_ASSERT_AT(FileObject, driver_string, 24);
HOST_ASSERT_AT(FileObject, driver_string_len, 28);
HOST_ASSERT_AT(FileObject, attribute_string, 32);
HOST_ASSERT_AT(FileObject, attribute_string_len, 36);
HOST_ASSERT_AT(FileObject, record, 40);
HOST_ASSERT_AT(FileObject, record_len, 44);
HOST_ASSERT_AT(FileObject, type_desc, 48);
HOST_ASSERT_AT(FileObject, keys, 52);
HOST_ASSERT_AT(FileObject, memos, 56);
HOST_ASSERT_AT(FileObject, nkeys, 60);
HOST_ASSERT_AT(FileObject, nmemos, 61);
HOST_ASSERT_AT(FileObject, flags, 62);
HOST_ASSERT_AT(FileObject, flags2, 63);
HOST_ASSERT_AT(FileObject, host_word72, 72);
HOST_ASSERT_AT(FieldDesc, element_size, 0x04);
HOST_ASSERT_AT(FieldDesc, places, 0x08);
HOST_ASSERT_AT(FieldDesc, label, 0x0C);
HOST_ASSERT_AT(FieldDesc, external_name, 0x10);
HOST_ASSERT_AT(FieldDesc, picture, 0x14);
HOST_ASSERT_AT(FieldDesc, members, 0x18);
HOST_ASSERT_AT(FieldDesc, dims, 0x20);
HOST_ASSERT_AT(FieldDesc, ndims, 0x70);
HOST_ASSERT_AT(FieldDesc, type, 0x72);
HOST_ASSERT_AT(Drv_FLD, offset, 0x01);
HOST_ASSERT_AT(Drv_FLD, name, 0x05);
HOST_ASSERT_AT(Drv_FLD, label, 0x09);
HOST_ASSERT_AT(Drv_FLD, external_name, 0x0D);
HOST_ASSERT_AT(Drv_FLD, members, 0x11);
HOST_ASSERT_AT(Drv_FLD, elements, 0x15);
HOST_ASSERT_AT(Drv_FLD, size, 0x19);
HOST_ASSERT_AT(Drv_FLD, over, 0x1D);
HOST_ASSERT_AT(Drv_FLD, over_target, 0x21);
HOST_ASSERT_AT(Drv_FLD, number, 0x25);
HOST_ASSERT_AT(Drv_FLD, no_external_name, 0x29);
HOST_ASSERT_AT(Drv_FLD, u, 0x2A);
HOST_ASSERT_AT(Drv_FLD, picture, 0x2E);
static_assert(sizeof(Drv_FLD) == 50, "Drv_FLD size");
static_assert(sizeof(Drv_KCOMP) == 8, "Drv_KCOMP size");
HOST_ASSERT_AT(Drv_KCB, name, 0x04);
HOST_ASSERT_AT(Drv_KCB, second_name, 0x08);
HOST_ASSERT_AT(Drv_KCB, components, 0x0C);
HOST_ASSERT_AT(Drv_KCB, ncomponents, 0x10);
HOST_ASSERT_AT(Drv_KCB, attributes, 0x14);
HOST_ASSERT_AT(Drv_KCB, number, 0x19);
HOST_ASSERT_AT(Drv_KCB, file_key, 0x1D);
HOST_ASSERT_AT(Drv_KCB, index, 0x21);
HOST_ASSERT_AT(Drv_KCB, working_value, 0x25);
HOST_ASSERT_AT(Drv_KCB, old_value, 0x29);
HOST_ASSERT_AT(Drv_KCB, cursor_value, 0x2D);
HOST_ASSERT_AT(Drv_KCB, cursor_value2, 0x31);
HOST_ASSERT_AT(Drv_KCB, sequence, 0x35);
static_assert(sizeof(Drv_KCB) == 57, "Drv_KCB size");
HOST_ASSERT_AT(Drv_MCB, buffer, 0x08);
HOST_ASSERT_AT(Drv_MCB, size, 0x0C);
HOST_ASSERT_AT(Drv_MCB, attributes, 0x10);
HOST_ASSERT_AT(Drv_MCB, file, 0x14);
HOST_ASSERT_AT(Drv_MCB, file_memo, 0x18);
HOST_ASSERT_AT(Drv_MCB, blob, 0x1C);
static_assert(sizeof(Drv_MCB) == 32, "Drv_MCB size");
HOST_ASSERT_AT(Drv_FCB, attribute_bits, 0x10);
HOST_ASSERT_AT(Drv_FCB, record, 0x11);
HOST_ASSERT_AT(Drv_FCB, record_len, 0x15);
HOST_ASSERT_AT(Drv_FCB, memos, 0x19);
HOST_ASSERT_AT(Drv_FCB, nmemos, 0x1D);
HOST_ASSERT_AT(Drv_FCB, keys, 0x21);
HOST_ASSERT_AT(Drv_FCB, nkeys, 0x25);
HOST_ASSERT_AT(Drv_FCB, fields, 0x29);
HOST_ASSERT_AT(Drv_FCB, nfields, 0x2D);
HOST_ASSERT_AT(Drv_FCB, open_mode, 0x31);
HOST_ASSERT_AT(Drv_FCB, last_op, 0x35);
HOST_ASSERT_AT(Drv_FCB, last_result, 0x39);
HOST_ASSERT_AT(Drv_FCB, last_positioning_op, 0x3D);
HOST_ASSERT_AT(Drv_FCB, behaviour, 0x41);
HOST_ASSERT_AT(Drv_FCB, state, 0x45);
HOST_ASSERT_AT(Drv_FCB, fixed_strings, 0x49);
HOST_ASSERT_AT(Drv_FCB, last_error, 0x4D);
HOST_ASSERT_AT(Drv_FCB, trace, 0x51);
HOST_ASSERT_AT(Drv_FCB, close_first, 0x55);
HOST_ASSERT_AT(Drv_FCB, host_value5a, 0x5A);
HOST_ASSERT_AT(Drv_FCB, host_value66, 0x66);
HOST_ASSERT_AT(Drv_FCB, host_value68, 0x68);
HOST_ASSERT_AT(Drv_FCB, host_string, 0x6A);
HOST_ASSERT_AT(Drv_FCB, registration, 0x6E);
HOST_ASSERT_AT(Drv_FCB, file, 0x72);
HOST_ASSERT_AT(Drv_FCB, current_key, 0x76);
HOST_ASSERT_AT(Drv_FCB, saved_pos, 0x7A);
HOST_ASSERT_AT(Drv_FCB, saved_pos_len, 0x7E);
HOST_ASSERT_AT(Drv_FCB, restored_pos, 0x82);
HOST_ASSERT_AT(Drv_FCB, restored_pos_len, 0x86);
HOST_ASSERT_AT(Drv_FCB, reset_pos, 0x8A);
HOST_ASSERT_AT(Drv_FCB, reset_pos_len, 0x8E);
HOST_ASSERT_AT(Drv_FCB, host_value92, 0x92);
HOST_ASSERT_AT(Drv_FCB, set_key, 0x96);
HOST_ASSERT_AT(Drv_FCB, set_argument, 0x9A);
HOST_ASSERT_AT(Drv_FCB, reattach, 0x9E);
HOST_ASSERT_AT(Drv_FCB, duplicate_key, 0x9F);
HOST_ASSERT_AT(Drv_FCB, datetime_table, 0xA3);
HOST_ASSERT_AT(Drv_FCB, datetime_count, 0xA7);
HOST_ASSERT_AT(Drv_FCB, table, 0xAB);
HOST_ASSERT_AT(Drv_FCB, start_position, 0xAF);
HOST_ASSERT_AT(Drv_FCB, seek_hint, 0xB3);
HOST_ASSERT_AT(Drv_FCB, current_row, 0xB7);
HOST_ASSERT_AT(Drv_FCB, working_row, 0xBB);
HOST_ASSERT_AT(Drv_FCB, old_row, 0xBF);
HOST_ASSERT_AT(Drv_FCB, content, 0xC3);
HOST_ASSERT_AT(Drv_FCB, pending_skip, 0xC7);
HOST_ASSERT_AT(Drv_FCB, threaded_content, 0xCB);
HOST_ASSERT_AT(Drv_FCB, null_flags, 0xCC);
HOST_ASSERT_AT(Drv_FCB, omit_memos, 0xD0);
HOST_ASSERT_AT(Drv_FCB, number_text, 0xD1);
static_assert(sizeof(Drv_FCB) == 229, "Drv_FCB size");
HOST_ASSERT_AT(DrvReg, file_name, 21);
HOST_ASSERT_AT(DrvReg, notice, 34);
HOST_ASSERT_AT(DrvReg, description, 75);
HOST_ASSERT_AT(DrvReg, entry, 106);
HOST_ASSERT_AT(DrvReg, capabilities, 110);
HOST_ASSERT_AT(DrvReg, fld_size, 142);
HOST_ASSERT_AT(DrvReg, kcb_size, 146);
HOST_ASSERT_AT(DrvReg, mcb_size, 150);
HOST_ASSERT_AT(DrvReg, fcb_size, 154);
HOST_ASSERT_AT(DrvReg, zero158, 158);
HOST_ASSERT_AT(DrvReg, code_lists, 170);
HOST_ASSERT_AT(DrvReg, second_file_name, 174);
HOST_ASSERT_AT(DrvReg, design_factory, 187);
HOST_ASSERT_AT(DrvReg, zero191, 191);
static_assert(sizeof(DrvReg) == 192, "DrvReg size");
static_assert(sizeof(FileKey) == 33, "FileKey size");
static_assert(sizeof(FileMemo) == 30, "FileMemo size");
static_assert(sizeof(FileObject) == 76, "FileObject size");
static_assert(sizeof(FieldDesc) == 0x74, "FieldDesc size");
#undef HOST_ASSERT_AT
#else
// 64-bit: pointers widen by 4 bytes each; the rest keeps its width.
static_assert(sizeof(Drv_FLD) == 50 + 4 * 4, "Drv_FLD size (64-bit)");
static_assert(sizeof(Drv_KCB) == 57 + 10 * 4, "Drv_KCB size (64-bit)");
static_assert(sizeof(Drv_MCB) == 32 + 6 * 4, "Drv_MCB size (64-bit)");
static_assert(sizeof(Drv_FCB) == 229 + 24 * 4, "Drv_FCB size (64-bit)");
static_assert(sizeof(DrvReg) == 192 + 3 * 4, "DrvReg size (64-bit)");
#endif

#endif  // HOST_RECORDS_H_
