// The registration record as the host reads it, and the library's exports.
#include "driver/registration.h"

#include "driver/base/module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

// Viewing the record as raw bytes lets the tests check offsets and padding, which comparing
// members by name would not show.
const uint8_t* Bytes() {
  return reinterpret_cast<const uint8_t*>(&MEM_DrvReg);
}

// A text field: the text, then zeros to the end of its width.
void ExpectText(size_t offset, size_t width, const char* text) {
  SCOPED_TRACE(text);
  size_t n = strlen(text);
  // Strictly less, so at least one zero ends the text inside its field: "MEMORY" has 6 characters
  // in a width of 21, which leaves 15 zeros to check.
  ASSERT_LT(n, width);
  EXPECT_EQ(0, memcmp(Bytes() + offset, text, n));
  for (size_t i = n; i < width; ++i) EXPECT_EQ(0, Bytes()[offset + i]) << "byte " << offset + i;
}

// The first four fields adjoin: 0 + 21 = 21, 21 + 13 = 34, 34 + 41 = 75, and 75 + 31 = 106, where
// the 32-bit record holds the entry address.
TEST(Registration, TextFieldsKeepTheirWidths) {
  ExpectText(0, 21, "MEMORY");
  ExpectText(21, 13, "OrvMEMX.DLL");
  EXPECT_LE(strlen(MEM_DrvReg.notice), 40u);
  // The notice is compared with itself, so its wording is free; what this checks is the zero fill
  // after it.
  ExpectText(34, 41, MEM_DrvReg.notice);
  ExpectText(75, 31, "In-Memory");
  // Addresses stored ahead of this field change its offset with the pointer width, hence offsetof;
  // on the 32-bit build it is 174.
  ExpectText(offsetof(DrvReg, second_file_name), 13, "OrvMEMS.DLL");
}

TEST(Registration, EntrySizesAndCapabilities) {
  EXPECT_EQ(&MEMORY, MEM_DrvReg.entry);
  const uint8_t caps[32] = {0xb5, 0xef, 0x3d, 0x08, 0x00, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff,
                            0xff, 0xff, 0xff, 0x7f, 0xfe, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff,
                            0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
  EXPECT_EQ(0, memcmp(caps, MEM_DrvReg.capabilities, 32));
  EXPECT_EQ(sizeof(Drv_FLD), MEM_DrvReg.fld_size);
  EXPECT_EQ(sizeof(Drv_KCB), MEM_DrvReg.kcb_size);
  EXPECT_EQ(sizeof(Drv_MCB), MEM_DrvReg.mcb_size);
  EXPECT_EQ(sizeof(Drv_FCB), MEM_DrvReg.fcb_size);
  for (uint8_t b : MEM_DrvReg.zero158) EXPECT_EQ(0, b);
  EXPECT_NE(nullptr, MEM_DrvReg.design_factory);  // the design-time factory
  EXPECT_EQ(0, MEM_DrvReg.zero191);
}

TEST(Registration, CodeListsAreCountedAndClosed) {
  const uint8_t* p = MEM_DrvReg.code_lists;
  const uint8_t ops[] = {1,  4,  5,  3,  6,  7,  9,  10, 11, 12, 57, 13, 15, 16, 17,
                         72, 86, 23, 24, 65, 68, 25, 27, 28, 61, 62, 31, 30, 54, 32,
                         33, 66, 67, 37, 38, 63, 64, 41, 42, 43, 44, 47, 45, 46, 69,
                         96, 97, 70, 71, 85, 48, 49, 75, 76, 77, 78, 79, 98, 99, 102};
  const uint8_t types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 18, 19, 20, 21, 27, 22, 24};
  // The count places what follows: 60 codes fill bytes 1 to 60, so the second count sits at 61,
  // its 20 codes at 62 to 81, and the closing zeros at 82 and 83.
  ASSERT_EQ(60, p[0]);
  EXPECT_EQ(0, memcmp(ops, p + 1, 60));
  ASSERT_EQ(20, p[61]);
  EXPECT_EQ(0, memcmp(types, p + 62, 20));
  EXPECT_EQ(0, p[82]);
  EXPECT_EQ(0, p[83]);
}

#if INTPTR_MAX == INT32_MAX
// On the 32-bit build the record is the host's 192 bytes, byte for byte.
TEST(Registration, ThirtyTwoBitRecordByteForByte) {
  // The literal offsets below hold only for this size, so a mismatch stops the test here.
  ASSERT_EQ(192u, sizeof(DrvReg));
  auto u32 = [](size_t off) {
    uint32_t v;
    // Copied rather than dereferenced, because offsets such as 106 and 187 are not multiples of
    // four.
    memcpy(&v, Bytes() + off, 4);
    return v;
  };
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&MEMORY), u32(106));
  EXPECT_EQ(50u, u32(142));
  EXPECT_EQ(57u, u32(146));
  EXPECT_EQ(32u, u32(150));
  EXPECT_EQ(229u, u32(154));
  for (size_t i = 158; i < 170; ++i) EXPECT_EQ(0, Bytes()[i]);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(kMemCodeLists), u32(170));
  ExpectText(174, 13, "OrvMEMS.DLL");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(MEM_DrvReg.design_factory), u32(187));
  EXPECT_EQ(0, Bytes()[191]);
}
#endif

TEST(Registration, ModuleMarkerPrecedesTheDescriptor) {
  const char* descriptor = reinterpret_cast<const char*>(mem_module());
  // The marker occupies the four bytes directly before the descriptor, so this depends on the two
  // staying adjacent in memory.
  EXPECT_EQ(0, memcmp(descriptor - 4, "!ORV", 4));
  EXPECT_STREQ("OrvMEMX", mem_module()->name);
}

#if !defined(_WIN32)
// The library exports exactly the entry and the record (on Windows:
// registration_win32_test.cc).
TEST(Registration, LibraryExportsOnlyEntryAndRecord) {
  const char* dir = getenv("ORV_DRIVER_PATH");
  ASSERT_NE(dir, nullptr) << "ORV_DRIVER_PATH names the library directory (ctest sets it)";
  std::string cmd = std::string("nm -D --defined-only ") + dir + "/libOrvMEMX.so";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  std::set<std::string> names;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    // The name is what follows the last space: a line ending in " T MEMORY" gives "MEMORY".
    size_t at = s.rfind(' ');
    names.insert(at == std::string::npos ? s : s.substr(at + 1));
  }
  // popen can succeed even when nm cannot run, so the exit status is checked before the names are
  // compared.
  ASSERT_EQ(pclose(p), 0) << cmd;
  EXPECT_EQ((std::set<std::string>{"MEMORY", "MEM_DrvReg"}), names);
}
#endif

}  // namespace
