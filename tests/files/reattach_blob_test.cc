// A re-attach of a closed file lets go of the BLOB values its memos hold,
// as a close or a detach does.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "driver/registration.h"
#include "runtime/core/driver_registry.h"
#include "runtime/program/program.h"

namespace {

TEST(ReattachBlob, ClosedFileReleasesItsBlobValues) {
  std::string why;
  ASSERT_NE(orv::RegisterDriver(&MEM_DrvReg, &why), 0) << why;
  orv::FileDecl d("REATTACHBLOB");
  d.Name("REATTACHBLOB_1").Create().Long("ID").Blob("DOC");
  std::unique_ptr<orv::File> f;
  ASSERT_TRUE(orv::File::Declare(d, &f).ok());
  ASSERT_TRUE(f->Create().ok());
  // The file is attached and closed: its BLOB holds a value of its own.
  ASSERT_TRUE(f->BlobWrite(1, 0, 4, "hello").ok());
  ASSERT_EQ(f->BlobSize(1).value, 5);
  f->RequestReattach();
  // The next statement reads the structure again.
  EXPECT_EQ(f->BlobSize(1).value, 0);
  ASSERT_TRUE(f->Open(0x42).ok());
  EXPECT_TRUE(f->Records().ok());
}

}  // namespace
