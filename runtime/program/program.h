// The runtime's program-facing API: declare a file as a 4GL program does and
// run file statements on it.
//
// A FileDecl collects the declaration (names, driver, attributes, the
// record's fields, keys, indexes, memos and BLOBs). File::Declare turns it
// into a file: a FileObject with its record buffer, type description and
// FileKey/FileMemo lists in the host layouts, bound to the driver that the
// declaration names (loaded by name on first use). Statements run through
// the driver entry exactly as a program's statements do; each returns a
// Result with what a program would find afterwards: the error code and its
// message, the value, the string result.
//
//   orv::FileDecl d("Cust");
//   d.Name("customers").Create()
//       .Long("Id")
//       .String("Name", 20)
//       .Key("KeyId", {"+Id"})
//       .Key("KeyName", {"+Name", "-Id"}, orv::kKeyDup | orv::kKeyNoCase)
//       .Memo("Notes", 200);
//   std::unique_ptr<orv::File> f;
//   orv::Result r = orv::File::Declare(d, &f);
//   f->Create(); f->Open(orv::kOpenReadWrite | orv::kDenyNone);
//   f->SetField("Id", 1); f->SetField("Name", "Smith"); f->Add();
//   f->Set(f->KeyAt("KeyId")); while (f->Next().ok()) f->Field("Name") ...;
//
// Methods that return a Result are statements and carry the statement's
// name (Set is SET, Get is GET); the record's fields and memos are read and
// assigned through Field, FieldAsNumber, SetField, Memo and SetMemo.
//
// Destroying a File sends the final release (operation 104), as the end of
// a program does.
//
// Result::code holds the driver's code or one the runtime reports itself
// (host/result_codes.h): ERR_DRIVER_NOT_LOADED (runtime/core/driver_registry.h),
// ERR_NOT_OPEN and ERR_FILE_IS_OPEN (runtime/core/state.h). Drivers are
// registered and listed through runtime/core/driver_registry.h; what Op
// needs to know of an operation's strings (OpStringsTaken, OpLeavesString)
// is in the operation table, host/operations.h.
//
// Thread-safety: a File may be used from any thread; statements on one File
// from several threads at once are the driver's to serialise (as for a
// program).
#ifndef RUNTIME_PROGRAM_PROGRAM_H_
#define RUNTIME_PROGRAM_PROGRAM_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/records.h"

namespace orv {

// What a statement leaves for the program.
struct Result {
  int32_t code = 0;        // Orv$ERRORCODE() after the statement
  std::string message;     // its message text
  std::string file_error;  // file error message (Orv$FILEERROR), if any
  std::string detail;      // and its detail text (Orv$FILEERRORDETAIL)
  intptr_t value = 0;      // the statement's value
  std::string text;        // the string result, for string statements
  // Strings the statement left on the stack beyond its result (a driver
  // fault); the runtime removes them. Always 0 for a sound driver.
  int32_t stack_left = 0;
  bool ok() const { return code == 0; }
};

// The declaration attributes of a file (its FileObject flag bits).
enum : uint8_t {
  kFileCreate = FILE_FLAG_CREATE,  // CREATE attribute
  kFileThread = FILE_FLAG_THREAD,  // THREAD attribute: one instance per thread
};

// Open modes, OPEN's argument: one access (low nibble) or'd with what the
// opener denies to others (high nibble), e.g. kOpenReadWrite | kDenyNone.
// A mode without a denial (high nibble 0) denies nothing, as kDenyNone.
inline constexpr int32_t kOpenReadOnly = OPEN_READ;
inline constexpr int32_t kOpenWriteOnly = OPEN_WRITE;
inline constexpr int32_t kOpenReadWrite = OPEN_READ_WRITE;
inline constexpr int32_t kOpenNoAccess = OPEN_ACCESS;   // counted as neither reader nor writer
inline constexpr int32_t kDenyAll = OPEN_DENY_ALL;      // others may neither read nor write
inline constexpr int32_t kDenyWrite = OPEN_DENY_WRITE;  // others may read only
inline constexpr int32_t kDenyRead = OPEN_DENY_READ;    // others may write only
inline constexpr int32_t kDenyNone = OPEN_DENY_NONE;    // others may read and write

// The declaration attributes of a key (its FileKey attribute word bits).
enum : uint32_t {
  kKeyDup = KEY_DUPLICATES,       // duplicates allowed
  kKeyOpt = KEY_OPTIONAL,         // blank values left out (OPT)
  kKeyNoCase = KEY_NOCASE,        // case-insensitive
  kKeyCarried8 = KEY_CARRIED8,    // carried to the driver, not acted upon
  kKeyCarried10 = KEY_CARRIED10,  // carried to the driver, reported by a key property
  kKeyIndex = FILEKEY_INDEX,      // an index: built on demand, not maintained
};

// The longest record (and memo) a declaration may have: 64 MiB. The record
// buffer, the driver's row buffers, every stored row and every snapshot each
// hold a copy, so a record has to stay a small part of what a 32-bit host
// can address. A longer one is refused (75) before anything is allocated.
// Large values belong in BLOBs.
inline constexpr uint32_t kMaxRecordLength = 64u << 20;

// ---- Declarations ----------------------------------------------------------

// Collects a file declaration. Field modifiers (Dim, Over, Ext, Picture)
// apply to the field or group declared last.
class FileDecl {
 public:
  explicit FileDecl(std::string label);

  FileDecl& Name(std::string name);  // NAME(): the file's name ("" = none)
  FileDecl& Driver(std::string name, std::string driver_string = "");
  FileDecl& Owner(std::string attribute_string);  // attribute string
  FileDecl& Create() {
    flags_ |= kFileCreate;
    return *this;
  }
  FileDecl& Thread() {
    flags_ |= kFileThread;
    return *this;
  }
  FileDecl& NoTrace() {
    flags2_ |= FILE_FLAG2_NOTRACE;
    return *this;
  }
  FileDecl& Flags(uint8_t flags, uint8_t flags2 = 0);

  // Fields. Types by host code; length is the element length.
  FileDecl& Field(uint8_t type, std::string label, uint32_t length = 0, uint8_t places = 0);
  FileDecl& Byte(std::string label) { return Field(TYPE_BYTE, std::move(label)); }
  FileDecl& Short(std::string label) { return Field(TYPE_SHORT, std::move(label)); }
  FileDecl& UShort(std::string label) { return Field(TYPE_USHORT, std::move(label)); }
  FileDecl& Date(std::string label) { return Field(TYPE_DATE, std::move(label)); }
  FileDecl& Time(std::string label) { return Field(TYPE_TIME, std::move(label)); }
  FileDecl& Long(std::string label) { return Field(TYPE_LONG, std::move(label)); }
  FileDecl& ULong(std::string label) { return Field(TYPE_ULONG, std::move(label)); }
  FileDecl& SReal(std::string label) { return Field(TYPE_SREAL, std::move(label)); }
  FileDecl& Real(std::string label) { return Field(TYPE_REAL, std::move(label)); }
  FileDecl& BFloat4(std::string label) { return Field(TYPE_BFLOAT4, std::move(label)); }
  FileDecl& BFloat8(std::string label) { return Field(TYPE_BFLOAT8, std::move(label)); }
  // DECIMAL(digits, places) and PDECIMAL: stored in digits / 2 + 1 bytes.
  FileDecl& Decimal(std::string label, uint32_t digits, uint8_t places);
  FileDecl& PDecimal(std::string label, uint32_t digits, uint8_t places);
  FileDecl& String(std::string label, uint32_t length) {
    return Field(TYPE_STRING, std::move(label), length);
  }
  FileDecl& CString(std::string label, uint32_t length) {
    return Field(TYPE_CSTRING, std::move(label), length);
  }
  FileDecl& PString(std::string label, uint32_t length) {
    return Field(TYPE_PSTRING, std::move(label), length);
  }
  FileDecl& Group(std::string label);
  FileDecl& End();  // ends the innermost open group

  FileDecl& Dim(std::initializer_list<uint32_t> dims);  // DIM(a, b, ...)
  FileDecl& Dim(uint32_t n) { return Dim({n}); }
  FileDecl& Over(std::string label);         // OVER(label) of a field declared before
  FileDecl& Ext(std::string external_name);  // NAME('...') of the field
  FileDecl& Picture(std::string picture);

  // Keys: components name fields by label, "+Label" ascending (the default)
  // or "-Label" descending. ext is the key's external name.
  FileDecl& Key(std::string label, std::vector<std::string> components, uint32_t attrs = 0,
                std::string ext = "");
  FileDecl& Index(std::string label, std::vector<std::string> components, uint32_t attrs = 0,
                  std::string ext = "");
  // An index without components: its order comes from BUILD's order string.
  FileDecl& DynamicIndex(std::string label, uint32_t attrs = 0, std::string ext = "");

  FileDecl& Memo(std::string label, uint32_t size, bool binary = false, std::string ext = "");
  FileDecl& Blob(std::string label, bool binary = true, std::string ext = "");

  // Read access for File::Declare.
  struct FieldSpec {
    enum Kind { kField, kGroup, kEnd } kind = kField;
    uint8_t type = 0;
    std::string label;
    uint32_t length = 0;
    uint8_t places = 0;
    std::vector<uint32_t> dims;
    std::string over;
    std::string ext;
    std::string picture;
  };
  struct KeySpec {
    std::string label, ext;
    std::vector<std::string> components;
    uint32_t attrs = 0;
  };
  struct MemoSpec {
    std::string label, ext;
    uint32_t size = 0;
    uint8_t attrs = 0;
  };
  const std::string& label() const { return label_; }
  const std::string& name() const { return name_; }
  bool has_name() const { return has_name_; }
  const std::string& driver() const { return driver_; }
  const std::string& driver_string() const { return driver_string_; }
  const std::string& owner() const { return owner_; }
  uint8_t flags() const { return flags_; }
  uint8_t flags2() const { return flags2_; }
  const std::vector<FieldSpec>& fields() const { return fields_; }
  const std::vector<KeySpec>& keys() const { return keys_; }
  const std::vector<MemoSpec>& memos() const { return memos_; }

 private:
  FieldSpec* Last();

  std::string label_, name_, driver_ = "MEMORY", driver_string_, owner_;
  bool has_name_ = false;
  uint8_t flags_ = 0, flags2_ = 0;
  int open_groups_ = 0;
  std::vector<FieldSpec> fields_;
  std::vector<KeySpec> keys_;
  std::vector<MemoSpec> memos_;
};

// ---- Files -----------------------------------------------------------------

struct OrvFile;  // the runtime's file (runtime/core/orv_file.h)

// One declared file. Statements return what the program finds afterwards.
class File {
 public:
  // Builds the file of a declaration. Fails (code 75 with a message naming
  // the field) when the declaration is inconsistent, before anything is
  // allocated or written: an unknown label in OVER or a key, a group left
  // open, a string or decimal without length, a fixed-size type (BYTE to
  // REAL, the host floats) with a length other than its own size, a field
  // that ends past the end of the record (an OVER field longer than what
  // lies after its target), a record or memo longer than kMaxRecordLength,
  // ... A fixed-size type declared with length 0 (also with a picture)
  // takes its type's size. Fails with code 8 (no texts) when memory ran
  // out.
  static Result Declare(const FileDecl& decl, std::unique_ptr<File>* out);
  ~File();  // sends the final release (operation 104)
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  FileObject* object();
  const FileObject* object() const;
  FileKey* KeyAt(std::string_view label);  // null when no such key
  FileKey* KeyAt(int index);               // 0-based; null when out of range
  FileMemo* MemoAt(std::string_view label);
  int MemoNumber(std::string_view label) const;  // 1-based, 0 when unknown
  Drv_FCB* fcb() { return object()->fcb; }       // null while unattached
  uint8_t* record() { return object()->record; }
  uint32_t record_length() const { return object()->record_len; }
  const uint8_t* type_description() const { return object()->type_desc; }
  int driver_number() const;

  // Changes the file's name (as assigning the NAME variable does).
  void SetName(std::string name);
  // Asks the driver to read the file's structure again before the next
  // statement (the re-attach byte).
  void RequestReattach();

  // Field access by label, named for what it touches (Field..., Memo...)
  // so that the statements' names (Set, Get, Next, ...) stay the
  // statements'. element is the 0-based element of an array field (all
  // dimensions flattened). Numbers go through the field's type (decimals
  // and host floats included); strings are stored the way the host assigns
  // them (padded or cut). SetField returns false for an unknown label or
  // element, a value the type cannot take, or when memory ran out (the
  // field is then as it was).
  bool SetField(std::string_view label, std::string_view value, uint32_t element = 0);
  bool SetField(std::string_view label, const char* value, uint32_t element = 0) {
    return SetField(label, std::string_view(value), element);
  }
  bool SetField(std::string_view label, const std::string& value, uint32_t element = 0) {
    return SetField(label, std::string_view(value), element);
  }
  // Any number (every field type holds at most 32-bit integers, which a
  // double carries exactly).
  bool SetField(std::string_view label, double value, uint32_t element = 0);
  template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
  bool SetField(std::string_view label, T value, uint32_t element = 0) {
    return SetField(label, static_cast<double>(value), element);
  }
  // The value as text: numbers in their shortest decimal form, fixed
  // strings without trailing blanks. "" for an unknown label or element.
  std::string Field(std::string_view label, uint32_t element = 0) const;
  // The value as a number (0 for an unknown label or element, or text that
  // is no number).
  double FieldAsNumber(std::string_view label, uint32_t element = 0) const;
  // Address and size of a field in the record buffer (null, 0 if unknown).
  uint8_t* FieldAddress(std::string_view label, uint32_t* size = nullptr, uint32_t element = 0);
  // Memo text (the driver's buffer, valid once attached): SetMemo fills it
  // (false for an unknown label, a BLOB or a file not yet attached), Memo
  // reads it without its trailing fill.
  bool SetMemo(std::string_view label, std::string_view text);
  std::string Memo(std::string_view label) const;

  // ---- Statements (operation code in brackets) ----
  Result Add();                                                   // 1
  Result Build();                                                 // 3
  Result Append();                                                // 4
  Result BuildIndex(FileKey* key, std::string_view order);        // 5
  Result BuildKey(FileKey* key);                                  // 6
  Result Close();                                                 // 7
  Result Copy(std::string_view new_name);                         // 9
  Result Create();                                                // 10
  Result Delete();                                                // 11
  Result Duplicate();                                             // 12
  Result Empty();                                                 // 13
  Result GetByKey(FileKey* key);                                  // 15
  Result Get(FileKey* key) { return GetByKey(key); }              // 15: GET(file, key)
  Result Get(int32_t row_id);                                     // 16
  Result GetByEntry(FileKey* key, int32_t entry);                 // 17
  Result Name();                                                  // 23
  Result Next();                                                  // 24
  Result Open(int32_t mode = kOpenReadWrite | kDenyWrite);        // 25
  Result Pointer();                                               // 27
  Result KeyPointer(FileKey* key);                                // 28
  Result Put();                                                   // 30
  Result Previous();                                              // 31
  Result Records();                                               // 32
  Result KeyRecords(FileKey* key);                                // 33
  Result Remove();                                                // 37
  Result Rename(std::string_view new_name);                       // 38
  Result Set();                                                   // 41: SET(file)
  Result SetByKey(FileKey* key);                                  // 42: SET(file, key)
  Result SetFrom(int32_t row_id);                                 // 43: SET(file, pointer)
  Result Set(FileKey* key);                                       // 44: SET(key)
  Result SetByValue(FileKey* key);                                // 45: SET(key, key)
  Result SetFromEntry(FileKey* key, int32_t entry);               // 46: SET(key, pointer)
  Result SetByValueFrom(FileKey* key, int32_t row_id);            // 47: SET(key, key, pointer)
  Result Skip(int32_t count);                                     // 49
  Result RecordSize();                                            // 52
  Result PutAt(int32_t row_id);                                   // 54
  Result DuplicateKey(FileKey* key);                              // 57
  Result Command(std::string_view command);                       // 60
  Result Position();                                              // 61
  Result Position(FileKey* key);                                  // 62
  Result Reset(std::string_view position);                        // 63
  Result Reset(FileKey* key, std::string_view position);          // 64
  Result OmitMemos();                                             // 65
  Result GetByPosition(std::string_view position);                // 66 (REGET)
  Result GetByPosition(FileKey* key, std::string_view position);  // 67
  Result IsNull(std::string_view label);                          // 68 (a field; "" = the record)
  Result SetNull(std::string_view label);                         // 69
  Result SetNonNull(std::string_view label);                      // 70
  Result PropSet(std::string_view property, std::string_view value, int32_t index = 0);  // 71
  Result PropGet(std::string_view property, int32_t index = 0);                          // 72
  Result KeyNumber();                                                                    // 73
  Result BlobRead(int memo, int32_t first, int32_t last);                                // 75
  Result BlobWrite(int memo, int32_t first, int32_t last, std::string_view bytes);       // 76
  Result BlobSize(int memo);                                                             // 77
  Result BlobPropSet(int memo, std::string_view property, std::string_view value);       // 78
  Result BlobPropGet(int memo, std::string_view property);                               // 79
  Result Clear(int32_t fill = 0);                                                        // 82
  Result KeyPropSet(FileKey* key, std::string_view property, std::string_view value,
                    int32_t index = 0);                                           // 85
  Result KeyPropGet(FileKey* key, std::string_view property, int32_t index = 0);  // 86
  Result Entry();                                                                 // 91
  Result RecordsExceed(uint32_t limit);                                           // 95
  Result NullsGet();                                                              // 96
  Result NullsSet(std::string_view flags);                                        // 97
  Result SaveState(bool with_blobs = true);                                       // 98
  Result RestoreState(intptr_t handle, bool restore_record = true);               // 99
  Result FreeState(intptr_t handle);                                              // 102
  Result Release();  // 104: final release
  Result Probe();    // 107
  Result PropSetEx(std::string_view property, std::string_view value, int32_t index = 0);  // 109
  Result PropGetEx(std::string_view property, int32_t index = 0);                          // 110
  Result KeyPropSetEx(FileKey* key, std::string_view property, std::string_view value,
                      int32_t index = 0);                                           // 111
  Result KeyPropGetEx(FileKey* key, std::string_view property, int32_t index = 0);  // 112

  // Host statements that the driver does not see (state of the runtime).
  Result Stream();
  Result Lock();
  Result Watch();
  Result Hold(int32_t seconds = -1);  // -1: HOLD without a time limit

  // Any operation: items are the argument list, strings are pushed in the
  // order given (the last one is on top of the stack, so the driver pops it
  // first); string_result says whether the operation leaves a string.
  Result Op(int32_t op, std::initializer_list<intptr_t> items = {},
            std::initializer_list<std::string_view> strings = {}, bool string_result = false);
  Result Op(int32_t op, const std::vector<intptr_t>& items,
            const std::vector<std::string_view>& strings, bool string_result);

  // Hands the file to another driver (by name or number); false when
  // refused.
  bool ChangeDriver(std::string_view name);
  bool ChangeDriver(int32_t number);

 private:
  explicit File(OrvFile* impl) : impl_(impl) {}
  static Result DeclareFile(const FileDecl& decl, std::unique_ptr<File>* out);
  Result Run(int32_t op, const intptr_t* items, size_t nitems, const std::string_view* strings,
             size_t nstrings, bool string_result);
  OrvFile* impl_;
};

}  // namespace orv

#endif  // RUNTIME_PROGRAM_PROGRAM_H_
