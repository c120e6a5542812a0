// Every operation code through a program's file statement: each call
// returns without a fault and leaves the string stack as the program
// expects it (its string result taken, nothing else left or taken).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/operations.h"
#include "runtime/program/program.h"
#include "tests/support/test_file.h"

namespace {

using orv::File;
using orv::FileDecl;
using orv::Result;

bool IsKeyOperation(int32_t op) {
  for (int32_t k :
       {5, 6, 15, 17, 28, 33, 34, 42, 44, 45, 46, 47, 57, 62, 64, 67, 85, 86, 89, 111, 112}) {
    if (op == k) return true;
  }
  return false;
}

void Sweep(File* f, const char* when) {
  FileKey* key = f->KeyAt("KId");
  for (int32_t op = 0; op < 128; ++op) {
    if (op == 104) continue;  // the final release ends the sweep
    SCOPED_TRACE(std::string(when) + " op " + std::to_string(op));
    std::vector<intptr_t> items = {0, 0, 0};
    if (IsKeyOperation(op)) items.insert(items.begin(), reinterpret_cast<intptr_t>(key));
    std::vector<std::string_view> strings(OpStringsTaken(op), "1");
    Result r = f->Op(op, items, strings, OpLeavesString(op));
    EXPECT_NE(90, r.code) << r.file_error;
    EXPECT_EQ(0, r.stack_left);
    if (op == 98 && r.ok() && r.value) f->FreeState(r.value);
  }
}

TEST(Sweep, EveryOperationCodeOnAClosedAndAnOpenFile) {
  FileDecl d("S");
  d.Name("sweep").Long("Id").String("Name", 10).Key("KId", {"+Id"}).Memo("Notes", 20);
  std::unique_ptr<File> f = memtest::Declare(d);
  ASSERT_NE(f, nullptr);
  Sweep(f.get(), "unopened");
  f->Close();  // the sweep's own CREATE and OPEN may have opened it
  ASSERT_TRUE(f->Create().ok());
  ASSERT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  f->SetField("Id", 1);
  ASSERT_TRUE(f->Add().ok());
  Sweep(f.get(), "open");
  EXPECT_TRUE(f->Release().ok());
}

}  // namespace
