// File declarations: collecting them and building the FileObject with its
// record buffer, type description and key and memo lists.

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "host/dcheck.h"
#include "host/errors.h"
#include "host/result_codes.h"
#include "host/strings.h"
#include "host/typedesc.h"
#include "runtime/core/orv_file.h"
#include "runtime/program/program.h"

namespace orv {

// ---- FileDecl ---------------------------------------------------------------

FileDecl::FileDecl(std::string label) : label_(std::move(label)) {}

// An empty name still counts as given: DeclareFile falls back to the label only when Name was
// never called, so Name("") yields a file with an empty name.
FileDecl& FileDecl::Name(std::string name) {
  name_ = std::move(name);
  has_name_ = true;
  return *this;
}

FileDecl& FileDecl::Driver(std::string name, std::string driver_string) {
  driver_ = std::move(name);
  driver_string_ = std::move(driver_string);
  return *this;
}

FileDecl& FileDecl::Owner(std::string attribute_string) {
  owner_ = std::move(attribute_string);
  return *this;
}

// Replaces both flag bytes, so whatever Create(), Thread() or NoTrace() set before is lost; calls
// made afterwards add to the new values.
FileDecl& FileDecl::Flags(uint8_t flags, uint8_t flags2) {
  flags_ = flags;
  flags2_ = flags2;
  return *this;
}

// Nothing is checked here. The order of calls becomes the order of the fields and so their
// numbers, and DeclareFile judges the length once the whole declaration is known.
FileDecl& FileDecl::Field(uint8_t type, std::string label, uint32_t length, uint8_t places) {
  FieldSpec f;
  f.type = type;
  f.label = std::move(label);
  f.length = length;
  f.places = places;
  fields_.push_back(std::move(f));
  return *this;
}

// Two digits share a byte and the sign takes half a byte: 7 digits give 7 / 2 + 1 = 4 bytes, 8
// digits give 5. From here on the length is in bytes, not digits.
FileDecl& FileDecl::Decimal(std::string label, uint32_t digits, uint8_t places) {
  return Field(TYPE_DECIMAL, std::move(label), digits / 2 + 1, places);
}

FileDecl& FileDecl::PDecimal(std::string label, uint32_t digits, uint8_t places) {
  return Field(TYPE_PDECIMAL, std::move(label), digits / 2 + 1, places);
}

// The group is an entry of its own and takes a field number. What is declared up to the matching
// End() lies inside it.
FileDecl& FileDecl::Group(std::string label) {
  FieldSpec f;
  f.kind = FieldSpec::kGroup;
  f.type = TYPE_GROUP;
  f.label = std::move(label);
  fields_.push_back(std::move(f));
  ++open_groups_;
  return *this;
}

// The end marker sits among the fields but gets no number, so each pass over fields_ has to skip
// it when counting. A surplus End() is accepted here and refused by DeclareFile.
FileDecl& FileDecl::End() {
  FieldSpec f;
  f.kind = FieldSpec::kEnd;
  fields_.push_back(std::move(f));
  --open_groups_;
  return *this;
}

// Finds what a modifier applies to: the newest entry, which may be a group just opened. Null when
// nothing is declared yet or the newest entry is an End(), and the modifier is then silently
// dropped. The pointer is good only until the next entry is added, as fields_ may move.
FileDecl::FieldSpec* FileDecl::Last() {
  for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
    if (it->kind != FieldSpec::kEnd) return &*it;
    break;  // a modifier after End applies to nothing
  }
  return nullptr;
}

FileDecl& FileDecl::Dim(std::initializer_list<uint32_t> dims) {
  // Dimensions are appended, so Dim(3).Dim(4) declares the same array as Dim({3, 4}).
  if (FieldSpec* f = Last()) f->dims.insert(f->dims.end(), dims.begin(), dims.end());
  return *this;
}

FileDecl& FileDecl::Over(std::string label) {
  if (FieldSpec* f = Last()) f->over = std::move(label);
  return *this;
}

FileDecl& FileDecl::Ext(std::string external_name) {
  if (FieldSpec* f = Last()) f->ext = std::move(external_name);
  return *this;
}

FileDecl& FileDecl::Picture(std::string picture) {
  if (FieldSpec* f = Last()) f->picture = std::move(picture);
  return *this;
}

// Components stay text until DeclareFile looks them up, so a key may be declared before the fields
// it names.
FileDecl& FileDecl::Key(std::string label, std::vector<std::string> components, uint32_t attrs,
                        std::string ext) {
  // The braces follow the member order of KeySpec, where ext comes before components, unlike the
  // parameters.
  keys_.push_back({std::move(label), std::move(ext), std::move(components), attrs});
  return *this;
}

FileDecl& FileDecl::Index(std::string label, std::vector<std::string> components, uint32_t attrs,
                          std::string ext) {
  return Key(std::move(label), std::move(components), attrs | kKeyIndex, std::move(ext));
}

FileDecl& FileDecl::DynamicIndex(std::string label, uint32_t attrs, std::string ext) {
  return Key(std::move(label), {}, attrs | kKeyIndex, std::move(ext));
}

FileDecl& FileDecl::Memo(std::string label, uint32_t size, bool binary, std::string ext) {
  memos_.push_back({std::move(label), std::move(ext), size,
                    static_cast<uint8_t>(binary ? uint32_t{MEMO_BINARY} : 0u)});
  return *this;
}

// Memos and BLOBs share one list, so both count in the numbering. A BLOB has size 0 and is told
// apart by its attribute bit.
FileDecl& FileDecl::Blob(std::string label, bool binary, std::string ext) {
  memos_.push_back({std::move(label), std::move(ext), 0,
                    static_cast<uint8_t>(MEMO_BLOB | (binary ? uint32_t{MEMO_BINARY} : 0u))});
  return *this;
}

// ---- Building the file -------------------------------------------------------

namespace {

Result Refused(const std::string& why) {
  Result r;
  r.code = ERR_STRUCTURE;
  r.message = "Invalid declaration: " + why;
  r.file_error = "Invalid declaration";
  r.detail = why;
  return r;
}


std::string Bytes(uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// Every field, OVER or not, must lie inside the record: the accessors, the
// fresh-record blanking and the driver read and write a field's whole size
// at its offset. A field that lies over a shorter one and runs past the
// record's end is refused rather than growing the record: an OVER field
// takes no space by the layout rules that every reader of the description
// applies, so a longer record would not be the record that was described.
Result CheckInsideRecord(const std::vector<FieldPlace>& fields, uint32_t length,
                         const std::vector<std::string>& over) {
  // fields and over run in parallel: index i is field number i + 1 in both.
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldPlace& p = fields[i];
    // Computed in 64 bits because 65536 elements of 65536 bytes would wrap to 0 in 32 bits and
    // pass the check.
    const uint64_t size = uint64_t{p.element_size} * p.elements;
    // Ending exactly at the record's end is fine: in a 20-byte record, 4 bytes at offset 16 pass,
    // while 8 bytes there would end at 24 and are refused.
    if (uint64_t{p.offset} + size <= length) continue;
    std::string why = "the field " + p.label + " (" + Bytes(size) + " at offset " +
                      std::to_string(p.offset) + ")";
    if (i < over.size() && !over[i].empty()) why += " lies OVER " + over[i] + " and";
    return Refused(why + " ends past the end of the record (" + Bytes(length) + ")");
  }
  return Result{};
}

// Clears a fresh record the way the host's CLEAR does: strings and groups
// of strings blank, everything else zero.
// REQUIRES: every field lies inside the record (CheckInsideRecord).
void BlankRecord(OrvFile* f) {
  // The caller has already zeroed the record, so only STRING fields need writing. Groups need no
  // step of their own, since their members are entries in the same list.
  for (const FieldPlace& p : f->fields) {
    DCHECK(uint64_t{p.offset} + uint64_t{p.element_size} * p.elements <= f->record.size());
    if (p.type == TYPE_STRING) {
      std::memset(f->record.data() + p.offset, ' ', size_t{p.element_size} * p.elements);
    }
  }
}

}  // namespace

namespace {

// What Declare answers when memory ran out: ERR_NO_MEMORY, without texts
// (they could not be made either).
Result NoMemory() {
  Result r;
  r.code = ERR_NO_MEMORY;
  return r;
}

}  // namespace

// Nothing throws out of a declaration: memory running out answers 8.
Result File::Declare(const FileDecl& decl, std::unique_ptr<File>* out) {
  try {
    return DeclareFile(decl, out);
  } catch (const std::bad_alloc&) {
    // The half-built file is freed as the exception unwinds; the reset makes sure the caller sees
    // null with the error.
    out->reset();
    return NoMemory();
  }
}

// Works in passes: number the labels, lay out the record, read the layout back and check it, then
// build keys, memos and the FileObject. The FileObject points into strings and vectors owned by
// the OrvFile, so these must not change size once their addresses are taken. *out is set last, so
// each refusal leaves it null and frees everything built so far.
Result File::DeclareFile(const FileDecl& decl, std::unique_ptr<File>* out) {
  out->reset();
  auto f = std::make_unique<OrvFile>();
  f->label = decl.label();
  f->driver_name = decl.driver();
  f->name = decl.has_name() ? decl.name() : decl.label();
  f->driver_string = decl.driver_string();
  f->owner = decl.owner();

  // Field numbers by label (1-based, groups counted), for OVER and keys.
  std::map<std::string, uint32_t, std::less<>> numbers;
  uint32_t number = 0;
  int depth = 0;
  // The first pass only numbers and checks nesting. Long A, Group G, Short B, End, Byte C give
  // A=1, G=2, B=3, C=4.
  for (const FileDecl::FieldSpec& s : decl.fields()) {
    if (s.kind == FileDecl::FieldSpec::kEnd) {
      // Tested at each End(), because an End() before its Group() would still leave the final
      // depth at 0.
      if (--depth < 0) return Refused("End() without a group");
      continue;
    }
    ++number;
    if (s.kind == FileDecl::FieldSpec::kGroup) ++depth;
    // Labels inside groups share one name space with all others. A field without a label takes a
    // number but cannot be named by OVER or a key.
    if (!s.label.empty() && !numbers.emplace(s.label, number).second) {
      return Refused("the label " + s.label + " is declared twice");
    }
  }
  if (depth != 0) return Refused("a group is not ended");

  TypeDescBuilder b(0, 0);
  // The record itself is the outermost group, field 0; the EndGroup after the loop closes it.
  b.StartGroup(f->label.c_str(), nullptr);
  // Counted again exactly as in the first pass, so that the numbers in the map can be compared
  // with the current field.
  number = 0;
  for (const FileDecl::FieldSpec& s : decl.fields()) {
    if (s.kind == FileDecl::FieldSpec::kEnd) {
      b.EndGroup();
      continue;
    }
    ++number;
    // Dimensions, OVER and the external name go to the builder before the call that adds the field
    // or group they belong to.
    for (uint32_t d : s.dims) b.AddArray(d);
    if (!s.over.empty()) {
      auto it = numbers.find(s.over);
      // The map already holds later labels too, so the comparison is what refuses a field lying
      // over itself or a later one: field 3 may name 2, but not 3 or 4.
      if (it == numbers.end() || it->second >= number) {
        return Refused("OVER names " + s.over + ", which is not declared before " + s.label);
      }
      b.OverFieldNumber(it->second);
    }
    if (!s.ext.empty()) b.SetExternalName(s.ext.c_str());
    if (s.kind == FileDecl::FieldSpec::kGroup) {
      b.StartGroup(s.label.c_str(), nullptr);
      continue;
    }
    bool sized = s.type == TYPE_STRING || s.type == TYPE_CSTRING || s.type == TYPE_PSTRING ||
                 s.type == TYPE_DECIMAL || s.type == TYPE_PDECIMAL;
    if (sized && s.length == 0) return Refused("the field " + s.label + " needs a length");
    if (s.length > kMaxRecordLength) {
      return Refused("the field " + s.label + " is longer than a record may be (" +
                     Bytes(kMaxRecordLength) + ")");
    }
    // A type of a fixed size takes no other length: no length (0) or its
    // own size gives that size; anything else is refused, since every store
    // and load of the field moves the type's size.
    const uint32_t natural = mem_type_size(s.type);
    // For a LONG of 4 bytes, lengths 0 and 4 both give 4, and 2 is refused.
    if (natural != 0 && s.length != 0 && s.length != natural) {
      return Refused("the field " + s.label + " has a type of " + Bytes(natural) +
                     " and cannot have a length of " + std::to_string(s.length));
    }
    uint32_t length = natural != 0 ? natural : s.length;
    if (sized || length != 0 || !s.picture.empty()) {
      b.AddField(s.type, length, s.label.c_str(), 0,
                 s.picture.empty() ? nullptr : s.picture.c_str(), s.places);
    } else {
      b.AddSimple(s.type, s.label.c_str(), nullptr);
    }
  }
  b.EndGroup();
  uint32_t length = b.EndDeclaration();
  // Asked before validity, so that a shortage of memory is reported as such and not as a bad
  // layout.
  if (b.OutOfMemory()) return NoMemory();
  if (!b.Valid() || b.Data() == nullptr) {
    return Refused("the record layout is not valid (dimensions, OVER or size)");
  }
  // Fields that each pass the limit can exceed it together: two strings of 40 MiB make a record of
  // 80 MiB.
  if (length > kMaxRecordLength) {
    return Refused("the record of " + Bytes(length) + " is longer than a record may be (" +
                   Bytes(kMaxRecordLength) + ")");
  }
  // The file keeps its own copy, because the FileObject refers to the description after the local
  // builder is gone.
  f->type_desc.assign(b.Data(), b.Data() + b.Size());

  // Read the layout back: the accessors use exactly what the driver reads.
  {
    ClassDesc cd(f->type_desc.data());
    if (cd.OutOfMemory()) return NoMemory();
    // Starts at 1, as field 0 is the record; the field with number n therefore lands at index n -
    // 1.
    for (uint32_t n = 1; n <= cd.NFields(); ++n) {
      const FieldDesc* d = cd.Field(n);
      if (d == nullptr) return Refused("the type description cannot be read back");
      FieldPlace p;
      p.label = d->label ? d->label : "";
      p.type = d->type;
      p.offset = d->offset;
      p.element_size = d->element_size;
      // A field without dimensions counts as one element; DIM(3, 4) gives 12.
      uint64_t elements = 1;
      for (uint8_t i = 0; i < d->ndims && i < 20; ++i) elements *= d->dims[i];
      if (elements > UINT32_MAX) return Refused("the field " + p.label + " is too large");
      p.elements = static_cast<uint32_t>(elements);
      p.places = d->places;
      f->fields.push_back(std::move(p));
    }
  }
  {
    std::vector<std::string> over;
    for (const FileDecl::FieldSpec& s : decl.fields()) {
      // End markers are left out to keep this list in step with f->fields.
      if (s.kind != FileDecl::FieldSpec::kEnd) over.push_back(s.over);
    }
    Result r = CheckInsideRecord(f->fields, length, over);
    if (!r.ok()) return r;
  }
  f->record.assign(length, 0);
  BlankRecord(f.get());

  // Keys.
  for (const FileDecl::KeySpec& k : decl.keys()) {
    // Each key is allocated separately, so the FileKey addresses put in key_list stay valid while
    // f->keys grows.
    auto key = std::make_unique<OrvFile::Key>();
    key->label = k.label;
    key->ext = k.ext;
    for (const std::string& c : k.components) {
      std::string_view name = c;
      bool descending = false;
      // "Id" and "+Id" both give the field's number, "-Id" its negative. Field numbers start at 1,
      // so the sign is never lost on a zero.
      if (!name.empty() && (name[0] == '+' || name[0] == '-')) {
        descending = name[0] == '-';
        name.remove_prefix(1);
      }
      auto it = numbers.find(name);
      if (it == numbers.end()) {
        return Refused("the key " + k.label + " names the unknown field " + std::string(name));
      }
      int32_t n = static_cast<int32_t>(it->second);
      key->components.push_back(descending ? -n : n);
    }
    // The count is stored in one byte, where 256 would become 0. The limits on keys and memos
    // below have the same reason.
    if (key->components.size() > 255) return Refused("the key " + k.label + " is too long");
    f->keys.push_back(std::move(key));
  }
  if (f->keys.size() > 255) return Refused("more than 255 keys");
  for (auto& key : f->keys) {
    FileKey& fk = key->key;
    std::memset(&fk, 0, sizeof(fk));
    fk.name = key->label.c_str();
    fk.name_len = LEN_ZERO_TERMINATED;
    fk.second = key->ext.c_str();
    fk.second_len = LEN_ZERO_TERMINATED;
    fk.attributes = 0;
    fk.ncomponents = static_cast<uint8_t>(key->components.size());
    fk.components = key->components.empty() ? nullptr : key->components.data();
    fk.file = &f->object;
    f->key_list.push_back(&fk);
  }
  // Each KeySpec made exactly one key, in order, so the same index fits both lists.
  for (size_t i = 0; i < decl.keys().size(); ++i) {
    f->keys[i]->key.attributes = decl.keys()[i].attrs;
  }

  // Memos and BLOBs.
  if (decl.memos().size() > 255) return Refused("more than 255 memos");
  for (const FileDecl::MemoSpec& m : decl.memos()) {
    // A memo's buffer is a fixed block like the record, made by the driver
    // and copied into every row.
    if (m.size > kMaxRecordLength) {
      return Refused("the memo " + m.label + " of " + Bytes(m.size) +
                     " is longer than a memo may be (" + Bytes(kMaxRecordLength) + ")");
    }
    auto memo = std::make_unique<OrvFile::Memo>();
    memo->label = m.label;
    memo->ext = m.ext;
    FileMemo& fm = memo->memo;
    std::memset(&fm, 0, sizeof(fm));
    fm.name = memo->label.c_str();
    fm.name_len = LEN_ZERO_TERMINATED;
    fm.second = memo->ext.c_str();
    fm.second_len = LEN_ZERO_TERMINATED;
    fm.attributes = m.attrs;
    fm.size = m.size;
    // Moving the owner into f->memos afterwards does not move the memo, so this address stays
    // good.
    f->memo_list.push_back(&fm);
    f->memos.push_back(std::move(memo));
  }

  FileObject& o = f->object;
  // Fields not assigned below stay zero, among them fcb, whose null marks the file as not yet
  // attached.
  std::memset(&o, 0, sizeof(o));
  o.host_magic = kOrvFileMagic;
  o.name = f->name.c_str();
  o.name_len = static_cast<int32_t>(f->name.size());
  o.driver_string = f->driver_string.c_str();
  o.driver_string_len = static_cast<int32_t>(f->driver_string.size());
  o.attribute_string = f->owner.c_str();
  o.attribute_string_len = static_cast<int32_t>(f->owner.size());
  o.record = f->record.data();
  o.record_len = length;
  o.type_desc = f->type_desc.data();
  // Taken only now that the lists are complete, since another push_back could move their storage.
  // Empty lists are passed as null with a count of 0.
  o.keys = f->key_list.empty() ? nullptr : f->key_list.data();
  o.memos = f->memo_list.empty() ? nullptr : f->memo_list.data();
  o.nkeys = static_cast<uint8_t>(f->key_list.size());
  o.nmemos = static_cast<uint8_t>(f->memo_list.size());
  o.flags = decl.flags();
  o.flags2 = decl.flags2();

  // The File takes over the OrvFile here. Its destructor sends the final release, so a refused
  // declaration, which never gets this far, sends none.
  out->reset(new File(f.release()));
  return Result{};
}

}  // namespace orv
