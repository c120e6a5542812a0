// The frame around files bound to a shared content: the locks it owns, the
// close first that keeps unheld contents, the duplicate key, NAME and
// re-attach of an open file.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "host/errors.h"
#include "runtime/program/program.h"
#include "tests/support/test_file.h"

namespace {

using orv::File;
using orv::FileDecl;
using orv::Result;

std::unique_ptr<File> Table(const std::string& name) {
  FileDecl d("T");
  d.Name(name).Long("Id").String("Name", 10);
  d.Key("KName", {"+Name"}, orv::kKeyDup).Key("KId", {"+Id"});
  return memtest::Declare(d);
}

// Adds a row on another thread through a file of its own; false when that
// does not finish (a content lock left held).
bool AddElsewhere(const std::string& name, int id) {
  auto done = std::async(std::launch::async, [name, id] {
    auto g = Table(name);
    bool ok = g->Open(memtest::kReadWriteShared).ok();
    g->SetField("Id", id);
    ok = ok && g->Add().ok();
    return ok && g->Close().ok();
  });
  return done.wait_for(std::chrono::seconds(10)) == std::future_status::ready && done.get();
}

TEST(FrameContent, OpenLeavesNoContentLockHeld) {
  auto f = Table("lock_after_open");
  ASSERT_TRUE(f->Create().ok());
  ASSERT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  EXPECT_TRUE(AddElsewhere("lock_after_open", 1));
  EXPECT_EQ(1, f->Records().value);
  EXPECT_TRUE(f->Close().ok());
}

TEST(FrameContent, FaultReleasesTheContentLock) {
  auto f = Table("lock_after_fault");
  ASSERT_TRUE(f->Create().ok());
  ASSERT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  void* table = f->fcb()->table;
  f->fcb()->table = reinterpret_cast<void*>(16);  // read by RECORDS under the lock
  EXPECT_EQ(90, f->Records().code);
  f->fcb()->table = table;
  EXPECT_TRUE(AddElsewhere("lock_after_fault", 1));
  EXPECT_EQ(1, f->Records().value);
  EXPECT_TRUE(f->Close().ok());
}

TEST(FrameContent, CloseFirstKeepsAnUnheldContent) {
  auto f = Table("kept_by_close_first");
  ASSERT_TRUE(f->Create().ok());
  ASSERT_TRUE(f->Command("REGISTER").ok());  // asks to be closed first
  ASSERT_EQ(1, f->fcb()->close_first);
  EXPECT_TRUE(f->Op(92).ok());
  EXPECT_EQ(0, f->fcb()->close_first);
  EXPECT_TRUE(f->Open(memtest::kReadWriteShared).ok()) << "the content went with the close first";
  EXPECT_TRUE(f->Close().ok());
  // The host's own final release does drop it.
  EXPECT_TRUE(f->Release().ok());
  auto g = Table("kept_by_close_first");
  EXPECT_EQ(2, g->Open(memtest::kReadWriteShared).code);
}

TEST(FrameContent, DuplicateKeyNamesTheRefusingKey) {
  auto f = Table("duplicate_key");
  ASSERT_TRUE(f->Create().ok());
  ASSERT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  f->SetField("Id", 7);
  f->SetField("Name", "same");
  ASSERT_TRUE(f->Add().ok());
  EXPECT_EQ(40, f->Add().code);
  // KName allows duplicates and is never blamed.
  EXPECT_EQ(&f->fcb()->keys[1], f->fcb()->duplicate_key);
  EXPECT_TRUE(f->Close().ok());
}

// NAME of an open file answers the name the file opened with, its own
// letter case included, whatever the program's name variable holds now;
// once closed it answers (and takes) the variable's name again.
TEST(FrameContent, NameOfAnOpenFileIsTheNameItOpened) {
  auto f = Table("name_open");
  auto g = Table("NAME_OPEN");
  ASSERT_TRUE(f->Create().ok());
  ASSERT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  ASSERT_TRUE(g->Open(memtest::kReadWriteShared).ok());
  f->SetName("renamed");
  const struct {
    File* file;
    const char* expected;
  } open[] = {{f.get(), "name_open"}, {g.get(), "NAME_OPEN"}};
  for (const auto& c : open) {
    Result r = c.file->Name();
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(c.expected, r.text);
    EXPECT_STREQ(c.expected, c.file->fcb()->name);
  }
  EXPECT_TRUE(f->Close().ok());
  EXPECT_EQ("renamed", f->Name().text);
  EXPECT_STREQ("renamed", f->fcb()->name);
  EXPECT_TRUE(g->Close().ok());
}

TEST(FrameContent, ReattachWaitsUntilTheFileIsClosed) {
  auto f = Table("reattach_open");
  ASSERT_TRUE(f->Create().ok());
  ASSERT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  f->RequestReattach();
  EXPECT_EQ(52, f->Records().code);
  EXPECT_EQ(1, f->fcb()->reattach);
  EXPECT_TRUE(f->Close().ok());
  EXPECT_TRUE(f->Op(92).ok());
  EXPECT_EQ(0, f->fcb()->reattach);
  EXPECT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  EXPECT_TRUE(f->Close().ok());
}

TEST(FrameContent, NextKeepsItsPositionAndResult) {
  auto f = Table("saved_position");
  ASSERT_TRUE(f->Create().ok());
  ASSERT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  for (int id : {5, 6}) {
    f->SetField("Id", id);
    f->SetField("Name", std::to_string(id));
    ASSERT_TRUE(f->Add().ok());
  }
  ASSERT_TRUE(f->Set().ok());
  ASSERT_TRUE(f->Next().ok());
  Drv_FCB* fcb = f->fcb();
  EXPECT_EQ(24, fcb->last_op);
  EXPECT_EQ(0, fcb->last_result);
  std::string first = f->Position().text;
  ASSERT_EQ(first.size(), fcb->saved_pos_len);
  EXPECT_EQ(first, std::string(fcb->saved_pos, fcb->saved_pos_len));
  ASSERT_TRUE(f->Next().ok());
  EXPECT_EQ(33, f->Next().code);
  EXPECT_EQ(24, fcb->last_op);
  EXPECT_EQ(33, fcb->last_result);
  EXPECT_EQ(f->Position().text, std::string(fcb->saved_pos, fcb->saved_pos_len));
  EXPECT_TRUE(f->Close().ok());
}

}  // namespace
