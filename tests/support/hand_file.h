// A FileObject built by hand from the host records, for tests that need
// what a program cannot declare: odd name length words, corrupted
// pointers, keys of another file. Calls go straight to the driver's entry
// (the driver objects linked into the test). Every other test file is
// declared through the program API (tests/support/test_file.h).
#ifndef TESTS_SUPPORT_HAND_FILE_H_
#define TESTS_SUPPORT_HAND_FILE_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/registration.h"
#include "host/records.h"
#include "host/strings.h"
#include "host/typedesc.h"

class HandFile {
 public:
  explicit HandFile(std::string name = "hand") : name_(std::move(name)) {
    obj_.name = name_.c_str();
    obj_.name_len = static_cast<int32_t>(name_.size());
    desc_.StartGroup("REC", nullptr);
  }
  ~HandFile() {
    if (obj_.fcb) Call(104, {0});
  }
  HandFile(const HandFile&) = delete;
  HandFile& operator=(const HandFile&) = delete;

  // The description, open for fields until Finish.
  TypeDescBuilder& desc() { return desc_; }

  // A key; components are 1-based field numbers, negative for descending.
  HandFile& Key(const char* name, uint32_t attrs, std::vector<int32_t> components) {
    auto k = std::make_unique<KeyStore>();
    k->name = name;
    k->components = std::move(components);
    k->key.name = k->name.c_str();
    k->key.name_len = -1;
    k->key.second = "";
    k->key.second_len = -1;
    k->key.attributes = attrs;
    k->key.ncomponents = static_cast<uint8_t>(k->components.size());
    k->key.components = k->components.empty() ? nullptr : k->components.data();
    k->key.file = &obj_;
    keys_.push_back(std::move(k));
    return *this;
  }
  HandFile& Memo(const char* name, uint32_t size, uint8_t attrs = 0) {
    auto m = std::make_unique<MemoStore>();
    m->name = name;
    m->memo.name = m->name.c_str();
    m->memo.name_len = -1;
    m->memo.second = "";
    m->memo.second_len = -1;
    m->memo.attributes = attrs;
    m->memo.size = size;
    memos_.push_back(std::move(m));
    return *this;
  }
  // Ends the description and lays out the FileObject.
  HandFile& Finish() {
    desc_.EndGroup();
    uint32_t len = desc_.EndDeclaration();
    record_.assign(len ? len : 1, 0);
    obj_.record = record_.data();
    obj_.record_len = len;
    obj_.type_desc = desc_.Data();
    for (auto& k : keys_) key_list_.push_back(&k->key);
    for (auto& m : memos_) memo_list_.push_back(&m->memo);
    obj_.keys = key_list_.empty() ? nullptr : key_list_.data();
    obj_.nkeys = static_cast<uint8_t>(key_list_.size());
    obj_.memos = memo_list_.empty() ? nullptr : memo_list_.data();
    obj_.nmemos = static_cast<uint8_t>(memo_list_.size());
    return *this;
  }

  // Runs op through the entry with these argument items.
  intptr_t Call(int32_t op, std::vector<intptr_t> items = {0, 0, 0, 0}) {
    items.resize(items.size() + 4, 0);
    return MEMORY(op, &obj_, items.data());
  }
  // Runs a string operation and pops its string result into *text.
  intptr_t CallForString(int32_t op, std::string* text, std::vector<intptr_t> items = {}) {
    intptr_t v = Call(op, std::move(items));
    OrvTemp t;
    Orv$PopTemp(&t);
    text->assign(t.ptr ? t.ptr : "", t.len);
    Orv$freestr(&t);
    return v;
  }

  FileObject* obj() { return &obj_; }
  Drv_FCB* fcb() { return obj_.fcb; }
  FileKey* key(size_t i) { return &keys_[i]->key; }
  FileMemo* memo(size_t i) { return &memos_[i]->memo; }
  uint8_t* record() { return record_.data(); }

 private:
  struct KeyStore {
    FileKey key{};
    std::string name;
    std::vector<int32_t> components;
  };
  struct MemoStore {
    FileMemo memo{};
    std::string name;
  };

  std::string name_;
  FileObject obj_{};
  TypeDescBuilder desc_{0, 0};
  std::vector<uint8_t> record_;
  std::vector<std::unique_ptr<KeyStore>> keys_;
  std::vector<FileKey*> key_list_;
  std::vector<std::unique_ptr<MemoStore>> memos_;
  std::vector<FileMemo*> memo_list_;
};

#endif  // TESTS_SUPPORT_HAND_FILE_H_
