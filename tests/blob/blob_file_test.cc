// BLOBs through a program's file statements: the size limit as the
// statements answer it, and values shared (not copied) between the record
// buffer, the rows, a copied table and a snapshot.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "blob/mem_blob.h"
#include "runtime/program/program.h"
#include "tests/support/test_file.h"

namespace {

using orv::File;
using orv::FileDecl;
using orv::Result;

// T: ID (unique key) and the BLOB B; open, on a new table unless create
// is false.
std::unique_ptr<File> OpenFile(const std::string& name, bool create = true) {
  FileDecl d("T");
  d.Name(name).Create().Long("ID").Key("BYID", {"+ID"}).Blob("B");
  std::unique_ptr<File> f = memtest::Declare(d);
  if (create) {
    EXPECT_TRUE(f->Create().ok());
  }
  EXPECT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  return f;
}

constexpr int kB = 1;  // memo number of B

// The buffer's value: its movable-block token names the bytes, so the same
// token means the same bytes, not a copy.
std::string Token(File& f) {
  return f.BlobPropGet(kB, "31894").text;
}
IMemBlob* Value(File& f) {
  return static_cast<IMemBlob*>(f.fcb()->memos[0].blob);
}
std::string Head(File& f, int n) {
  return f.BlobRead(kB, 0, n - 1).text;
}

TEST(BlobFileTest, StatementsPastTheSizeLimitAnswer8AndChangeNothing) {
  auto f = OpenFile(memtest::FreshName("blobfile_limit"));
  ASSERT_TRUE(f->BlobWrite(kB, 0, 3, "keep").ok());
  struct Case {
    const char* what;
    Result (*run)(File&);
  } cases[] = {
      {"write at 2^31 - 2", [](File& x) { return x.BlobWrite(kB, 2147483646, 2147483646, "x"); }},
      {"write ending one past the limit",
       [](File& x) {
         return x.BlobWrite(kB, static_cast<int32_t>(kMemBlobMaxSize) - 1,
                            static_cast<int32_t>(kMemBlobMaxSize), "xy");
       }},
      {"size 4,000,000,000", [](File& x) { return x.BlobPropSet(kB, "31929", "4000000000"); }},
      {"size one past the limit", [](File& x) { return x.BlobPropSet(kB, "31929", "1073741825"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = c.run(*f);
    EXPECT_EQ(r.code, 8) << r.message;
    EXPECT_EQ(f->BlobSize(kB).value, 4);
    EXPECT_EQ(Head(*f, 4), "keep");
  }
}

// A BLOB of 4 MiB travels between the buffer and the rows by reference:
// ADD, GET, PUT, COPY and a snapshot's save and restore all keep the one
// value; only a write to a shared value makes a copy, and the row keeps
// its bytes.
TEST(BlobFileTest, ValuesAreSharedNotCopied) {
  const std::string name = memtest::FreshName("blobfile_share");
  auto f = OpenFile(name);
  const uint32_t kSize = 4u << 20;
  ASSERT_TRUE(f->BlobPropSet(kB, "31929", std::to_string(kSize)).ok());
  ASSERT_TRUE(f->BlobWrite(kB, 0, 4, "first").ok());
  const std::string token = Token(*f);
  const uint8_t* data = Value(*f)->GetData();
  ASSERT_NE(token, "0");

  f->SetField("ID", 1);
  ASSERT_TRUE(f->Add().ok());
  EXPECT_EQ(Token(*f), token);
  EXPECT_GE(Value(*f)->GetUsage(), 2) << "the buffer and the row";
  f->SetField("ID", 2);
  ASSERT_TRUE(f->BlobPropSet(kB, "31929", "0").ok());  // the buffer lets go
  ASSERT_TRUE(f->Add().ok());

  f->SetField("ID", 1);
  ASSERT_TRUE(f->GetByKey(f->KeyAt("BYID")).ok());
  EXPECT_EQ(Token(*f), token);
  EXPECT_EQ(Value(*f)->GetData(), data);
  ASSERT_TRUE(f->Put().ok());
  EXPECT_EQ(Token(*f), token);
  const int32_t usage = Value(*f)->GetUsage();

  // A snapshot holds the value; reading another row and restoring brings
  // the same value back.
  Result snap = f->SaveState(true);
  ASSERT_NE(snap.value, 0);
  EXPECT_EQ(Value(*f)->GetUsage(), usage + 1) << "the snapshot holds the value";
  ASSERT_TRUE(f->Set().ok());
  ASSERT_TRUE(f->Next().ok());
  ASSERT_TRUE(f->Next().ok());
  EXPECT_EQ(f->BlobSize(kB).value, 0);
  ASSERT_TRUE(f->RestoreState(snap.value, true).ok());
  EXPECT_EQ(Token(*f), token);
  EXPECT_EQ(Value(*f)->GetData(), data);
  ASSERT_TRUE(f->FreeState(snap.value).ok());
  EXPECT_EQ(Value(*f)->GetUsage(), usage);

  // A copied table's rows share the values of the original.
  const std::string copy_name = name + "_copy";
  ASSERT_TRUE(f->Copy(copy_name).ok());
  {
    auto g = OpenFile(copy_name, false);
    g->SetField("ID", 1);
    ASSERT_TRUE(g->GetByKey(g->KeyAt("BYID")).ok());
    EXPECT_EQ(Token(*g), token);
    EXPECT_EQ(Value(*g)->GetData(), data);
  }

  // Writing the shared value gives the buffer its own copy; the row's
  // bytes stay.
  ASSERT_TRUE(f->BlobWrite(kB, 0, 4, "later").ok());
  EXPECT_NE(Token(*f), token);
  EXPECT_EQ(Value(*f)->GetSize(), kSize);
  f->SetField("ID", 1);
  ASSERT_TRUE(f->GetByKey(f->KeyAt("BYID")).ok());
  EXPECT_EQ(Head(*f, 5), "first");
  EXPECT_EQ(Token(*f), token);
}

}  // namespace
