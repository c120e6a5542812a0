// A hand-built open file for registry tests: a Drv_FCB with its fields and
// keys as the attach would make them, without a FileObject.
//
// Made by hand because the registry's content operations take the
// Drv_FCB below the frame: the tests call them directly (and count their
// allocations), and set what no declaration gives (no name, a second name
// of the host's, the per-thread bit without a thread file).
//
// Layout: ID LONG at 0, NAME STRING(name_size) at 4; key 0 unique on ID;
// with dynamic, key 1 is a dynamic index (no components). with_name_key
// adds a key on NAME allowing duplicates instead.
#ifndef TESTS_REGISTRY_FILE_FIXTURE_H_
#define TESTS_REGISTRY_FILE_FIXTURE_H_

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/records.h"

struct FileSpec {
  std::string name = "ORDERS";
  std::string driver_string;
  bool per_thread = false;
  uint32_t name_size = 20;
  enum SecondKey { kNone, kDynamic, kOnName } second_key = kNone;
};

class TestFile {
 public:
  explicit TestFile(const FileSpec& spec = FileSpec()) : spec_(spec) {
    memset(&fcb_, 0, sizeof fcb_);
    record_.assign(4 + spec.name_size, ' ');
    nulls_.assign(2, 0);
    fields_.resize(2);
    memset(fields_.data(), 0, sizeof(Drv_FLD) * fields_.size());
    Field(0, TYPE_LONG, 0, 4, "ID");
    Field(1, TYPE_STRING, 4, spec.name_size, "NAME");
    fields_[1].u.element_size = spec.name_size;
    fields_[1].picture = const_cast<char*>("");
    keys_.resize(spec.second_key == FileSpec::kNone ? 1 : 2);
    memset(keys_.data(), 0, sizeof(Drv_KCB) * keys_.size());
    comps_[0] = Drv_KCOMP{&fields_[0], 0};
    comps_[1] = Drv_KCOMP{&fields_[1], 0};
    Key(0, "K_ID", &comps_[0], 1, 0);
    if (spec.second_key == FileSpec::kDynamic) Key(1, "K_DYN", nullptr, 0, KEY_INDEX | KEY_DYNAMIC);
    if (spec.second_key == FileSpec::kOnName) Key(1, "K_NAME", &comps_[1], 1, KEY_DUPLICATES);
    fcb_.name = strdup(spec.name.c_str());
    fcb_.driver_string = strdup(spec.driver_string.c_str());
    fcb_.attribute_bits = FCB_ATTR_CREATE | (spec.per_thread ? FCB_ATTR_THREAD : 0);
    fcb_.record = reinterpret_cast<uint8_t*>(record_.data());
    fcb_.record_len = static_cast<uint32_t>(record_.size());
    fcb_.keys = keys_.data();
    fcb_.nkeys = static_cast<uint32_t>(keys_.size());
    fcb_.fields = fields_.data();
    fcb_.nfields = static_cast<uint32_t>(fields_.size());
    fcb_.null_flags = nulls_.data();
  }
  ~TestFile();  // closes the binding (file_fixture.cc)
  TestFile(const TestFile&) = delete;
  TestFile& operator=(const TestFile&) = delete;

  Drv_FCB* fcb() { return &fcb_; }
  Drv_KCB* key(int i) { return &keys_[i]; }

  // Sets the record buffer's fields.
  void SetRecord(int32_t id, const char* name) {
    memcpy(record_.data(), &id, 4);
    std::string n(name);
    n.resize(spec_.name_size, ' ');
    memcpy(record_.data() + 4, n.data(), spec_.name_size);
  }
  void Rename(const char* name) {
    free(fcb_.name);
    fcb_.name = strdup(name);
  }
  // Either may be null (a name the host did not give).
  void SetNames(const char* name, const char* second_name) {
    free(fcb_.name);
    free(fcb_.second_name);
    fcb_.name = name != nullptr ? strdup(name) : nullptr;
    fcb_.second_name = second_name != nullptr ? strdup(second_name) : nullptr;
  }

 private:
  void Field(int i, uint8_t type, uint32_t offset, uint32_t size, const char* name) {
    Drv_FLD& f = fields_[i];
    f.type = type;
    f.offset = offset;
    f.name = const_cast<char*>(name);
    f.label = const_cast<char*>(name);
    f.external_name = const_cast<char*>("");
    f.no_external_name = 1;
    f.elements = 1;
    f.size = size;
    f.number = i;
  }
  void Key(int i, const char* name, Drv_KCOMP* comps, uint32_t n, uint8_t attrs) {
    Drv_KCB& k = keys_[i];
    k.file = &fcb_;
    k.name = const_cast<char*>(name);
    k.second_name = const_cast<char*>("");
    k.components = comps;
    k.ncomponents = n;
    k.attributes = attrs;
    k.number = i;
  }

  FileSpec spec_;
  Drv_FCB fcb_;
  std::string record_;
  std::vector<uint8_t> nulls_;
  std::vector<Drv_FLD> fields_;
  std::vector<Drv_KCB> keys_;
  Drv_KCOMP comps_[2];
};

#endif  // TESTS_REGISTRY_FILE_FIXTURE_H_
