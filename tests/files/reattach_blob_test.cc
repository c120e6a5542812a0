// A re-attach of a closed file lets go of the BLOB values its memos hold,
// as a close or a detach does.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/program/program.h"
#include "tests/support/linked_driver.h"
#include "tests/support/test_file.h"

namespace {

TEST(ReattachBlob, ClosedFileReleasesItsBlobValues) {
  ASSERT_NE(memtest::UseLinkedDriver(), 0);
  orv::FileDecl d("REATTACHBLOB");
  d.Name("REATTACHBLOB_1").Create().Long("ID").Blob("DOC");
  std::unique_ptr<orv::File> f = memtest::Declare(d);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->Create().ok());
  // The file is attached and closed: its BLOB holds a value of its own.
  ASSERT_TRUE(f->BlobWrite(1, 0, 4, "hello").ok());
  ASSERT_EQ(f->BlobSize(1).value, 5);
  f->RequestReattach();
  // The next statement reads the structure again.
  EXPECT_EQ(f->BlobSize(1).value, 0);
  ASSERT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  EXPECT_TRUE(f->Records().ok());
}

}  // namespace
