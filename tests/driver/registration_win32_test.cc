// OrvMEMX.DLL as a Windows host loads it: LoadLibraryA, the export
// directory, MEM_DrvReg read through GetProcAddress byte for byte, and a
// fault inside an operation of the loaded library.
#include <windows.h>
// windows.h first: the host headers then keep the system's names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "host/errors.h"
#include "host/records.h"
#include "host/strings.h"
#include "tests/support/hand_file.h"

namespace {

using Entry = intptr_t (*)(int32_t, FileObject*, const intptr_t*);

// The library beside this program, loaded once for the whole program.
class Library : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string dir(path, n);
    dir.resize(dir.find_last_of("\\/") + 1);
    module_ = LoadLibraryA((dir + "OrvMEMX.DLL").c_str());
  }

  void SetUp() override { ASSERT_NE(module_, nullptr) << "OrvMEMX.DLL beside the test"; }

  static const uint8_t* Record() {
    return reinterpret_cast<const uint8_t*>(GetProcAddress(module_, "MEM_DrvReg"));
  }
  static Entry Memory() {
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module_, "MEMORY")));
  }
  // The address range of the loaded image.
  static bool InImage(uintptr_t p) {
    auto base = reinterpret_cast<uintptr_t>(module_);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module_);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    return p >= base && p < base + nt->OptionalHeader.SizeOfImage;
  }

  static HMODULE module_;
};

HMODULE Library::module_ = nullptr;

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

TEST_F(Library, ExportsExactlyTheEntryAndTheRecordUndecorated) {
  auto base = reinterpret_cast<const uint8_t*>(module_);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(dir.VirtualAddress, 0u);
  auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  EXPECT_STREQ(reinterpret_cast<const char*>(base + exports->Name), "OrvMEMX.DLL");
  EXPECT_EQ(exports->NumberOfFunctions, 2u);
  auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  std::set<std::string> got;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    got.insert(reinterpret_cast<const char*>(base + names[i]));
  }
  EXPECT_EQ(got, (std::set<std::string>{"MEMORY", "MEM_DrvReg"}));
  EXPECT_NE(Memory(), nullptr);
  EXPECT_NE(Record(), nullptr);
}

TEST_F(Library, RecordIsTheDocumentedBytes) {
  const uint8_t* r = Record();
  ASSERT_NE(r, nullptr);
  // The 192 bytes with the three addresses taken from the record itself,
  // which are checked on their own below.
  uint8_t want[192] = {};
  auto text = [&](size_t at, const char* s) { std::memcpy(want + at, s, std::strlen(s)); };
  text(0, "MEMORY");
  text(21, "OrvMEMX.DLL");
  std::memcpy(want + 34, r + 34, 41);  // the maker's notice: any text
  text(75, "In-Memory");
  std::memcpy(want + 106, r + 106, 4);
  const uint8_t caps[32] = {0xb5, 0xef, 0x3d, 0x08, 0x00, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff,
                            0xff, 0xff, 0xff, 0x7f, 0xfe, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff,
                            0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
  std::memcpy(want + 110, caps, 32);
  const uint32_t sizes[4] = {50, 57, 32, 229};
  std::memcpy(want + 142, sizes, 16);
  std::memcpy(want + 170, r + 170, 4);
  text(174, "OrvMEMS.DLL");
  std::memcpy(want + 187, r + 187, 4);
  for (size_t i = 0; i < 192; ++i) EXPECT_EQ(r[i], want[i]) << "byte " << i;

  // The notice: text of at most 40 characters, zero-padded.
  size_t notice = strnlen(reinterpret_cast<const char*>(r + 34), 41);
  EXPECT_LE(notice, 40u);
  for (size_t i = 34 + notice; i < 75; ++i) EXPECT_EQ(r[i], 0) << "byte " << i;
  // The entry is the exported MEMORY; the factory is code of the library.
  EXPECT_EQ(U32(r + 106), reinterpret_cast<uintptr_t>(Memory()));
  EXPECT_TRUE(InImage(U32(r + 187)));
  // The code lists, in the library, each behind its count.
  ASSERT_TRUE(InImage(U32(r + 170)));
  const uint8_t* lists = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(U32(r + 170)));
  const uint8_t ops[] = {1,  4,  5,  3,  6,  7,  9,  10, 11, 12, 57, 13, 15, 16, 17,
                         72, 86, 23, 24, 65, 68, 25, 27, 28, 61, 62, 31, 30, 54, 32,
                         33, 66, 67, 37, 38, 63, 64, 41, 42, 43, 44, 47, 45, 46, 69,
                         96, 97, 70, 71, 85, 48, 49, 75, 76, 77, 78, 79, 98, 99, 102};
  const uint8_t types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 18, 19, 20, 21, 27, 22, 24};
  ASSERT_EQ(lists[0], 60);
  EXPECT_EQ(std::memcmp(lists + 1, ops, 60), 0);
  ASSERT_EQ(lists[61], 20);
  EXPECT_EQ(std::memcmp(lists + 62, types, 20), 0);
  EXPECT_EQ(lists[82], 0);
  EXPECT_EQ(lists[83], 0);
}

// A file attached by the loaded library (not by the driver objects linked
// into this program), let go of by the library too.
class LibraryFile {
 public:
  explicit LibraryFile(Entry memory) : memory_(memory) {
    h_.desc().AddSimple(TYPE_LONG, "ID", nullptr);
    h_.desc().AddField(TYPE_STRING, 10, "NAME", 0, nullptr, 0);
    h_.Key("K", 0, {1}).Finish();
  }
  ~LibraryFile() {
    if (h_.fcb() != nullptr) Call(104);
    h_.obj()->fcb = nullptr;
  }
  intptr_t Call(int32_t op, intptr_t first_item = 0) {
    std::vector<intptr_t> items(8, 0);
    items[0] = first_item;
    return memory_(op, h_.obj(), items.data());
  }
  HandFile& hand() { return h_; }

 private:
  Entry memory_;
  HandFile h_;
};

constexpr intptr_t kShared = OPEN_READ_WRITE | OPEN_DENY_NONE;

TEST_F(Library, FaultInsideAnOperationGives90AndHoldsNoLock) {
  // RECORDS reads the table under the content lock: a bad table pointer
  // faults inside the library while it holds that critical section.
  LibraryFile f(Memory());
  ASSERT_EQ(f.Call(10), 0);  // CREATE
  ASSERT_EQ(f.Call(25, kShared), 0);  // OPEN
  void* table = f.hand().fcb()->table;
  f.hand().fcb()->table = reinterpret_cast<void*>(16);
  f.Call(32);
  f.hand().fcb()->table = table;
  EXPECT_EQ(Orv$ERRORCODE(), 90);
  EXPECT_STREQ(Orv$FILEERROR(), "Access Violation");
  // The call stack names the library's own frames.
  EXPECT_NE(std::string(Orv$FILEERRORDETAIL()).find("OrvMEMX.DLL+0x"), std::string::npos)
      << Orv$FILEERRORDETAIL();
  // The content lock is free: another thread opens the same table and
  // counts its rows.
  auto counted = std::async(std::launch::async, [] {
    LibraryFile o(Memory());
    return o.Call(25, kShared) == 0 && o.Call(32) == 0 && Orv$ERRORCODE() == 0;
  });
  ASSERT_EQ(counted.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(counted.get());

  // A key position checks its key against the file's keys before the
  // content lock: a bad key array faults there, and the string that the
  // operation owes is still pushed (empty).
  Drv_KCB* kcbs = f.hand().fcb()->keys;
  f.hand().fcb()->keys = reinterpret_cast<Drv_KCB*>(16);
  int32_t depth = Orv$StackDepth();
  f.Call(62, reinterpret_cast<intptr_t>(f.hand().key(0)));
  f.hand().fcb()->keys = kcbs;
  EXPECT_EQ(Orv$ERRORCODE(), 90);
  ASSERT_EQ(Orv$StackDepth(), depth + 1);
  OrvTemp t;
  Orv$PopTemp(&t);
  EXPECT_EQ(t.len, 0);
  Orv$freestr(&t);

  // Keys read under AttachLock: a fault there leaves it free for another
  // thread, whose file attaches.
  LibraryFile g(Memory());
  FileKey** keys = g.hand().obj()->keys;
  g.hand().obj()->keys = reinterpret_cast<FileKey**>(16);
  g.Call(92);
  EXPECT_EQ(Orv$ERRORCODE(), 90);
  g.hand().obj()->keys = keys;
  auto other = std::async(std::launch::async, [] {
    LibraryFile o(Memory());
    return o.Call(92) == 0 && Orv$ERRORCODE() == 0;
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(other.get());
  // And the first file works on.
  EXPECT_EQ(f.Call(92), 0);
  EXPECT_EQ(Orv$ERRORCODE(), 0);
}

}  // namespace
