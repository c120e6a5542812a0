// Handing a file to another driver through properties 29453 (by name) and
// 29519 (by number): afterwards the second test driver "SECOND"
// (tests/files/lib) serves every statement of the file.
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/driver_registry.h"
#include "tests/support/test_file.h"

namespace {

using memtest::FreshName;

class DriverChange : public ::testing::Test {
 protected:
  void SetUp() override {
    orv::FileDecl d("MOVED");
    d.Name(FreshName("MOVED")).Create().Long("Id");
    f_ = memtest::DeclareAndOpen(d);
    for (int i = 1; i <= 3; ++i) {
      f_->SetField("Id", i);
      ASSERT_TRUE(f_->Add().ok());
    }
    second_ = orv::LoadDriver("SECOND", &why_);
    ASSERT_GT(second_, 0) << why_;
  }
  // The MEMORY driver still serves the file, with its rows.
  void ExpectStillMemory() {
    EXPECT_EQ(f_->PropGet("29453").text, "MEMORY");
    ASSERT_TRUE(f_->Open(memtest::kReadWriteShared).ok());
    EXPECT_EQ(f_->Records().value, 3);
  }
  std::unique_ptr<orv::File> f_;
  int32_t second_ = 0;
  std::string why_;
};

TEST_F(DriverChange, ByNameWhileOpenIs52) {
  EXPECT_EQ(f_->PropSet("29453", "SECOND").code, 52);
  EXPECT_NE(f_->fcb(), nullptr);
  EXPECT_EQ(f_->Records().value, 3);
  EXPECT_EQ(f_->PropGet("29453").text, "MEMORY");
}

TEST_F(DriverChange, ByNameHandsTheFileToTheSecondDriver) {
  ASSERT_TRUE(f_->Close().ok());
  ASSERT_TRUE(f_->PropSet("29453", "SECOND").ok());
  EXPECT_EQ(f_->fcb(), nullptr);  // the old Drv_FCB is gone
  EXPECT_EQ(f_->driver_number(), second_);
  EXPECT_EQ(f_->Records().value, 4242);
  EXPECT_EQ(f_->PropGet("29453").text, "SECOND");
}

TEST_F(DriverChange, ByNumberHandsTheFileToThatDriver) {
  ASSERT_TRUE(f_->Close().ok());
  ASSERT_TRUE(f_->PropSet("29519", " " + std::to_string(second_) + " ").ok());
  EXPECT_EQ(f_->driver_number(), second_);
  EXPECT_EQ(f_->Records().value, 4242);
}

TEST_F(DriverChange, RefusedChangesKeepTheFileAndItsRows) {
  ASSERT_TRUE(f_->Close().ok());
  for (const char* number : {"999", "0", "-1", "", "2x", "12345678901234", "4294967297"}) {
    EXPECT_EQ(f_->PropSet("29519", number).code, 90) << number;
    EXPECT_NE(f_->fcb(), nullptr) << number;
  }
  for (const char* name : {"NOSUCHDRIVER", "../SECOND", ""}) {
    EXPECT_EQ(f_->PropSet("29453", name).code, 90) << name;
  }
  ExpectStillMemory();
}

}  // namespace
