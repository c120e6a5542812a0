// Error state: texts, the error's file, structure errors, save and restore.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "host/errors.h"
#include "host/threads.h"

namespace {

// Drives the error state through its setters and reads it back through the getters: a code, the
// name of the file in error, a message and its detail. The fixture clears that state before and
// after each test, so nothing recorded on the main thread carries over. Orv$seterror comes first
// and the file name or message second, because a new code can drop the old message. Later tests
// save and restore the state with ErrorBlock and check that it belongs to one thread, up to and
// including that thread's end hooks.
class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override { Orv$clearerror(); }
  void TearDown() override { Orv$clearerror(); }
};

TEST_F(ErrorsTest, EveryCodeInUseHasItsOwnText) {
  const int32_t codes[] = {2, 5, 8, 30, 33, 35, 37, 40, 45, 47, 52, 54, 75, 76, 78, 80, 90};
  for (int32_t code : codes) {
    Orv$seterror(code);
    EXPECT_EQ(Orv$ERRORCODE(), code);
    std::string text = Orv$ERROR();
    EXPECT_FALSE(text.empty()) << code;
    // 12345 is not among the codes above, so its text stands for the generic one; a listed code
    // without its own entry would return the same string.
    EXPECT_NE(text, Orv$ErrorText(12345)) << code << " has only the generic text";
    // Comparing each of the 17 codes with the other 16 catches two codes that share a text.
    for (int32_t other : codes) {
      if (other != code) {
        EXPECT_NE(text, Orv$ErrorText(other)) << code << " vs " << other;
      }
    }
  }
  EXPECT_STREQ(Orv$ErrorText(0), "");
  Orv$clearerror();
  EXPECT_EQ(Orv$ERRORCODE(), 0);
  EXPECT_STREQ(Orv$ERROR(), "");
}

TEST_F(ErrorsTest, ErrorFileTakesTheNameByItsLengthWord) {
  // A length byte of 200 is negative where char is signed, so this name comes out whole only if
  // the byte is read as unsigned.
  std::string counted(1, static_cast<char>(200));
  counted += std::string(200, 'N');
  struct Case {
    const char* ptr;
    // -1 means the name ends at its NUL, -2 means its first byte holds the length, and zero or
    // more is the length itself: 5 with "ITEMS.TPS" gives "ITEMS".
    int32_t len;
    std::string want;
  } cases[] = {
      {"CUSTOMERS", -1, "CUSTOMERS"},
      {"\x05ORDERSxyz", -2, "ORDER"},
      {counted.c_str(), -2, std::string(200, 'N')},
      {"ITEMS.TPS", 5, "ITEMS"},
      {"ABC", 0, ""},
      {nullptr, -1, ""},
  };
  for (const Case& c : cases) {
    FileObject file{};
    file.name = c.ptr;
    file.name_len = c.len;
    Orv$seterror(35);
    Orv$SetErrorFile(&file);
    EXPECT_EQ(Orv$ERRORFILE(), c.want) << c.len;
  }
  // A null file object is accepted and leaves an empty name.
  Orv$SetErrorFile(nullptr);
  EXPECT_STREQ(Orv$ERRORFILE(), "");
}

TEST_F(ErrorsTest, StructureErrorsNameTheObjectAndTheWord) {
  char fcb_name[] = "CUSTOMERS";
  Drv_FCB fcb{};
  fcb.name = fcb_name;

  char field_name[] = "CUS:NAME";
  Drv_FLD field{};
  field.name = field_name;
  EXPECT_EQ(DFSetFielderror(&field, 0, "TYPE", nullptr), ERR_STRUCTURE);
  EXPECT_EQ(Orv$ERRORCODE(), 75);
  std::string m = Orv$FILEERROR();
  EXPECT_NE(m.find("CUS:NAME"), std::string::npos) << m;
  EXPECT_NE(m.find("TYPE"), std::string::npos) << m;

  char key_name[] = "CUS:BYNAME";
  Drv_KCB key{};
  key.name = key_name;
  key.file = &fcb;
  EXPECT_EQ(DFSetKeyerror(&key, 2, nullptr, nullptr), 75);
  m = Orv$FILEERROR();
  EXPECT_NE(m.find("CUS:BYNAME"), std::string::npos) << m;
  // No argument carries the file's name; the message reaches it through key.file.
  EXPECT_NE(m.find("CUSTOMERS"), std::string::npos) << m;

  // The component comes as its 0-based position and shows from 1; the
  // string-size reason (4) is a field's, a component's word stands alone.
  EXPECT_EQ(DFSetComponentError(&key, 1, 0, "SIZE", nullptr), 75);
  EXPECT_STREQ(Orv$FILEERROR(),
               "File \"CUSTOMERS\", key \"CUS:BYNAME\" component 2: does not match (SIZE)");
  EXPECT_EQ(DFSetComponentError(&key, 0, 4, "ARRAY", nullptr), 75);
  EXPECT_STREQ(Orv$FILEERROR(),
               "File \"CUSTOMERS\", key \"CUS:BYNAME\" component 1: not acceptable (ARRAY)");

  char memo_name[] = "CUS:NOTES";
  Drv_MCB memo{};
  memo.name = memo_name;
  EXPECT_EQ(DFSetMemoerror(&memo, 0, "BINARY", nullptr), 75);
  m = Orv$FILEERROR();
  EXPECT_NE(m.find("CUS:NOTES"), std::string::npos) << m;
  EXPECT_NE(m.find("BINARY"), std::string::npos) << m;

  EXPECT_EQ(DFSetFileerror(0, "KEYS", nullptr), 75);
  EXPECT_NE(std::string(Orv$FILEERROR()).find("KEYS"), std::string::npos);

  // Null objects and names are reported, not dereferenced.
  EXPECT_EQ(DFSetFielderror(nullptr, 2, nullptr, nullptr), 75);
  Drv_FLD unnamed{};
  // The name is null here, and the code must still come back as 75.
  EXPECT_EQ(DFSetFielderror(&unnamed, 5, "DIM", "more"), 75);
}

TEST_F(ErrorsTest, ReportingTheStructureCodeKeepsItsMessageOtherCodesDropIt) {
  DFSetFileerror(0, "FIELDS", nullptr);
  std::string m = Orv$FILEERROR();
  // The frame reports the returned code and names the file.
  Orv$seterror(75);
  FileObject file{};
  file.name = "T";
  file.name_len = -1;
  Orv$SetErrorFile(&file);
  // The message survives one Orv$seterror(75) after the structure error, and naming the file does
  // not disturb it.
  EXPECT_EQ(Orv$FILEERROR(), m);
  EXPECT_STREQ(Orv$ERRORFILE(), "T");
  // The next error is another one: the old message does not stick to it.
  Orv$seterror(75);
  EXPECT_STREQ(Orv$FILEERROR(), "");
  DFSetFileerror(0, "FIELDS", nullptr);
  // A different code drops the message at once, even as the first call after the structure error.
  Orv$seterror(33);
  EXPECT_STREQ(Orv$FILEERROR(), "");
}

TEST_F(ErrorsTest, FileErrorMessageAndDetail) {
  Orv$seterror(90);
  Orv$setfileerror("Access Violation", "frame 1\nframe 2\n");
  EXPECT_STREQ(Orv$FILEERROR(), "Access Violation");
  EXPECT_STREQ(Orv$FILEERRORDETAIL(), "frame 1\nframe 2\n");
  Orv$setfileerror(nullptr, nullptr);
  EXPECT_STREQ(Orv$FILEERROR(), "");
  // A detail longer than the state keeps is cut, not overrun.
  std::string big(100000, 'x');
  Orv$setfileerror("m", big.c_str());
  // strlen also shows that the shortened detail is still terminated.
  EXPECT_LT(std::strlen(Orv$FILEERRORDETAIL()), big.size());
}

TEST_F(ErrorsTest, ErrorBlockRestoresTheSavedState) {
  Orv$seterror(40);
  Orv$setfileerror("dup", "detail");
  ErrorBlock block;
  block.Save();
  // Overwriting the live state means that the values checked below can come only from the block.
  Orv$clearerror();
  Orv$seterror(33);
  block.Restore();
  EXPECT_EQ(Orv$ERRORCODE(), 40);
  EXPECT_STREQ(Orv$FILEERROR(), "dup");
  EXPECT_STREQ(Orv$FILEERRORDETAIL(), "detail");
}

TEST_F(ErrorsTest, EachThreadHasItsOwnState) {
  Orv$seterror(35);
  Orv$setfileerror("main's message", "main's detail");
  // Neither -1 nor "unset" is what a fresh thread reports, so the checks fail if the thread stored
  // nothing.
  int32_t seen = -1;
  std::string message = "unset";
  std::thread t([&] {
    seen = Orv$ERRORCODE();
    message = Orv$FILEERROR();
    Orv$seterror(8);
    Orv$setfileerror("thread's message", "");
  });
  t.join();
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(message, "");
  EXPECT_EQ(Orv$ERRORCODE(), 35);
  EXPECT_STREQ(Orv$FILEERROR(), "main's message");
}

// A thread's texts live in a block freed at thread end: a module's
// thread-end hook, which runs while the thread's C++ thread-locals are
// destroyed, still finds them and may record new ones.
struct HookSeen {
  int32_t code = -1;
  std::string message, detail;
};
// Has no lock: the ending thread writes it and the test reads it after join.
HookSeen g_hook_seen;
// Reads what the thread left before recording anything new, then reads its own detail back to show
// that writing still works this late.
void ReadErrorAtThreadEnd() {
  g_hook_seen.code = Orv$ERRORCODE();
  g_hook_seen.message = Orv$FILEERROR();
  Orv$seterror(90);
  Orv$setfileerror("from the hook", "its detail");
  g_hook_seen.detail = Orv$FILEERRORDETAIL();
}

TEST_F(ErrorsTest, ThreadEndHooksStillHaveTheThreadsState) {
  OrvModule module{"ERRHOOK", nullptr, nullptr, nullptr, ReadErrorAtThreadEnd, 8};
  ASSERT_EQ(__sysinit(nullptr, &module, nullptr, 0), 1);
  g_hook_seen = HookSeen();
  std::thread t([&] {
    // An instance is made on first use, and the thread-end hook runs for a thread that has one.
    ASSERT_NE(THR$GetInstance(&module), nullptr);
    Orv$seterror(47);
    Orv$setfileerror("left by the thread", "");
  });
  t.join();
  EXPECT_EQ(g_hook_seen.code, 47);
  EXPECT_EQ(g_hook_seen.message, "left by the thread");
  EXPECT_EQ(g_hook_seen.detail, "its detail");
  // The module is a local known by its address, so it has to be shut down before it goes out of
  // scope.
  EXPECT_EQ(__systerm(nullptr, &module, nullptr, 0), 1);
}

}  // namespace
