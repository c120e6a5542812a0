// The runtime's own file: a FileObject followed by everything the runtime
// keeps for it. The FileObject is the first member, so the statements find
// the runtime's data from the FileObject pointer that a driver passes back.
//
// Invariants: object.host_magic == kOrvFileMagic while the file lives; the
// FileObject's pointers (names, record, type description, key and memo
// lists, component arrays) point into storage owned here and stay fixed
// for the file's life (a SetName replaces the name storage between
// statements only).
//
// Thread-safety: driver is atomic (a driver change may happen inside a
// statement on another thread's file); everything else is written at
// declaration and by the file's own statements.
#ifndef RUNTIME_CORE_ORV_FILE_H_
#define RUNTIME_CORE_ORV_FILE_H_

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/records.h"
#include "runtime/core/driver_registry.h"

namespace orv {

constexpr uint32_t kOrvFileMagic = 0x4F525646;  // "ORVF"

// Where one field lies in the record buffer, as read back from the type
// description.
struct FieldPlace {
  std::string label;
  uint8_t type = 0;
  uint32_t offset = 0;
  uint32_t element_size = 0;
  uint32_t elements = 1;
  uint8_t places = 0;
};

struct OrvFile {
  FileObject object;  // must stay first

  std::atomic<const RtDriver*> driver{nullptr};
  std::string label;
  std::string driver_name;
  std::string name;
  std::string driver_string;
  std::string owner;
  std::vector<uint8_t> record;
  std::vector<uint8_t> type_desc;
  std::vector<FieldPlace> fields;  // 1-based field n is fields[n - 1]

  struct Key {
    FileKey key;
    std::string label, ext;
    std::vector<int32_t> components;
  };
  struct Memo {
    FileMemo memo;
    std::string label, ext;
  };
  std::vector<std::unique_ptr<Key>> keys;
  std::vector<FileKey*> key_list;
  std::vector<std::unique_ptr<Memo>> memos;
  std::vector<FileMemo*> memo_list;

  // Runtime bookkeeping for the host's activation calls.
  std::atomic<int32_t> attaches{0};  // drv_update_state saw attached_now
  std::atomic<int32_t> activations{0};
  std::atomic<int32_t> deactivations{0};

  // The runtime's file of a FileObject, or null when the object was not
  // made by File::Declare. OrvFile has no base class and no virtual
  // functions, so its first member sits at its address.
  static OrvFile* From(FileObject* object) {
    if (object == nullptr || object->host_magic != kOrvFileMagic) return nullptr;
    // The FileObject is always &OrvFile::object, so the OrvFile is aligned
    // (the pointer is copied to keep the packed type's alignment out of it).
    OrvFile* file;
    std::memcpy(&file, &object, sizeof file);
    return file;
  }
  // The field of that label; null for "" or an unknown label.
  const FieldPlace* FindField(std::string_view label) const;
};

// The runtime-owned words of a FileObject (+64, +68).
enum : uint32_t {
  kHostActive = 0x01,  // the driver activated the file (Orv$activate_drv)
};

}  // namespace orv

#endif  // RUNTIME_CORE_ORV_FILE_H_
