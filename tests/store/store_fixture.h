// Hand-built control blocks for store tests: a Drv_FCB with its fields,
// record buffer, NULL flags and memos, and Drv_KCBs on those fields.
//
// Made by hand because the store's interface is these blocks: its tests
// run the table and key objects alone, on exact layouts (groups, OVER,
// every field type, binary and BLOB memos), with no runtime, frame or
// attach in between.
#ifndef TESTS_STORE_STORE_FIXTURE_H_
#define TESTS_STORE_STORE_FIXTURE_H_

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "host/records.h"

namespace store_test {

struct FieldSpec {
  FieldSpec(uint8_t type, uint32_t size, std::string name, uint32_t elements = 1,
            uint32_t members = 0, uint32_t over = 0, uint8_t places = 0, std::string picture = "")
      : type(type),
        size(size),
        name(std::move(name)),
        elements(elements),
        members(members),
        over(over),
        places(places),
        picture(std::move(picture)) {}
  uint8_t type;
  uint32_t size;  // element size (groups: computed from members)
  std::string name;
  uint32_t elements;
  uint32_t members;  // groups: entries that follow and belong to it
  uint32_t over;     // 1-based entry number it lies over (0: none)
  uint8_t places;
  std::string picture;
};

struct MemoSpec {
  uint32_t size;
  uint32_t attributes;  // MEMO_BINARY, MEMO_BLOB
};

// Owns everything it points to. Fields are laid out one after another;
// a field with over = n starts where entry n starts and takes no space.
class FileFixture {
 public:
  FileFixture(std::vector<FieldSpec> fields, std::vector<MemoSpec> memos = {}) {
    specs_ = std::move(fields);
    flds_.resize(specs_.size());
    uint32_t i = 0, offset = 0;
    while (i < specs_.size()) i += Layout(i, &offset, false);
    record_.assign(offset, 0);
    nulls_.assign(specs_.size(), 0);
    mcbs_.resize(memos.size());
    for (size_t m = 0; m < memos.size(); m++) {
      Drv_MCB& mcb = mcbs_[m];
      memset(&mcb, 0, sizeof mcb);
      buffers_.emplace_back(memos[m].size, (memos[m].attributes & MEMO_BINARY) ? '\0' : ' ');
      mcb.buffer = buffers_.back().empty() ? nullptr : buffers_.back().data();
      mcb.size = memos[m].size;
      mcb.attributes = memos[m].attributes;
      mcb.file = &fcb;
    }
    memset(&fcb, 0, sizeof fcb);
    fcb.record = record_.data();
    fcb.record_len = static_cast<uint32_t>(record_.size());
    fcb.fields = flds_.empty() ? nullptr : flds_.data();
    fcb.nfields = static_cast<uint32_t>(flds_.size());
    fcb.memos = mcbs_.empty() ? nullptr : mcbs_.data();
    fcb.nmemos = static_cast<uint32_t>(mcbs_.size());
    fcb.null_flags = nulls_.data();
  }
  FileFixture(const FileFixture&) = delete;

  // A key on 1-based field numbers (negative: descending).
  Drv_KCB* AddKey(std::vector<int> components, uint8_t attributes = 0) {
    comps_.emplace_back();
    for (int c : components) {
      Drv_KCOMP kc;
      kc.field = &flds_[static_cast<size_t>(c < 0 ? -c : c) - 1];
      kc.descending = c < 0 ? 1 : 0;
      comps_.back().push_back(kc);
    }
    keys_.emplace_back();
    Drv_KCB& k = keys_.back();
    memset(&k, 0, sizeof k);
    k.file = &fcb;
    k.components = comps_.back().data();
    k.ncomponents = static_cast<uint32_t>(comps_.back().size());
    k.attributes = attributes;
    k.number = static_cast<uint32_t>(keys_.size() - 1);
    fcb.nkeys = static_cast<uint32_t>(keys_.size());
    return &k;
  }

  uint8_t* at(size_t field) { return record_.data() + flds_[field].offset; }
  void SetLong(size_t field, int32_t v) { memcpy(at(field), &v, 4); }
  void SetString(size_t field, const std::string& s) {
    memset(at(field), ' ', flds_[field].size);
    memcpy(at(field), s.data(), s.size() < flds_[field].size ? s.size() : flds_[field].size);
  }
  void SetBytes(size_t field, const void* p, size_t n) { memcpy(at(field), p, n); }
  Drv_FLD& field(size_t i) { return flds_[i]; }
  std::vector<char>& memo(size_t i) { return buffers_[i]; }

  Drv_FCB fcb;

 private:
  // Lays out entry i (and a group's members); returns entries consumed.
  uint32_t Layout(uint32_t i, uint32_t* offset, bool inherited_over) {
    const FieldSpec& s = specs_[i];
    Drv_FLD& f = flds_[i];
    memset(&f, 0, sizeof f);
    names_.push_back(s.name);
    f.name = names_.back().data();
    f.label = f.name;
    f.type = s.type;
    f.elements = s.elements;
    f.number = i;
    bool over = s.over != 0;
    f.over = (over || inherited_over) ? 1 : 0;
    f.over_target = s.over;
    uint32_t start = over ? flds_[s.over - 1].offset : *offset;
    f.offset = start;
    uint32_t consumed = 1;
    if (s.type == TYPE_GROUP) {
      f.members = s.members;
      uint32_t inner = start, j = i + 1;
      while (j < i + 1 + s.members) j += Layout(j, &inner, f.over != 0);
      f.size = (inner - start) * s.elements;
      consumed += s.members;
    } else {
      f.size = s.size * s.elements;
      if (s.type == TYPE_DECIMAL || s.type == TYPE_PDECIMAL) {
        f.u.dec.places = s.places;
        f.u.dec.element_bytes = static_cast<uint8_t>(s.size);
      } else if (s.type == TYPE_STRING || s.type == TYPE_CSTRING || s.type == TYPE_PSTRING) {
        f.u.element_size = s.size;
        names_.push_back(s.picture);
        f.picture = names_.back().data();
      }
    }
    if (!over) *offset = start + f.size;
    return consumed;
  }

  std::vector<FieldSpec> specs_;
  std::vector<Drv_FLD> flds_;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> nulls_;
  std::vector<Drv_MCB> mcbs_;
  std::deque<std::vector<char>> buffers_;
  std::deque<std::string> names_;
  std::deque<std::vector<Drv_KCOMP>> comps_;
  std::deque<Drv_KCB> keys_;
};

}  // namespace store_test

#endif  // TESTS_STORE_STORE_FIXTURE_H_
