// Driver loading: the checks of a registration record, the numbered
// registry, and loading the real driver library by name.

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "runtime/core/driver_registry.h"
#include "runtime/core/library_loader.h"
#include "runtime/program/program.h"
#include "tests/runtime/core/recording_driver.h"

namespace {

using orv::CheckRegistration;
using orv_test::GoodRecord;

// Follows a driver from its record to a usable number. CheckRegistration returns an empty string
// or the reason for refusal, RegisterDriver gives an accepted record a positive number, and
// LoadDriver finds a driver by name or loads its library. Both of the latter return 0 on failure
// and put the reason in the error string. The tests do not reset the registry, so a driver
// registered by one is still there for the next.
TEST(LoaderTest, AcceptsAWellFormedRecord) {
  DrvReg r = GoodRecord("RECORD");
  EXPECT_EQ(CheckRegistration(&r, "RECORD"), "");
  EXPECT_EQ(CheckRegistration(&r, "record"), "") << "driver names match in any letter case";
}

TEST(LoaderTest, RefusesSpoiledRecords) {
  static const uint8_t zero_code[] = {2, 1, 0, 1, 6, 0, 0};
  static const uint8_t repeated[] = {2, 24, 24, 1, 6, 0, 0};
  static const uint8_t no_end[] = {1, 1, 1, 6, 7, 0};
  static const uint8_t bad_type[] = {1, 1, 2, 6, 0, 0, 0};
  struct Case {
    const char* what;
    std::function<void(DrvReg&)> spoil;
    const char* reason;  // a word the reason must contain
  } cases[] = {
      {"other name", [](DrvReg& r) { std::strcpy(r.name, "OTHER"); }, "OTHER"},
      {"unterminated name", [](DrvReg& r) { std::memset(r.name, 'A', sizeof r.name); },
       "terminated"},
      {"field block size", [](DrvReg& r) { r.fld_size = 49; }, "field"},
      {"key block size", [](DrvReg& r) { r.kcb_size = 58; }, "key"},
      {"memo block size", [](DrvReg& r) { r.mcb_size = 0; }, "memo"},
      {"file block size", [](DrvReg& r) { r.fcb_size = 228; }, "file"},
      {"no entry", [](DrvReg& r) { r.entry = nullptr; }, "entry"},
      {"no code lists", [](DrvReg& r) { r.code_lists = nullptr; }, "code lists"},
      {"zero operation code", [](DrvReg& r) { r.code_lists = zero_code; }, "zero"},
      {"repeated code", [](DrvReg& r) { r.code_lists = repeated; }, "twice"},
      {"missing end bytes", [](DrvReg& r) { r.code_lists = no_end; }, "zero bytes"},
      {"zero type code", [](DrvReg& r) { r.code_lists = bad_type; }, "field type"},
  };
  for (const Case& c : cases) {
    // Each row spoils a fresh good record in one way, so the reason found belongs to that change.
    DrvReg r = GoodRecord("RECORD");
    c.spoil(r);
    std::string why = CheckRegistration(&r, "RECORD");
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    // RegisterDriver is given no expected name to compare with, so it would accept this record and
    // leave it in the registry.
    if (std::string(c.what) == "other name") continue;  // valid as a driver of its own
    std::string error;
    EXPECT_EQ(orv::RegisterDriver(&r, &error), 0) << c.what;
    // Both ways in must give the same reason, word for word.
    EXPECT_EQ(error, why) << c.what;
  }
}

TEST(LoaderTest, RegistersFromMemoryOnceWithANumber) {
  int32_t n = orv::RegisterDriver(orv_test::RecordReg1());
  ASSERT_GT(n, 0);
  // Registering the same record again is no error and returns the number it already has.
  EXPECT_EQ(orv::RegisterDriver(orv_test::RecordReg1()), n);
  EXPECT_EQ(orv::LoadDriver("record"), n);
  const orv::RtDriver* d = orv::DriverByNumber(n);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->name, "RECORD");
  // The registry keeps the caller's pointer, so a record must outlive its registration.
  EXPECT_EQ(d->reg, orv_test::RecordReg1());
  EXPECT_EQ(orv::DriverByNumber(0), nullptr);
  EXPECT_EQ(orv::DriverByNumber(1000), nullptr);

  // A second record of a name already registered is refused.
  static const DrvReg twin = GoodRecord("RECORD");
  std::string error;
  // The twin has the same name but another address, which separates it from a repeated
  // registration.
  EXPECT_EQ(orv::RegisterDriver(&twin, &error), 0);
  EXPECT_NE(error.find("already"), std::string::npos);
}

TEST(LoaderTest, DriverNamesNeverReachAPath) {
  // These fail on form alone; the last but one has plain capitals but is 21 letters long.
  for (const char* name : {"", "../MEMORY", "a/b", "MEM ORY", "ABCDEFGHIJKLMNOPQRSTU", "x.so"}) {
    std::string error;
    EXPECT_EQ(orv::LoadDriver(name, &error), 0) << name;
    EXPECT_NE(error.find("not a valid driver name"), std::string::npos) << name;
  }
  std::string error;
  // This name is well formed, so it passes the name check and fails only in the search, with a
  // different message.
  EXPECT_EQ(orv::LoadDriver("NOSUCHDRIVER", &error), 0);
  EXPECT_NE(error.find("not found"), std::string::npos) << error;
}

TEST(LoaderTest, LoadsTheMemoryDriverLibraryByName) {
  std::string error;
  int32_t n = orv::LoadDriver("MEMORY", &error);
  // Stops on 0, because the driver looked up by this number is dereferenced below.
  ASSERT_GT(n, 0) << error;
  const orv::RtDriver* d = orv::DriverByNumber(n);
  // libOrvMEMX.so; OrvMEMX.DLL, the name its record gives, on Windows.
  EXPECT_NE(d->library.find(orv_core::DriverLibraryFile("MEMORY")), std::string::npos)
      << d->library;
  EXPECT_EQ(std::string(d->reg->name), "MEMORY");
  EXPECT_EQ(d->entry, d->reg->entry);
  EXPECT_EQ(orv::LoadDriver("Memory"), n) << "a loaded driver is found again";
}

}  // namespace
