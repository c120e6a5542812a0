// Property, BLOB and snapshot statements, and field assignment.

#include <cstring>
#include <ostream>

#include "console/runner.h"
#include "console/values.h"
#include "host/properties.h"
#include "host/records.h"
#include "host/result_codes.h"

namespace memsh {

namespace {

[[noreturn]] void Fail(std::string message) {
  throw LanguageError{std::move(message)};
}

enum Scope : unsigned { kFileScope = 1, kFieldScope = 2, kKeyScope = 4, kMemoScope = 8 };

struct PropName {
  const char* name;
  int number;
  unsigned scopes;
};

// Names of the common properties; any property can be given by number.
const PropName kProps[] = {
    {"name", PROP_NAME, kFileScope | kFieldScope | kKeyScope | kMemoScope},
    {"label", PROP_LABEL, kFileScope | kFieldScope | kKeyScope | kMemoScope},
    {"trace", PROP_TRACE_FILE, kFileScope},
    {"driver", PROP_DRIVER_NAME, kFileScope},
    {"keys", PROP_KEY_COUNT, kFileScope},
    {"blobs", PROP_BLOB_COUNT, kFileScope},
    {"memos", PROP_MEMO_COUNT, kFileScope},
    {"fields", PROP_FIELD_COUNT, kFileScope | kFieldScope},
    {"members", PROP_FIELD_COUNT, kFieldScope},
    {"drvstring", PROP_DRIVER_STRING, kFileScope},
    {"owner", PROP_ATTRIBUTE_STRING, kFileScope},
    {"places", PROP_PLACES, kFieldScope},
    {"dim", PROP_ELEMENTS, kFieldScope},
    {"over", PROP_OVER, kFieldScope},
    {"picture", PROP_PICTURE, kFieldScope},
    {"type", PROP_TYPE, kFieldScope | kKeyScope | kMemoScope},
    {"size", PROP_SIZE, kFieldScope | kMemoScope},
    {"components", PROP_COMPONENT_COUNT, kKeyScope},
    {"dup", PROP_KEY_DUPLICATES, kKeyScope},
    {"opt", PROP_KEY_OPTIONAL, kKeyScope},
    {"nocase", PROP_KEY_NOCASE, kKeyScope},
    {"field", PROP_COMPONENT_FIELD, kKeyScope},
    {"ascending", PROP_COMPONENT_ASCENDING, kKeyScope},
    {"value", PROP_VALUE_ALT, kMemoScope},
};

// BLOB properties of the BLOB statements.
const PropName kBlobProps[] = {
    {"size", PROP_SIZE, kMemoScope},
    {"changed", PROP_BLOB_CHANGED, kMemoScope},
    {"handle", PROP_BLOB_HANDLE, kMemoScope},
};

std::string PropertyNumber(Cursor& c, unsigned scope, const PropName* table, size_t n) {
  if (c.PeekInteger()) return std::to_string(c.Integer("the property number"));
  std::string word = c.Label("a property number or name");
  for (size_t i = 0; i < n; ++i)
    if (Lower(word) == table[i].name && (table[i].scopes & scope))
      return std::to_string(table[i].number);
  std::string known;
  for (size_t i = 0; i < n; ++i)
    if (table[i].scopes & scope) known += std::string(known.empty() ? "" : ", ") + table[i].name;
  Fail("unknown property '" + word + "' here (names: " + known + "; or give its number)");
}

int32_t Int32(int64_t v, const char* what) {
  if (v < INT32_MIN || v > INT32_MAX) Fail(std::string(what) + " does not fit 32 bits");
  return static_cast<int32_t>(v);
}

}  // namespace

// prop REF PROPERTY [index N] [= value]; propx: the extended forms.
void StatementRunner::Property(bool extended) {
  Ref r = ParseRef("a file, field, memo or key");
  unsigned scope = r.field ? kFieldScope : r.memo ? kMemoScope : r.key ? kKeyScope : kFileScope;
  std::string prop = PropertyNumber(c_, scope, kProps, std::size(kProps));
  int32_t index = r.field ? r.field->number : r.memo ? -r.memo->number : 0;
  if (c_.Word("index")) {
    if (r.field || r.memo) Fail("a field or memo is its own index; give the file for 'index N'");
    index = Int32(c_.Integer("the index"), "the index");
  }
  bool set = c_.Punct('=');
  std::string value = set ? c_.Value("the property's value") : "";
  c_.End();
  orv::File* f = r.file;
  orv::Result res;
  if (r.key) {
    FileKey* k = r.file_key();
    res = set ? (extended ? f->KeyPropSetEx(k, prop, value, index)
                          : f->KeyPropSet(k, prop, value, index))
              : (extended ? f->KeyPropGetEx(k, prop, index) : f->KeyPropGet(k, prop, index));
  } else {
    res = set ? (extended ? f->PropSetEx(prop, value, index) : f->PropSet(prop, value, index))
              : (extended ? f->PropGetEx(prop, index) : f->PropGet(prop, index));
  }
  Report(r, res, set ? Show::kNothing : Show::kText);
}

// blob read File.Blob [FIRST LAST]     bytes FIRST..LAST (0-based, inclusive)
// blob write File.Blob 'bytes' [at N]  writes the bytes from N (default 0)
// blob size File.Blob
// blob prop File.Blob PROPERTY [= value]
void StatementRunner::Blob() {
  std::string what = c_.Label("read, write, size or prop");
  std::string verb = Lower(what);
  Ref r = ParseRef("a BLOB or memo (File.Label)");
  if (!r.memo) Fail("expected a BLOB or memo (File.Label), found " + r.text);
  int m = r.memo->number;
  if (verb == "read") {
    int32_t first = 0, last = -1;
    if (c_.PeekInteger()) {
      first = Int32(c_.Integer("the first byte"), "the first byte");
      last = Int32(c_.Integer("the last byte"), "the last byte");
    } else {
      orv::Result size = r.file->BlobSize(m);
      if (!size.ok()) {
        c_.End();
        Report(r, size, Show::kNothing);
        return;
      }
      last = static_cast<int32_t>(size.value) - 1;
    }
    c_.End();
    orv::Result res = r.file->BlobRead(m, first, last);
    bool printable = IsText(res.text);
    Report(r, res, printable ? Show::kText : Show::kHex);
  } else if (verb == "write") {
    std::string bytes = c_.Value("the bytes");
    int32_t at = c_.Word("at") ? Int32(c_.Integer("the first byte"), "the first byte") : 0;
    c_.End();
    if (bytes.empty())
      Fail("blob write needs at least one byte (blob prop File.Blob size = 0 empties it)");
    int64_t last = int64_t{at} + static_cast<int64_t>(bytes.size()) - 1;
    Report(r, r.file->BlobWrite(m, at, Int32(last, "the last byte"), bytes), Show::kNothing);
  } else if (verb == "size") {
    c_.End();
    Report(r, r.file->BlobSize(m), Show::kValue);
  } else if (verb == "prop") {
    std::string prop = PropertyNumber(c_, kMemoScope, kBlobProps, std::size(kBlobProps));
    bool set = c_.Punct('=');
    std::string value = set ? c_.Value("the property's value") : "";
    c_.End();
    Report(r, set ? r.file->BlobPropSet(m, prop, value) : r.file->BlobPropGet(m, prop),
           set ? Show::kNothing : Show::kText);
  } else {
    Fail("unknown blob statement '" + what + "' (read, write, size, prop)");
  }
}

// snapshot save File [noblobs]          value: the snapshot handle
// snapshot restore File $s [norecord]
// snapshot free File $s
void StatementRunner::Snapshot() {
  std::string what = c_.Label("save, restore or free");
  std::string verb = Lower(what);
  Ref f = FileRef();
  if (verb == "save") {
    bool blobs = !c_.Word("noblobs");
    c_.End();
    // The save keeps the program's error state as it stands (it is part of
    // the snapshot), so its outcome is its value: a handle, or 0.
    orv::Result r = f.file->SaveState(blobs);
    if (r.value != 0) {
      r.code = 0;
    } else if (r.code == 0) {
      r.code = ERR_NO_MEMORY;
      r.message = "The snapshot could not be made";
    }
    Report(f, r, Show::kValue);
  } else if (verb == "restore" || verb == "free") {
    int64_t h = c_.Integer("the snapshot handle (a $variable from snapshot save)");
    bool record = !(verb == "restore" && c_.Word("norecord"));
    c_.End();
    auto handle = static_cast<intptr_t>(h);
    orv::Result r =
        verb == "restore" ? f.file->RestoreState(handle, record) : f.file->FreeState(handle);
    if (verb == "free") {
      // FREE always succeeds; like the save it leaves the error state alone.
      r.code = 0;
    } else if (f.file->fcb() != nullptr && f.file->fcb()->last_error == 0) {
      // A restore makes the error state saved in the snapshot current
      // again, so the error code after it may be that of the statement
      // before the save. The driver keeps the restore's own result as the
      // file's last error: that is its outcome.
      r.code = 0;
    }
    Report(f, r, Show::kNothing);
  } else {
    Fail("unknown snapshot statement '" + what + "' (save, restore, free)");
  }
}

// File.Field = value, File.Field[i] = value, File.Memo = 'text',
// File.Blob = 'bytes'.
void StatementRunner::Assign() {
  Ref r = ParseRef("a field");
  if (r.key) Fail(r.text + " is a key; only fields, memos and BLOBs take values");
  if (!r.field && !r.memo) Fail("a whole record takes no value; assign its fields (or use clear)");
  c_.ExpectPunct('=');
  std::string value = c_.Value("the value");
  c_.End();
  auto& last = s_.last_;
  if (r.field) {
    SetField(r, value);
    last = Session::Last();
    return;
  }
  const MemoInfo& m = *r.memo;
  if (m.blob) {
    orv::Result res = r.file->BlobPropSet(m.number, PropText<PROP_SIZE>(), "0");
    if (res.ok() && !value.empty())
      res = r.file->BlobWrite(m.number, 0, static_cast<int32_t>(value.size()) - 1, value);
    Report(r, res, Show::kNothing);
    return;
  }
  if (value.size() > m.size)
    Fail("value of " + std::to_string(value.size()) + " bytes does not fit " + r.text +
         " (MEMO of " + std::to_string(m.size) + ")");
  if (r.file->fcb() == nullptr) r.file->Name();  // the memo buffer comes with the attach
  if (!r.file->SetMemo(m.label, value)) Fail("cannot assign " + r.text);
  last = Session::Last();
}

void StatementRunner::SetField(Ref& r, const std::string& value) {
  const FieldInfo& f = *r.field;
  auto refuse = [&](const std::string& why) {
    std::string type = TypeName(f.type);
    if (f.type == TYPE_DECIMAL || f.type == TYPE_PDECIMAL)
      type += "(" + std::to_string(f.length) + "," + std::to_string(f.places) + ")";
    Fail("value '" + Printable(value) + "' does not fit " + r.text + " (" + type +
         (why.empty() ? "" : ", " + why) + ")");
  };
  if (f.elements > 1 && !r.indexed && !f.group) {
    // A whole array takes no single value unless an element is named.
    Fail(r.text + " is an array; name an element, as " + r.text + "[1]");
  }
  bool ok = false;
  switch (f.type) {
    case TYPE_DATE:
    case TYPE_TIME: {
      // Readable forms only ('' is no date or time): a plain number is more
      // often a mistake (20240105) than a day number; `days N` and `ticks
      // N` give the stored value.
      bool date = f.type == TYPE_DATE;
      std::optional<int64_t> v = value.empty() ? std::optional<int64_t>(0)
                                 : date        ? ParseDate(value)
                                               : ParseTime(value);
      if (!v && ParseInteger(value))
        refuse(date ? "a date is written yyyy-mm-dd; a day number as days " + value
                    : "a time is written hh:mm[:ss[.cc]]; a time value as ticks " + value);
      if (!v) refuse(date ? "not a valid date yyyy-mm-dd" : "not a valid time hh:mm[:ss[.cc]]");
      ok = r.file->SetField(f.label, static_cast<double>(*v), r.element);
      break;
    }
    case TYPE_BYTE:
    case TYPE_SHORT:
    case TYPE_USHORT:
    case TYPE_LONG:
    case TYPE_ULONG:
    case TYPE_SREAL:
    case TYPE_REAL:
    case TYPE_BFLOAT4:
    case TYPE_BFLOAT8:
      // Refused rather than wrapped, saturated or stored as inf or nan.
      if (!NumberFits(f.type, value)) refuse(NumberRange(f.type));
      ok = r.file->SetField(f.label, value, r.element);
      break;
    case TYPE_DECIMAL:
    case TYPE_PDECIMAL:
      ok = r.file->SetField(f.label, value, r.element);
      if (!ok) refuse(NumberRange(f.type, f.length, f.places));
      break;
    case TYPE_STRING:
    case TYPE_CSTRING:
    case TYPE_PSTRING: {
      uint32_t room = f.type == TYPE_STRING    ? f.length
                      : f.type == TYPE_CSTRING ? f.length - 1
                                               : std::min<uint32_t>(f.length - 1, 255);
      if (value.size() > room) refuse("holds at most " + std::to_string(room) + " characters");
      ok = r.file->SetField(f.label, value, r.element);
      break;
    }
    default:
      if (f.group) {
        uint32_t size = 0;
        r.file->FieldAddress(f.label, &size, r.element);
        if (value.size() > size) refuse("holds at most " + std::to_string(size) + " bytes");
      }
      ok = r.file->SetField(f.label, value, r.element);
      break;
  }
  if (!ok) refuse("");
}

}  // namespace memsh
