// The PEOPLE table of the cursor and write tests, declared and driven
// through the runtime's file statements as a program would.
#ifndef TESTS_FILES_PEOPLE_TABLE_H_
#define TESTS_FILES_PEOPLE_TABLE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/program/program.h"
#include "tests/support/test_file.h"

namespace memtest {

// PEOPLE: ID (unique key BYID), NAME (key BYNAME, duplicates allowed),
// DATE, a 20-byte memo NOTES.
inline orv::FileDecl PeopleDecl(const std::string& name) {
  orv::FileDecl d("PEOPLE");
  d.Name(name)
      .Create()
      .Long("ID")
      .String("NAME", 10)
      .Long("DATE")
      .Key("BYID", {"+ID"})
      .Key("BYNAME", {"+NAME"}, orv::kKeyDup)
      .Memo("NOTES", 20);
  return d;
}

inline void Fill(orv::File* f, int id, const std::string& name, int date = 0,
                 const std::string& notes = "") {
  f->SetField("ID", id);
  f->SetField("NAME", name);
  f->SetField("DATE", date);
  f->SetMemo("NOTES", notes);
}

inline orv::Result AddRow(orv::File* f, int id, const std::string& name, int date = 0,
                          const std::string& notes = "") {
  Fill(f, id, name, date, notes);
  return f->Add();
}

inline int Id(const orv::File* f) {
  return static_cast<int>(f->FieldAsNumber("ID"));
}

// Reads with NEXT (or PREVIOUS) until the first failure and returns the
// IDs read; *last gets the failing code.
inline std::vector<int> ReadAll(orv::File* f, bool forward = true, int32_t* last = nullptr) {
  std::vector<int> ids;
  for (;;) {
    orv::Result r = forward ? f->Next() : f->Previous();
    if (!r.ok()) {
      if (last) *last = r.code;
      return ids;
    }
    ids.push_back(Id(f));
  }
}

// A fresh PEOPLE content, created and opened, with rows
// (id, name): (1,"DAN") (2,"ANN") (3,"CAT") (4,"BEN") (5,"ANN"),
// so row ids equal the IDs, and NAME order is ANN(2) ANN(5) BEN CAT DAN.
struct People {
  std::unique_ptr<orv::File> file;
  FileKey* by_id = nullptr;
  FileKey* by_name = nullptr;

  explicit People(const std::string& base, bool fill = true) {
    file = Declare(PeopleDecl(FreshName(base)));
    by_id = file->KeyAt("BYID");
    by_name = file->KeyAt("BYNAME");
    CreateAndOpen(file.get());
    if (fill) {
      const char* names[] = {"DAN", "ANN", "CAT", "BEN", "ANN"};
      for (int i = 0; i < 5; ++i) EXPECT_TRUE(AddRow(file.get(), i + 1, names[i]).ok());
    }
  }
  orv::File* operator->() { return file.get(); }
  orv::File* get() { return file.get(); }
};

}  // namespace memtest

#endif  // TESTS_FILES_PEOPLE_TABLE_H_
