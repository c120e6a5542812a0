// File statements of the program-facing API: each packs its items and
// strings and runs through Orv$FILE_OP, then collects what the program
// finds afterwards.

#include <cstring>
#include <new>

#include "host/errors.h"
#include "host/operations.h"
#include "host/result_codes.h"
#include "host/statements.h"
#include "host/strings.h"
#include "host/threads.h"
#include "runtime/core/driver_registry.h"
#include "runtime/core/file_driver.h"
#include "runtime/core/orv_file.h"
#include "runtime/core/state.h"
#include "runtime/core/string_stack.h"
#include "runtime/program/program.h"

namespace orv {

namespace {

// Turns each file statement into an operation number, a row of integer items and strings on the
// thread's string stack. Most methods just pack their arguments for Op, which forwards to Run. Run
// pushes the strings, calls Orv$FILE_OP, reads the thread's error state, takes a string answer off
// the stack and brings the stack back to its starting depth. Keys travel as addresses cast to
// integers, as here. Stream, Lock, Watch and Hold call the host's statements directly and share
// the error collection.
intptr_t K(FileKey* key) {
  return reinterpret_cast<intptr_t>(key);
}

// Collects the thread's error state after a statement.
void Collect(Result* r) {
  // The code is stored first, so Run still has it when copying one of the texts below runs out of
  // memory.
  r->code = Orv$ERRORCODE();
  if (r->code != 0) {
    r->message = Orv$ERROR();
    r->file_error = Orv$FILEERROR();
    r->detail = Orv$FILEERRORDETAIL();
  }
}

}  // namespace

// The detach must come before the delete, since the operation works on the object inside impl_.
// With neither a driver nor an fcb there is nothing to detach.
File::~File() {
  if (impl_ == nullptr) return;
  // The end of a program: the driver lets go of the file.
  if (impl_->driver.load() != nullptr || impl_->object.fcb != nullptr) {
    Orv$FILE_OP(&impl_->object, OP_DETACH, nullptr, 0);
  }
  impl_->object.host_magic = 0;
  delete impl_;
}

FileObject* File::object() {
  return &impl_->object;
}
const FileObject* File::object() const {
  return &impl_->object;
}

// The first key with the label wins, and null means there is none. The pointer leads into an entry
// held by impl_, so it must not be used after the File is gone.
FileKey* File::KeyAt(std::string_view label) {
  for (auto& k : impl_->keys) {
    if (k->label == label) return &k->key;
  }
  return nullptr;
}

FileKey* File::KeyAt(int index) {
  if (index < 0 || index >= static_cast<int>(impl_->keys.size())) return nullptr;
  return &impl_->keys[static_cast<size_t>(index)]->key;
}

FileMemo* File::MemoAt(std::string_view label) {
  int n = MemoNumber(label);
  return n ? &impl_->memos[static_cast<size_t>(n - 1)]->memo : nullptr;
}

// Numbers start at 1 so that 0 can mean not found, unlike the zero-based index of KeyAt. The
// second memo is number 2 and sits at memos[1], which is why MemoAt subtracts one.
int File::MemoNumber(std::string_view label) const {
  for (size_t i = 0; i < impl_->memos.size(); ++i) {
    if (impl_->memos[i]->label == label) return static_cast<int>(i + 1);
  }
  return 0;
}

int File::driver_number() const {
  const RtDriver* d = impl_->driver.load();
  return d ? d->number : 0;
}

// object.name points into the buffer of impl_->name, so pointer and length have to be set again
// after the string changes, never before.
void File::SetName(std::string name) {
  impl_->name = std::move(name);
  impl_->object.name = impl_->name.c_str();
  impl_->object.name_len = static_cast<int32_t>(impl_->name.size());
}

void File::RequestReattach() {
  if (impl_->object.fcb != nullptr) impl_->object.fcb->reattach = 1;
}

// The lists are passed on as pointers without a copy; they outlive Run, which returns before they
// go away.
Result File::Op(int32_t op, std::initializer_list<intptr_t> items,
                std::initializer_list<std::string_view> strings, bool string_result) {
  return Run(op, items.begin(), items.size(), strings.begin(), strings.size(), string_result);
}

Result File::Op(int32_t op, const std::vector<intptr_t>& items,
                const std::vector<std::string_view>& strings, bool string_result) {
  return Run(op, items.data(), items.size(), strings.data(), strings.size(), string_result);
}

// Takes every string above base off the stack; returns how many there were.
static int32_t DropTo(int32_t base) {
  int32_t left = 0;
  // The depth is read once and counted down: from depth 5 with base 3, two strings are popped and
  // freed and 2 is returned.
  for (int32_t depth = Orv$StackDepth(); depth > base; --depth, ++left) {
    OrvTemp t;
    Orv$PopTemp(&t);
    Orv$freestr(&t);
  }
  return left;
}

// The common path of a statement allocates nothing beyond the strings of
// its result. Nothing throws out of here: when memory runs out the program
// finds error 8, as for any statement that could not be carried out.
Result File::Run(int32_t op, const intptr_t* items, size_t nitems, const std::string_view* strings,
                 size_t nstrings, bool string_result) {
  Result r;
  // Both marks must precede the first push. base separates this statement's strings from those
  // already on the stack, and the count shows whether any string was lost since.
  const int32_t base = Orv$StackDepth();
  const int64_t lost = orv_core::ThreadStringsLost();
  for (size_t i = 0; i < nstrings; ++i) {
    // Pushed in order, so the last string lies on top and is popped first.
    Orv$PushString(strings[i].data(), static_cast<int32_t>(strings[i].size()));
  }
  // Only a push can lose a string, so a statement without string
  // arguments skips the look.
  if (nstrings != 0 && orv_core::ThreadStringsLost() != lost) {
    // A string argument could not be copied: the statement does not run
    // on an empty string in its place.
    DropTo(base);
    // The operation did not run, so the error is set here for Collect to pick up below.
    Orv$seterror(ERR_NO_MEMORY);
    Orv$SetErrorFile(&impl_->object);
  } else {
    r.value = Orv$FILE_OP(&impl_->object, op, items, static_cast<int32_t>(nitems));
  }
  // Also covers strings lost inside the operation, such as its answer.
  const bool result_lost = orv_core::ThreadStringsLost() != lost;
  try {
    Collect(&r);
  } catch (const std::bad_alloc&) {
    r.message.clear();  // the code stays; its texts cannot be kept
    r.file_error.clear();
    r.detail.clear();
  }
  // After a failed push the stack is already back at base, so no answer is taken. A string left by
  // a statement that was not asked for one is not read, but counts in stack_left.
  if (string_result && Orv$StackDepth() > base) {
    OrvTemp t;
    Orv$PopTemp(&t);
    try {
      // Copied by length, so zero bytes inside the answer are kept. This has to happen before
      // Orv$freestr gives the string up.
      if (t.len > 0) r.text.assign(t.ptr, static_cast<size_t>(t.len));
    } catch (const std::bad_alloc&) {
      r.text.clear();
      // An earlier error takes precedence over the lack of memory.
      r.code = r.code == 0 ? ERR_NO_MEMORY : r.code;
    }
    Orv$freestr(&t);
    // A result that lost its bytes on the way is not the statement's answer.
    if (result_lost && r.code == 0) r.code = ERR_NO_MEMORY;
    // The failure arose after the operation had succeeded, so the thread's state still says 0.
    // Setting it keeps Orv$ERRORCODE in step with r.code.
    if (r.code == ERR_NO_MEMORY && Orv$ERRORCODE() == 0) {
      Orv$seterror(ERR_NO_MEMORY);
      Orv$SetErrorFile(&impl_->object);
    }
  }
  // Whatever a driver left behind is taken off, so one faulty statement
  // does not shift every later string of the program.
  r.stack_left = DropTo(base);
  return r;
}

Result File::Add() {
  return Op(OP_ADD);
}
Result File::Build() {
  return Op(OP_BUILD);
}
Result File::Append() {
  return Op(OP_APPEND);
}
Result File::BuildIndex(FileKey* key, std::string_view order) {
  return Op(OP_BUILD_INDEX, {K(key)}, {order});
}
Result File::BuildKey(FileKey* key) {
  return Op(OP_BUILD_KEY, {K(key)});
}
Result File::Close() {
  return Op(OP_CLOSE);
}
Result File::Copy(std::string_view new_name) {
  return Op(OP_COPY, {}, {new_name});
}
Result File::Create() {
  return Op(OP_CREATE);
}
Result File::Delete() {
  return Op(OP_DELETE);
}
Result File::Duplicate() {
  return Op(OP_DUPLICATE);
}
Result File::Empty() {
  return Op(OP_EMPTY);
}
Result File::GetByKey(FileKey* key) {
  return Op(OP_GET_KEY, {K(key)});
}
Result File::Get(int32_t row_id) {
  return Op(OP_GET_POINTER, {row_id});
}
Result File::GetByEntry(FileKey* key, int32_t entry) {
  return Op(OP_GET_KEY_POINTER, {K(key), entry});
}
// The final true makes Run take a string off the stack into text; without it the answer is value
// alone.
Result File::Name() {
  return Op(OP_NAME, {}, {}, true);
}
Result File::Next() {
  return Op(OP_NEXT);
}
Result File::Open(int32_t mode) {
  return Op(OP_OPEN, {mode});
}
Result File::Pointer() {
  return Op(OP_POINTER);
}
Result File::KeyPointer(FileKey* key) {
  return Op(OP_KEY_POINTER, {K(key)});
}
Result File::Put() {
  return Op(OP_PUT);
}
Result File::Previous() {
  return Op(OP_PREVIOUS);
}
Result File::Records() {
  return Op(OP_RECORDS);
}
Result File::KeyRecords(FileKey* key) {
  return Op(OP_KEY_RECORDS, {K(key)});
}
Result File::Remove() {
  return Op(OP_REMOVE);
}
Result File::Rename(std::string_view new_name) {
  return Op(OP_RENAME, {}, {new_name});
}
Result File::Set() {
  return Op(OP_SETf);
}
Result File::SetByKey(FileKey* key) {
  return Op(OP_SETfk, {K(key)});
}
Result File::SetFrom(int32_t row_id) {
  return Op(OP_SETfl, {row_id});
}
// SetByKey, Set and SetByValue all take a single key but send OP_SETfk, OP_SETk and OP_SETkk, so
// the compiler cannot catch a mix-up between them.
Result File::Set(FileKey* key) {
  return Op(OP_SETk, {K(key)});
}
Result File::SetByValue(FileKey* key) {
  return Op(OP_SETkk, {K(key)});
}
Result File::SetFromEntry(FileKey* key, int32_t entry) {
  return Op(OP_SETkl, {K(key), entry});
}
Result File::SetByValueFrom(FileKey* key, int32_t row_id) {
  return Op(OP_SETkkl, {K(key), row_id});
}
Result File::Skip(int32_t count) {
  return Op(OP_SKIP, {count});
}
Result File::RecordSize() {
  return Op(OP_RECORD_SIZE);
}
Result File::PutAt(int32_t row_id) {
  return Op(OP_PUT_POINTER, {row_id});
}
Result File::DuplicateKey(FileKey* key) {
  return Op(OP_DUPLICATE_KEY, {K(key)});
}
Result File::Command(std::string_view command) {
  return Op(OP_COMMAND, {}, {command}, true);
}
// The position arrives in text by length, and Reset and GetByPosition push it by length too, so
// zero bytes in it are not cut off.
Result File::Position() {
  return Op(OP_POSITION, {}, {}, true);
}
Result File::Position(FileKey* key) {
  return Op(OP_KEY_POSITION, {K(key)}, {}, true);
}
Result File::Reset(std::string_view position) {
  return Op(OP_RESET, {}, {position});
}
Result File::Reset(FileKey* key, std::string_view position) {
  return Op(OP_KEY_RESET, {K(key)}, {position});
}
Result File::OmitMemos() {
  return Op(OP_OMIT_MEMOS);
}
Result File::GetByPosition(std::string_view position) {
  return Op(OP_GET_POSITION, {}, {position});
}
Result File::GetByPosition(FileKey* key, std::string_view position) {
  return Op(OP_KEY_GET_POSITION, {K(key)}, {position});
}

namespace {
// Address and length items of the NULL operations: a field, or the whole
// record for "".
struct NullArgs {
  intptr_t items[2];
};
NullArgs NullItems(File* f, std::string_view label) {
  if (label.empty()) {
    return {reinterpret_cast<intptr_t>(f->record()), static_cast<intptr_t>(f->record_length())};
  }
  uint32_t size = 0;
  // An unknown label yields a null address and length 0, and these are passed on as the items.
  uint8_t* p = f->FieldAddress(label, &size);
  return {reinterpret_cast<intptr_t>(p), static_cast<intptr_t>(size)};
}
}  // namespace

Result File::IsNull(std::string_view label) {
  // The temporary NullArgs lives to the end of the full expression, so its items stay valid
  // throughout Run. Op takes lists, not an array, so Run is called directly.
  return Run(OP_NULL, NullItems(this, label).items, 2, nullptr, 0, false);
}
Result File::SetNull(std::string_view label) {
  return Run(OP_SETNULL, NullItems(this, label).items, 2, nullptr, 0, false);
}
Result File::SetNonNull(std::string_view label) {
  return Run(OP_SETNONNULL, NullItems(this, label).items, 2, nullptr, 0, false);
}
// The driver pops the value first, then the property number.
Result File::PropSet(std::string_view property, std::string_view value, int32_t index) {
  return Op(OP_PROPSET, {index}, {property, value});
}
Result File::PropGet(std::string_view property, int32_t index) {
  return Op(OP_PROPGET, {index}, {property}, true);
}
Result File::KeyNumber() {
  return Op(OP_KEY_NUMBER);
}
Result File::BlobRead(int memo, int32_t first, int32_t last) {
  return Op(OP_BLOB_READ, {memo, first, last}, {}, true);
}
Result File::BlobWrite(int memo, int32_t first, int32_t last, std::string_view bytes) {
  return Op(OP_BLOB_WRITE, {memo, first, last}, {bytes});
}
Result File::BlobSize(int memo) {
  return Op(OP_BLOB_SIZE, {memo});
}
Result File::BlobPropSet(int memo, std::string_view property, std::string_view value) {
  return Op(OP_BLOB_PROPSET, {memo}, {property, value});
}
Result File::BlobPropGet(int memo, std::string_view property) {
  return Op(OP_BLOB_PROPGET, {memo}, {property}, true);
}
Result File::Clear(int32_t fill) {
  return Op(OP_CLEAR, {fill});
}
Result File::KeyPropSet(FileKey* key, std::string_view property, std::string_view value,
                        int32_t index) {
  // As in PropSet, value has to end up on top of property on the string stack.
  return Op(OP_KEY_PROPSET, {K(key), index}, {property, value});
}
Result File::KeyPropGet(FileKey* key, std::string_view property, int32_t index) {
  return Op(OP_KEY_PROPGET, {K(key), index}, {property}, true);
}
Result File::Entry() {
  return Op(OP_ENTRY);
}
Result File::RecordsExceed(uint32_t limit) {
  // The cast is spelled out because braces refuse a narrowing conversion, which this would be
  // where intptr_t has 32 bits.
  return Op(OP_RECORDS_EXCEED, {static_cast<intptr_t>(limit)});
}
Result File::NullsGet() {
  return Op(OP_NULLS_GET, {}, {}, true);
}
Result File::NullsSet(std::string_view flags) {
  return Op(OP_NULLS_SET, {}, {flags});
}
Result File::SaveState(bool with_blobs) {
  return Op(OP_STATE_SAVE, {with_blobs ? 1 : 0});
}
Result File::RestoreState(intptr_t handle, bool restore_record) {
  // The File keeps no list of handles, so the caller has to hold on to one until it is passed to
  // FreeState.
  return Op(OP_STATE_RESTORE, {handle, restore_record ? 1 : 0});
}
Result File::FreeState(intptr_t handle) {
  return Op(OP_STATE_FREE, {handle});
}
Result File::Release() {
  // Sends the calling thread's number, while the destructor sends the same operation without
  // items.
  return Op(OP_DETACH, {Orv$THREAD()});
}
Result File::Probe() {
  return Op(OP_PROBE);
}
Result File::PropSetEx(std::string_view property, std::string_view value, int32_t index) {
  return Op(OP_PROPSET_EX, {index}, {property, value});
}
Result File::PropGetEx(std::string_view property, int32_t index) {
  return Op(OP_PROPGET_EX, {index}, {property}, true);
}
Result File::KeyPropSetEx(FileKey* key, std::string_view property, std::string_view value,
                          int32_t index) {
  return Op(OP_KEY_PROPSET_EX, {K(key), index}, {property, value});
}
Result File::KeyPropGetEx(FileKey* key, std::string_view property, int32_t index) {
  return Op(OP_KEY_PROPGET_EX, {K(key), index}, {property}, true);
}

namespace {
// These statements carry no strings, so no stack depth is tracked, and value, text and stack_left
// stay as a new Result has them. Collect follows at once, before another statement can replace the
// thread's error state.
Result HostStatement(void (*statement)(FileObject*), FileObject* file) {
  Result r;
  statement(file);
  Collect(&r);
  return r;
}
}  // namespace

Result File::Stream() {
  return HostStatement(Orv$FILE_STREAM, object());
}
Result File::Lock() {
  return HostStatement(Orv$FILE_LOCKf, object());
}
Result File::Watch() {
  return HostStatement(Orv$FILE_WATCH, object());
}
Result File::Hold(int32_t seconds) {
  Result r;
  // A negative value selects the form without a time, while 0 is passed on: Hold(-1) calls
  // Orv$FILE_HOLDf, Hold(0) calls Orv$FILE_HOLDfi with 0.
  if (seconds < 0) {
    Orv$FILE_HOLDf(object());
  } else {
    Orv$FILE_HOLDfi(object(), seconds);
  }
  Collect(&r);
  return r;
}

bool File::ChangeDriver(std::string_view name) {
  std::string why;
  const RtDriver* d = FindDriver(name, &why);
  // False means either that no driver was found or that the change was refused; the text in why is
  // not handed to the caller. The null test comes first, so ChangeFileDriver gets a driver that
  // was found.
  return d != nullptr && ChangeFileDriver(object(), d);
}

bool File::ChangeDriver(int32_t number) {
  const RtDriver* d = DriverByNumber(number);
  return d != nullptr && ChangeFileDriver(object(), d);
}

}  // namespace orv
