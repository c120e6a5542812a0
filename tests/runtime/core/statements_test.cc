// File statements: argument items, string order and results as the driver
// receives and gives them, through a recording driver.

#include <functional>

#include <gtest/gtest.h>

#include "host/errors.h"
#include "host/statements.h"
#include "host/strings.h"
#include "runtime/core/driver_registry.h"
#include "runtime/program/program.h"
#include "tests/runtime/core/recording_driver.h"
#include "tests/support/test_file.h"

namespace {

using orv::File;
using orv::FileDecl;
using orv::Result;
using orv_test::Rec1;

// Each test gets a file T bound to RECORD, with two keys and a blob, and both recorders empty.
// Registration runs again for each test, so registering the same record a second time must also
// give a positive number.
class StatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(orv::RegisterDriver(orv_test::RecordReg1()), 0);
    ASSERT_GT(orv::RegisterDriver(orv_test::RecordReg2()), 0);
    FileDecl d("T");
    d.Driver("RECORD").Long("Id").String("Name", 10).Key("K1", {"+Id"}).Key("K2", {"-Name"});
    d.Blob("B");
    file_ = memtest::Declare(d);
    ASSERT_NE(file_, nullptr);
    // The resets come after the declaration, so a test counts only the calls it causes itself.
    Rec1().Reset();
    orv_test::Rec2().Reset();
  }
  void TearDown() override {
    // Destroying the file sends one more call to its driver, so the recorder is emptied after it.
    file_.reset();
    Rec1().Reset();
  }
  // Valid only once the driver has been called, as back() on an empty list is undefined.
  const orv_test::Call& Last() { return Rec1().calls.back(); }

  std::unique_ptr<File> file_;
};

// Each row runs one statement and compares what the driver got. Strings come off a stack, so the
// one listed first was pushed last: PROP set lists the value before the property name. The
// recording driver answers ten times the operation code, so ADD must give 10 and BLOB write 760,
// which shows that the driver's value comes back unchanged.
TEST_F(StatementsTest, PacksItemsAndStringsInDriverOrder) {
  File& f = *file_;
  FileKey* k1 = f.KeyAt("K1");
  FileKey* k2 = f.KeyAt("K2");
  intptr_t K1 = reinterpret_cast<intptr_t>(k1);
  intptr_t K2 = reinterpret_cast<intptr_t>(k2);
  struct Case {
    const char* what;
    std::function<Result()> run;
    int32_t op;
    std::vector<intptr_t> items;      // leading items expected
    std::vector<std::string> popped;  // in pop order: first string first
  } cases[] = {
      {"ADD", [&] { return f.Add(); }, 1, {}, {}},
      {"BUILD index", [&] { return f.BuildIndex(k2, "+Name"); }, 5, {K2}, {"+Name"}},
      {"COPY", [&] { return f.Copy("new"); }, 9, {}, {"new"}},
      {"GET by key entry", [&] { return f.GetByEntry(k1, 7); }, 17, {K1, 7}, {}},
      {"OPEN",
       [&] { return f.Open(memtest::kReadWriteShared); },
       25,
       {memtest::kReadWriteShared},
       {}},
      {"SET key from entry", [&] { return f.SetFromEntry(k2, 3); }, 46, {K2, 3}, {}},
      {"SET key value row", [&] { return f.SetByValueFrom(k1, 9); }, 47, {K1, 9}, {}},
      {"SKIP", [&] { return f.Skip(-2); }, 49, {-2}, {}},
      {"RESET key", [&] { return f.Reset(k1, "pos"); }, 64, {K1}, {"pos"}},
      {"PROP set", [&] { return f.PropSet("29461", "value", 3); }, 71, {3}, {"value", "29461"}},
      {"BLOB write", [&] { return f.BlobWrite(1, 0, 4, "bytes"); }, 76, {1, 0, 4}, {"bytes"}},
      {"BLOB prop set", [&] { return f.BlobPropSet(1, "31929", "0"); }, 78, {1}, {"0", "31929"}},
      {"KEY prop set", [&] { return f.KeyPropSet(k2, "1", "v", 2); }, 85, {K2, 2}, {"v", "1"}},
      {"STATE restore", [&] { return f.RestoreState(1234, false); }, 99, {1234, 0}, {}},
      {"RECORDS exceed",
       [&] { return f.RecordsExceed(0xFFFFFFFFu); },
       95,
       {static_cast<intptr_t>(0xFFFFFFFFu)},
       {}},
  };
  for (const Case& c : cases) {
    // Measured anew for each row, so a string left behind is blamed on the statement that left it.
    int32_t depth = Orv$StackDepth();
    Result r = c.run();
    ASSERT_FALSE(Rec1().calls.empty()) << c.what;
    const orv_test::Call& call = Last();
    EXPECT_EQ(call.op, c.op) << c.what;
    EXPECT_EQ(call.file, f.object()) << c.what;
    for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(call.items[i], c.items[i]) << c.what;
    // The recorder keeps four items for each call, and those a row does not list must be zero, not
    // leftovers of an earlier statement.
    for (size_t i = c.items.size(); i < 4; ++i) EXPECT_EQ(call.items[i], 0) << c.what;
    EXPECT_EQ(call.popped, c.popped) << c.what;
    EXPECT_EQ(r.value, c.op * 10) << c.what;
    EXPECT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(r.stack_left, 0) << c.what;
    EXPECT_EQ(Orv$StackDepth(), depth) << c.what;
  }
}

// The driver pushes "R" and the operation code, so the text shows both which operation ran and
// that its string reached the Result. The equal depth at the end shows that the File methods took
// each string off the stack.
TEST_F(StatementsTest, StringResultsComeOffTheStack) {
  int32_t depth = Orv$StackDepth();
  EXPECT_EQ(file_->Position().text, "R61");
  EXPECT_EQ(file_->PropGet("29453", 0).text, "R72");
  EXPECT_EQ(file_->Command("REGISTER").text, "R60");
  EXPECT_EQ(Last().popped, std::vector<std::string>{"REGISTER"});
  EXPECT_EQ(file_->BlobRead(1, 0, 9).text, "R75");
  EXPECT_EQ(Orv$StackDepth(), depth);
}

// The driver's error must appear both in the Result and in the host's error state, and stay there
// until the next statement. error_before is read as the entry call begins, so it shows what the
// statement did to the error state before calling the driver.
TEST_F(StatementsTest, ErrorsReachTheProgramAndTheNextStatementStartsClean) {
  Rec1().answer_code = 35;
  Result r = file_->Get(5);
  EXPECT_EQ(r.code, 35);
  EXPECT_FALSE(r.message.empty());
  EXPECT_EQ(Orv$ERRORCODE(), 35);
  Rec1().answer_code = 0;
  r = file_->Next();
  EXPECT_EQ(Last().error_before, 0) << "a statement clears the error state first";
  EXPECT_TRUE(r.ok());

  // The snapshot statements see the error state as the program left it.
  Rec1().answer_code = 33;
  file_->Next();
  // This changes only later answers. The 33 from Next stays in the error state for SaveState to
  // find.
  Rec1().answer_code = 0;
  file_->SaveState(true);
  EXPECT_EQ(Last().op, 98);
  EXPECT_EQ(Last().error_before, 33);
}

// Reset pushes "abcd" and the driver leaves it there. The statement must report one leftover in
// stack_left and still bring the stack back to its earlier depth.
TEST_F(StatementsTest, LeftoverStringsAreCountedAndRemoved) {
  Rec1().strings_to_pop = 0;  // a faulty driver that pops nothing
  int32_t depth = Orv$StackDepth();
  Result r = file_->Reset("abcd");
  EXPECT_EQ(r.stack_left, 1);
  EXPECT_EQ(Orv$StackDepth(), depth);
}

// These calls skip the File class and use the host's functions directly, so the test pushes the
// string arguments itself beforehand and takes string results off afterwards.
TEST_F(StatementsTest, HostStatementsReenterTheFilesDriver) {
  FileObject* o = file_->object();
  FileKey* k1 = file_->KeyAt("K1");
  Orv$PushString("pos1", 4);
  Orv$FILE_RESETf(o);
  EXPECT_EQ(Last().op, 63);
  EXPECT_EQ(Last().popped, std::vector<std::string>{"pos1"});
  Orv$PushString("pos2", 4);
  Orv$FILE_RESETk(k1);
  EXPECT_EQ(Last().op, 64);
  EXPECT_EQ(Last().items[0], reinterpret_cast<intptr_t>(k1));
  EXPECT_EQ(Last().file, o) << "a key statement finds its file through the key";
  Orv$FILE_SETkkl(k1, k1, 12);
  EXPECT_EQ(Last().op, 47);
  EXPECT_EQ(Last().items[1], 12);
  Orv$FILE_GETfl(o, 0);
  EXPECT_EQ(Last().op, 16);
  Orv$FILE_POSITIONk(k1);
  EXPECT_EQ(Last().op, 62);
  OrvTemp t;
  Orv$PopTemp(&t);  // the position that POSITION leaves
  // Built with the length, and before freestr releases the text.
  EXPECT_EQ(std::string(t.ptr, static_cast<size_t>(t.len)), "R62");
  Orv$freestr(&t);
  ORV$FILE_DESTROY(o, 3);
  EXPECT_EQ(Last().op, 104);
  EXPECT_EQ(Last().items[0], 3);

  // A key statement without a key reports an error and keeps the stack.
  size_t calls = Rec1().calls.size();
  Orv$PushString("x", 1);
  // Taken after the push, so depth - 1 is the level before it: the string is consumed although no
  // driver was called.
  int32_t depth = Orv$StackDepth();
  Orv$FILE_RESETk(nullptr);
  EXPECT_NE(Orv$ERRORCODE(), 0);
  EXPECT_EQ(Orv$StackDepth(), depth - 1);
  EXPECT_EQ(Rec1().calls.size(), calls);
}

// The two call counts show who served each Add: RECORD has 1, then RECORD2 gets 1 while RECORD
// stays at 1, and after the change back RECORD has 2.
TEST_F(StatementsTest, AFileChangesHandsOnlyWhenReleased) {
  file_->Add();
  EXPECT_EQ(Rec1().calls.size(), 1u);
  int32_t second = orv::LoadDriver("RECORD2");
  ASSERT_GT(second, 0);
  EXPECT_TRUE(Orv$CHANGE_DRIVER(file_->object(), second));
  EXPECT_EQ(file_->driver_number(), second);
  file_->Add();
  EXPECT_EQ(Rec1().calls.size(), 1u);
  EXPECT_EQ(orv_test::Rec2().calls.size(), 1u);
  EXPECT_TRUE(Orv$CHANGE_FILE(file_->object(), "RECORD"));
  file_->Add();
  EXPECT_EQ(Rec1().calls.size(), 2u);

  // A file whose driver holds a control block for it stays with that driver.
  Drv_FCB fake{};
  // A non-null fcb alone is enough to refuse both ways of changing. It is set back to null before
  // the last two checks, so that those are refused for the unknown name and the number 0, and so
  // that the file does not keep a pointer to a local.
  file_->object()->fcb = &fake;
  EXPECT_FALSE(Orv$CHANGE_DRIVER(file_->object(), second));
  EXPECT_FALSE(Orv$CHANGE_FILE(file_->object(), "RECORD2"));
  file_->object()->fcb = nullptr;
  EXPECT_FALSE(Orv$CHANGE_FILE(file_->object(), "NOSUCHDRIVER"));
  EXPECT_FALSE(Orv$CHANGE_DRIVER(file_->object(), 0));
}

// Declaring a file with an unknown driver succeeds, and the error comes with the first statement,
// whose detail names the driver. PropGet is the harder case for the stack: its argument must be
// removed and its result accounted for with no driver to do either.
TEST(StatementsNoDriverTest, AMissingDriverIsAClearErrorAndKeepsTheStack) {
  FileDecl d("T");
  d.Driver("NOSUCHDRIVER").Long("Id");
  std::unique_ptr<File> f = memtest::Declare(d);
  ASSERT_NE(f, nullptr);
  int32_t depth = Orv$StackDepth();
  Result r = f->Open();
  EXPECT_EQ(r.code, ERR_DRIVER_NOT_LOADED);
  EXPECT_EQ(r.message, "File driver not available");
  EXPECT_NE(r.detail.find("NOSUCHDRIVER"), std::string::npos) << r.detail;
  r = f->PropGet("1");  // pops one, owes one
  EXPECT_EQ(r.code, ERR_DRIVER_NOT_LOADED);
  EXPECT_EQ(r.stack_left, 0);
  EXPECT_EQ(Orv$StackDepth(), depth);
}

TEST_F(StatementsTest, DestroyingAFileSendsTheFinalRelease) {
  file_->Add();
  // Kept to compare addresses only, as the file is destroyed before the check.
  FileObject* o = file_->object();
  file_.reset();
  // The two calls are the Add and the release, so destruction sends exactly one.
  ASSERT_EQ(Rec1().calls.size(), 2u);
  EXPECT_EQ(Rec1().calls.back().op, 104);
  EXPECT_EQ(Rec1().calls.back().file, o);
}

}  // namespace
