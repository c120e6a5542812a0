// The content registry through the file-level operations that OPEN,
// CREATE, CLOSE, COPY, RENAME, REMOVE and the final release run, on
// hand-built open files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/errors.h"
#include "registry/content_ops.h"
#include "registry/mem_content.h"
#include "registry/mem_content_registry.h"
#include "store/mem_index.h"
#include "store/mem_table.h"
#include "tests/registry/file_fixture.h"
#include "tests/support/test_file.h"

namespace {

// Open modes: an access or'd with what the opener denies to others.
using memtest::kReadShared;
using memtest::kReadWriteExclusive;
using memtest::kReadWriteShared;
using orv::kDenyAll;
using orv::kDenyNone;
using orv::kDenyRead;
using orv::kDenyWrite;
using orv::kOpenNoAccess;
using orv::kOpenReadOnly;
using orv::kOpenReadWrite;
using orv::kOpenWriteOnly;

IMemTable* TableOf(TestFile& f) {
  return static_cast<IMemTable*>(f.fcb()->table);
}

// Adds the record (id, name) as a new row with an entry in every key that
// has an index, under the content lock, as a record write would.
int32_t AddRow(TestFile& f, int32_t id, const char* name) {
  f.SetRecord(id, name);
  Drv_FCB* fcb = f.fcb();
  MemContent* c = mem_content_of(fcb);
  if (c == nullptr) return -1;
  c->Enter();
  auto* row = static_cast<IMemRowBuffer*>(fcb->working_row);
  row->LoadFromRecord(fcb);
  int32_t err = TableOf(f)->Add(row);
  for (uint32_t i = 0; err == 0 && i < fcb->nkeys; ++i) {
    Drv_KCB* kcb = &fcb->keys[i];
    auto* index = static_cast<IMemIndex*>(kcb->index);
    if (index == nullptr || kcb->working_value == nullptr) continue;
    auto* kv = static_cast<IMemKeyValue*>(kcb->working_value);
    kv->BuildFromRecord(kcb, row->Number());
    err = index->Add(kv);
  }
  c->Leave();
  return err;
}

int32_t Rows(TestFile& f) {
  MemContent* c = mem_content_of(f.fcb());
  if (c == nullptr) return -1;
  c->Enter();
  int32_t n = TableOf(f)->Records();
  c->Leave();
  return n;
}

// Every registry test starts and ends with an empty process registry.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { MemContentRegistry::Process()->ReleaseAll(); }
  void TearDown() override {
    EXPECT_TRUE(MemContentRegistry::Process()->Verify());
    files_.clear();
    MemContentRegistry::Process()->ReleaseAll();
  }

  TestFile& File(const FileSpec& spec = FileSpec()) {
    files_.push_back(std::make_unique<TestFile>(spec));
    return *files_.back();
  }
  TestFile& Named(const char* name) {
    FileSpec spec;
    spec.name = name;
    return File(spec);
  }
  // A content named ORDERS holding rows 1..n, made and closed by a file
  // of its own.
  void MakeOrders(int n) {
    TestFile& maker = File();
    ASSERT_EQ(CreateContent(maker.fcb()), 0);
    ASSERT_EQ(OpenContent(maker.fcb(), kReadWriteShared), 0);
    for (int i = 1; i <= n; ++i) ASSERT_EQ(AddRow(maker, i, "ROW"), 0);
    ASSERT_EQ(CloseContent(maker.fcb()), 0);
  }

  std::vector<std::unique_ptr<TestFile>> files_;
};

TEST_F(RegistryTest, OpenBeforeCreateFindsNothing) {
  TestFile& f = File();
  EXPECT_EQ(OpenContent(f.fcb(), kReadWriteShared), 2);
  EXPECT_EQ(f.fcb()->content, nullptr);
  EXPECT_EQ(f.fcb()->table, nullptr);
  EXPECT_EQ(MemContentRegistry::Process()->Count(), 0);
}

TEST_F(RegistryTest, NamesThatDifferInLetterCaseShareOneContent) {
  MakeOrders(0);
  TestFile& a = Named("Orders");
  TestFile& b = Named("oRDERS");
  ASSERT_EQ(OpenContent(a.fcb(), kReadWriteShared), 0);
  ASSERT_EQ(OpenContent(b.fcb(), kReadWriteShared), 0);
  EXPECT_EQ(a.fcb()->content, b.fcb()->content);
  ASSERT_EQ(AddRow(a, 7, "SEVEN"), 0);
  EXPECT_EQ(Rows(b), 1);
  EXPECT_EQ(MemContentRegistry::Process()->Count(), 1);
}

// Rows of the content called name as a fresh opener sees them; -1 when no
// content has that name.
int32_t RowsOf(const char* name) {
  FileSpec spec;
  spec.name = name;
  TestFile f(spec);
  if (OpenContent(f.fcb(), kReadShared) != 0) return -1;
  return Rows(f);
}

// The name a content is found by. A file whose name is null or empty works
// on its second name; with neither (an empty one counting as none) every
// operation answers 45 and no content called "" is ever made. Each case
// starts from a registry holding ORDERS with one row.
TEST_F(RegistryTest, AnEmptyNameIsNoNameAndTheSecondNameStandsIn) {
  struct Outcome {
    int32_t code;                 // -1: not looked at (the final release's)
    int32_t orders_rows, x_rows;  // -1: not registered
  };
  const struct {
    const char* what;
    int32_t (*run)(Drv_FCB*);
    Outcome by_second_name, nameless;
  } ops[] = {
      {"CREATE", CreateContent, {0, 0, -1}, {45, 1, -1}},  // empties ORDERS
      {"OPEN",
       [](Drv_FCB* f) { return OpenContent(f, kReadWriteShared); },
       {0, 1, -1},
       {45, 1, -1}},
      {"COPY to X", [](Drv_FCB* f) { return CopyContent(f, "X"); }, {0, 1, 1}, {45, 1, -1}},
      {"RENAME to X", [](Drv_FCB* f) { return RenameContent(f, "X"); }, {0, -1, 1}, {45, 1, -1}},
      {"REMOVE", RemoveContent, {0, -1, -1}, {45, 1, -1}},
      {"final release", DropUnusedContent, {-1, -1, -1}, {-1, 1, -1}},
  };
  const struct {
    const char* name;
    const char* second_name;
  } names[] = {
      {nullptr, nullptr}, {"", nullptr},       {nullptr, ""},
      {"", ""},           {nullptr, "orders"}, {"", "orders"},
  };
  auto shown = [](const char* s) { return s ? "\"" + std::string(s) + "\"" : std::string("null"); };
  for (const auto& op : ops) {
    for (const auto& n : names) {
      SCOPED_TRACE(std::string(op.what) + ", name " + shown(n.name) + ", second name " +
                   shown(n.second_name));
      MemContentRegistry::Process()->ReleaseAll();
      MakeOrders(1);
      TestFile& f = File();
      f.SetNames(n.name, n.second_name);
      const bool second = n.second_name != nullptr && n.second_name[0] != '\0';
      const Outcome want = second ? op.by_second_name : op.nameless;
      Drv_FCB* fcb = f.fcb();
      const int32_t code = op.run(fcb);
      if (want.code >= 0) {
        EXPECT_EQ(code, want.code);
      }
      if (fcb->content != nullptr) {  // OPEN
        EXPECT_STREQ(mem_content_of(fcb)->name(), "ORDERS");
      }
      CloseContent(fcb);
      EXPECT_EQ(RowsOf("ORDERS"), want.orders_rows);
      EXPECT_EQ(RowsOf("X"), want.x_rows);
      // Nothing else, in particular no content called "".
      EXPECT_EQ(MemContentRegistry::Process()->Count(),
                (want.orders_rows >= 0) + (want.x_rows >= 0));
      if (second) {
        EXPECT_STREQ(fcb->name, "orders");
        EXPECT_NE(fcb->name, fcb->second_name);  // a copy of its own
      }
    }
  }
}

// The share check, case by case: holders' modes, then an opener's mode.
TEST(ShareCountsTest, Matrix) {
  struct Case {
    std::vector<uint32_t> held;
    uint32_t mode;
    bool refused;
  } cases[] = {
      // Read and write, denying nothing.
      {{kReadWriteShared, kReadWriteShared}, kReadWriteShared, false},
      // Denies both while others read and write.
      {{kReadWriteShared, kReadWriteShared}, kReadWriteExclusive, true},
      // Write access against a write denial, read-write access against it;
      // reading is not denied, nor is a reader that denies nothing.
      {{kOpenReadOnly | kDenyWrite}, kOpenWriteOnly | kDenyWrite, true},
      {{kOpenReadOnly | kDenyWrite}, kOpenReadWrite | kDenyWrite, true},
      {{kOpenReadOnly | kDenyWrite}, kOpenReadOnly | kDenyWrite, false},
      {{kOpenReadOnly | kDenyWrite}, kReadShared, false},
      // Reading denied; writing is not.
      {{kOpenReadOnly | kDenyRead}, kReadShared, true},
      {{kOpenReadOnly | kDenyRead}, kOpenWriteOnly | kDenyNone, false},
      // Denies reading to a reader, not to a writer only; denies writing to
      // a writer.
      {{kReadShared}, kOpenReadOnly | kDenyRead, true},
      {{kOpenWriteOnly | kDenyNone}, kOpenReadOnly | kDenyRead, false},
      {{kOpenWriteOnly | kDenyNone}, kOpenReadOnly | kDenyWrite, true},
      // No access never conflicts and is neither reader nor writer.
      {{kReadWriteExclusive}, kOpenNoAccess | kDenyNone, false},
      {{kOpenNoAccess | kDenyNone}, kReadWriteExclusive, false},
      // Denying both denies reading and writing, but not to no access; it
      // is denied to a writer and to a reader.
      {{kOpenNoAccess | kDenyAll}, kReadShared, true},
      {{kOpenNoAccess | kDenyAll}, kOpenWriteOnly | kDenyNone, true},
      {{kOpenNoAccess | kDenyAll}, kOpenNoAccess | kDenyNone, false},
      {{kOpenWriteOnly | kDenyNone}, kOpenNoAccess | kDenyAll, true},
      {{kReadShared}, kOpenNoAccess | kDenyAll, true},
      {{}, kReadWriteExclusive, false},
  };
  for (const Case& c : cases) {
    MemShareCounts counts;
    for (uint32_t m : c.held) counts.Count(m, +1);
    EXPECT_EQ(counts.Conflicts(c.mode), c.refused) << std::hex << "mode " << c.mode;
    for (uint32_t m : c.held) counts.Count(m, -1);
    EXPECT_TRUE(counts.Empty());
  }
}

// Which of the four counts a holder's mode adds to.
TEST(ShareCountsTest, EachModeCountsWhereItDeniesAndAccesses) {
  struct Case {
    uint32_t mode;
    int32_t deny_read, deny_write, readers, writers;
  } cases[] = {
      {kOpenReadOnly | kDenyAll, 1, 1, 1, 0},
      {kOpenNoAccess | kDenyAll, 1, 1, 0, 0},
      {kReadWriteExclusive, 1, 1, 1, 1},
      {kOpenReadOnly | kDenyRead, 1, 0, 1, 0},
      {kOpenWriteOnly | kDenyWrite, 0, 1, 0, 1},
      {kReadShared, 0, 0, 1, 0},
      {kOpenNoAccess | kDenyNone, 0, 0, 0, 0},
      {kOpenReadWrite | kDenyAll | kDenyNone, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    MemShareCounts counts;
    counts.Count(c.mode, +1);
    counts.Count(c.mode, +1);
    EXPECT_EQ(counts.deny_read, 2 * c.deny_read) << std::hex << c.mode;
    EXPECT_EQ(counts.deny_write, 2 * c.deny_write) << std::hex << c.mode;
    EXPECT_EQ(counts.readers, 2 * c.readers) << std::hex << c.mode;
    EXPECT_EQ(counts.writers, 2 * c.writers) << std::hex << c.mode;
    counts.Count(c.mode, -1);
    counts.Count(c.mode, -1);
    EXPECT_TRUE(counts.Empty()) << std::hex << c.mode;
  }
}

// Holders that deny both keep every reader and writer out until the last
// of them closes; openers with access 3 get in all along.
TEST_F(RegistryTest, DenyBothHoldersAreCountedUntilTheLastCloses) {
  MakeOrders(0);
  TestFile& a = File();
  TestFile& b = File();
  TestFile& other = File();
  ASSERT_EQ(OpenContent(a.fcb(), kOpenNoAccess | kDenyAll), 0);
  ASSERT_EQ(OpenContent(b.fcb(), kOpenNoAccess | kDenyAll), 0);
  MemShareCounts counts = mem_content_of(a.fcb())->Shares();
  EXPECT_EQ(counts.deny_read, 2);
  EXPECT_EQ(counts.deny_write, 2);
  EXPECT_EQ(counts.readers + counts.writers, 0);
  for (uint32_t mode : {kReadShared, kOpenWriteOnly | kDenyNone, kReadWriteShared})
    EXPECT_EQ(OpenContent(other.fcb(), mode), 5) << mode;
  CloseContent(a.fcb());
  for (uint32_t mode : {kReadShared, kOpenWriteOnly | kDenyNone})
    EXPECT_EQ(OpenContent(other.fcb(), mode), 5) << mode;
  ASSERT_EQ(OpenContent(other.fcb(), kOpenNoAccess | kDenyNone), 0);
  CloseContent(other.fcb());
  CloseContent(b.fcb());
  EXPECT_EQ(OpenContent(other.fcb(), kReadWriteShared), 0);
}

TEST_F(RegistryTest, ShareModesDecideWhoMayOpen) {
  MakeOrders(0);
  TestFile& a = File();
  TestFile& b = File();
  TestFile& c = File();
  ASSERT_EQ(OpenContent(a.fcb(), kReadWriteShared), 0);
  ASSERT_EQ(OpenContent(b.fcb(), kReadWriteShared), 0);
  EXPECT_EQ(OpenContent(c.fcb(), kReadWriteExclusive), 5);
  EXPECT_EQ(c.fcb()->content, nullptr);
  CloseContent(a.fcb());
  EXPECT_EQ(OpenContent(c.fcb(), kReadWriteExclusive), 5);
  CloseContent(b.fcb());
  EXPECT_EQ(OpenContent(c.fcb(), kReadWriteExclusive), 0);
  CloseContent(c.fcb());

  ASSERT_EQ(OpenContent(a.fcb(), kOpenReadOnly | kDenyWrite), 0);
  EXPECT_EQ(OpenContent(b.fcb(), kOpenWriteOnly | kDenyWrite), 5);
  EXPECT_EQ(OpenContent(b.fcb(), kOpenReadWrite | kDenyWrite), 5);
  EXPECT_EQ(OpenContent(b.fcb(), kReadShared), 0);
}

TEST_F(RegistryTest, RefusedOpenOfAnOpenFileLeavesTheCountsTrue) {
  MakeOrders(0);
  TestFile& a = File();
  TestFile& b = File();
  ASSERT_EQ(OpenContent(a.fcb(), kReadWriteShared), 0);
  // A second OPEN of a bound file is refused and binds nothing twice.
  EXPECT_EQ(OpenContent(a.fcb(), kReadWriteExclusive), 52);
  EXPECT_EQ(CreateContent(a.fcb()), 52);
  // An OPEN refused by the shares leaves the file's counted mode alone.
  ASSERT_EQ(OpenContent(b.fcb(), kReadShared), 0);
  TestFile& c = File();
  EXPECT_EQ(OpenContent(c.fcb(), kReadWriteExclusive), 5);
  CloseContent(c.fcb());  // never bound: uncounts nothing
  CloseContent(b.fcb());
  CloseContent(a.fcb());
  MemContent* content = nullptr;
  ASSERT_EQ(OpenContent(c.fcb(), kOpenNoAccess | kDenyNone), 0);
  content = mem_content_of(c.fcb());
  EXPECT_EQ(content->BoundFiles(), 1);
  CloseContent(c.fcb());
  // Every count is back at 0: the exclusive modes open again at once.
  ASSERT_EQ(OpenContent(a.fcb(), kReadWriteExclusive), 0);
  EXPECT_TRUE(mem_content_of(a.fcb())->Shares().deny_read == 1);
  EXPECT_EQ(OpenContent(b.fcb(), kReadShared), 5);
}

TEST_F(RegistryTest, ManyHoldersAreCounted) {
  MakeOrders(0);
  std::vector<TestFile*> readers;
  for (int i = 0; i < 200; ++i) {
    readers.push_back(&File());
    ASSERT_EQ(OpenContent(readers.back()->fcb(), kReadShared), 0) << i;
  }
  TestFile& x = File();
  EXPECT_EQ(OpenContent(x.fcb(), kOpenReadOnly | kDenyRead), 5);  // denies reading to 200 readers
  MemContent* c = mem_content_of(readers[0]->fcb());
  EXPECT_EQ(c->Shares().readers, 200);
  for (TestFile* r : readers) CloseContent(r->fcb());
  EXPECT_EQ(OpenContent(x.fcb(), kOpenReadOnly | kDenyRead), 0);
}

TEST_F(RegistryTest, CreateWhileHeldIsRefusedAndKeepsTheRows) {
  MakeOrders(3);
  TestFile& holder = File();
  TestFile& creator = File();
  // Any holder refuses CREATE, also one whose mode neither accesses nor
  // denies anything, so that CREATE's own share check would let it pass.
  for (uint32_t mode :
       {kReadShared, kOpenNoAccess | kDenyNone, kOpenNoAccess, kOpenNoAccess | kDenyAll}) {
    ASSERT_EQ(OpenContent(holder.fcb(), mode), 0) << std::hex << mode;
    EXPECT_EQ(CreateContent(creator.fcb()), 5) << std::hex << mode;
    EXPECT_EQ(creator.fcb()->content, nullptr);
    EXPECT_EQ(Rows(holder), 3) << std::hex << mode;
    EXPECT_EQ(static_cast<IMemIndex*>(holder.key(0)->index)->Records(), 3);
    CloseContent(holder.fcb());
  }
  // Unheld: CREATE empties the rows and keys and keeps the content listed.
  EXPECT_EQ(CreateContent(creator.fcb()), 0);
  EXPECT_EQ(creator.fcb()->content, nullptr);
  ASSERT_EQ(OpenContent(holder.fcb(), kReadWriteShared), 0);
  EXPECT_EQ(Rows(holder), 0);
  EXPECT_EQ(static_cast<IMemIndex*>(holder.key(0)->index)->Records(), 0);
  EXPECT_EQ(AddRow(holder, 1, "NEW"), 0);
  EXPECT_EQ(Rows(holder), 1);
}

TEST_F(RegistryTest, CreateOfAnotherLayoutFailsUntilRemoved) {
  MakeOrders(2);
  FileSpec wider;
  wider.name_size = 30;
  TestFile& w = File(wider);
  EXPECT_EQ(CreateContent(w.fcb()), ERR_STRUCTURE);
  EXPECT_EQ(OpenContent(w.fcb(), kReadWriteShared), ERR_STRUCTURE);
  EXPECT_EQ(w.fcb()->content, nullptr);
  ASSERT_EQ(RemoveContent(w.fcb()), 0);
  EXPECT_EQ(RemoveContent(w.fcb()), 2);
  ASSERT_EQ(CreateContent(w.fcb()), 0);
  ASSERT_EQ(OpenContent(w.fcb(), kReadWriteShared), 0);
  EXPECT_EQ(Rows(w), 0);
  TestFile& old = File();
  EXPECT_EQ(OpenContent(old.fcb(), kReadWriteShared), ERR_STRUCTURE);
}

TEST_F(RegistryTest, RemoveWhileHeldIsRefused) {
  MakeOrders(1);
  TestFile& a = File();
  ASSERT_EQ(OpenContent(a.fcb(), kReadShared), 0);
  TestFile& b = File();
  EXPECT_EQ(RemoveContent(b.fcb()), 5);
  EXPECT_EQ(Rows(a), 1);
}

TEST_F(RegistryTest, CloseKeepsTheRowsAndReleasesTheFilesObjects) {
  MakeOrders(0);
  TestFile& a = File();
  ASSERT_EQ(OpenContent(a.fcb(), kReadWriteShared), 0);
  ASSERT_EQ(AddRow(a, 1, "A"), 0);
  ASSERT_EQ(AddRow(a, 2, "B"), 0);
  EXPECT_EQ(CloseContent(a.fcb()), 0);
  EXPECT_EQ(a.fcb()->table, nullptr);
  EXPECT_EQ(a.fcb()->working_row, nullptr);
  EXPECT_EQ(a.key(0)->index, nullptr);
  EXPECT_EQ(a.key(0)->cursor_value, nullptr);
  EXPECT_EQ(CloseContent(a.fcb()), 0);  // a second close does nothing
  ASSERT_EQ(OpenContent(a.fcb(), kReadWriteShared), 0);
  EXPECT_EQ(Rows(a), 2);
}

TEST_F(RegistryTest, OpenStartsACleanCursor) {
  MakeOrders(2);
  TestFile& a = File();
  Drv_FCB* fcb = a.fcb();
  ASSERT_EQ(OpenContent(fcb, kReadWriteShared), 0);
  CloseContent(fcb);
  fcb->current_row = 2;
  fcb->start_position = 9;
  fcb->current_key = a.key(0);
  fcb->pending_skip = 3;
  fcb->omit_memos = 1;
  fcb->restored_pos = static_cast<char*>(malloc(4));
  fcb->restored_pos_len = 4;
  fcb->null_flags[1] = 1;
  a.key(0)->sequence = 5;
  ASSERT_EQ(OpenContent(fcb, kReadWriteShared), 0);
  EXPECT_EQ(fcb->current_row, 0);
  EXPECT_EQ(fcb->start_position, 0);
  EXPECT_EQ(fcb->current_key, nullptr);
  EXPECT_EQ(fcb->pending_skip, 0);
  EXPECT_EQ(fcb->omit_memos, 0);
  EXPECT_EQ(fcb->restored_pos, nullptr);
  EXPECT_EQ(fcb->restored_pos_len, 0u);
  EXPECT_EQ(fcb->null_flags[1], 0);
  EXPECT_EQ(fcb->open_mode, static_cast<uint32_t>(kReadWriteShared));
  EXPECT_EQ(a.key(0)->sequence, 0u);
  for (void* v : {a.key(0)->working_value, a.key(0)->old_value, a.key(0)->cursor_value,
                  a.key(0)->cursor_value2}) {
    ASSERT_NE(v, nullptr);
    auto* kv = static_cast<IMemKeyValue*>(v);
    EXPECT_EQ(kv->Number(), 0);
    EXPECT_EQ(kv->RowId(), 0);
  }
}

TEST_F(RegistryTest, RenameChecksNamesAndHolders) {
  MakeOrders(1);
  TestFile& a = File();
  EXPECT_EQ(RenameContent(a.fcb(), "orders"), 5);  // its own name, other case
  ASSERT_EQ(OpenContent(a.fcb(), kReadShared), 0);
  EXPECT_EQ(RenameContent(a.fcb(), "SALES"), 5);  // held
  CloseContent(a.fcb());
  EXPECT_EQ(RenameContent(a.fcb(), ""), 45);
  ASSERT_EQ(RenameContent(a.fcb(), "SALES"), 0);
  EXPECT_EQ(OpenContent(a.fcb(), kReadShared), 2);
  TestFile& s = Named("sales");
  ASSERT_EQ(OpenContent(s.fcb(), kReadShared), 0);
  EXPECT_EQ(Rows(s), 1);
  TestFile& other = Named("ABSENT");
  EXPECT_EQ(RenameContent(other.fcb(), "X"), 2);
}

TEST_F(RegistryTest, CopyMakesAnIndependentContent) {
  MakeOrders(3);
  TestFile& src = File();
  ASSERT_EQ(OpenContent(src.fcb(), kReadWriteShared), 0);  // COPY does not mind holders
  EXPECT_EQ(CopyContent(src.fcb(), "ORDERS2"), 0);
  EXPECT_EQ(CopyContent(src.fcb(), "orders2"), 5);
  EXPECT_EQ(CopyContent(src.fcb(), ""), 45);
  // The copy counts no share modes: it opens exclusively at once.
  TestFile& copy = Named("ORDERS2");
  ASSERT_EQ(OpenContent(copy.fcb(), kReadWriteExclusive), 0);
  EXPECT_EQ(Rows(copy), 3);
  EXPECT_EQ(static_cast<IMemIndex*>(copy.key(0)->index)->Records(), 3);
  ASSERT_EQ(AddRow(copy, 4, "MORE"), 0);
  // A new row of the copy gets an id of its own.
  EXPECT_EQ(static_cast<IMemRowBuffer*>(copy.fcb()->working_row)->Number(), 4);
  EXPECT_EQ(Rows(copy), 4);
  EXPECT_EQ(Rows(src), 3);
  ASSERT_EQ(AddRow(src, 9, "SRC"), 0);
  EXPECT_EQ(Rows(copy), 4);
}

TEST_F(RegistryTest, CopyChecksTheCallersLayoutAndTheSource) {
  MakeOrders(1);
  TestFile& absent = Named("NOTHING");
  EXPECT_EQ(CopyContent(absent.fcb(), "X"), 2);
  FileSpec wider;
  wider.name_size = 30;
  TestFile& w = File(wider);
  EXPECT_EQ(CopyContent(w.fcb(), "WIDE"), ERR_STRUCTURE);
  TestFile& wide = Named("WIDE");
  EXPECT_EQ(OpenContent(wide.fcb(), kReadShared), 2);  // nothing was listed
}

TEST_F(RegistryTest, CopyRefusesWhileHoldingAnotherContentsLock) {
  MakeOrders(1);
  TestFile& other = Named("OTHER");
  ASSERT_EQ(CreateContent(other.fcb()), 0);
  ASSERT_EQ(OpenContent(other.fcb(), kReadWriteShared), 0);
  // The file is bound to OTHER (whose lock its operation holds) but names
  // ORDERS now: the copy would need a second content lock.
  other.Rename("ORDERS");
  EXPECT_EQ(CopyContent(other.fcb(), "COPY"), 5);
}

TEST_F(RegistryTest, CopyWhileAnotherThreadWritesTheSource) {
  MakeOrders(0);
  TestFile& writer = File();
  ASSERT_EQ(OpenContent(writer.fcb(), kReadWriteShared), 0);
  std::atomic<bool> stop{false};
  std::thread t([&] {
    for (int id = 1; !stop.load() && id < 100000; ++id) ASSERT_EQ(AddRow(writer, id, "W"), 0);
  });
  TestFile& caller = File();
  for (int i = 0; i < 20; ++i) {
    std::string name = "SNAP" + std::to_string(i);
    ASSERT_EQ(CopyContent(caller.fcb(), name.c_str()), 0);
    TestFile& snap = Named(name.c_str());
    ASSERT_EQ(OpenContent(snap.fcb(), kReadWriteExclusive), 0);
    // Table and key were copied as of one moment.
    auto* table = static_cast<MemTable*>(TableOf(snap));
    auto* index = static_cast<IMemIndex*>(snap.key(0)->index);
    EXPECT_EQ(index->Records(), table->Records());
    EXPECT_TRUE(table->Verify());
    CloseContent(snap.fcb());
  }
  stop = true;
  t.join();
}

TEST_F(RegistryTest, ConcurrentOpensAndClosesKeepTheCountsTrue) {
  MakeOrders(1);
  constexpr int kThreads = 6;
  const uint32_t modes[] = {kReadShared,
                            kReadWriteShared,
                            kOpenReadOnly | kDenyWrite,
                            kReadWriteExclusive,
                            kOpenNoAccess | kDenyNone,
                            kOpenReadOnly | kDenyRead,
                            kOpenWriteOnly | kDenyNone};
  std::vector<std::thread> threads;
  std::atomic<int> opened{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TestFile f;
      FileSpec other;
      other.name = "SCRATCH" + std::to_string(t);
      TestFile scratch(other);
      for (int i = 0; i < 300; ++i) {
        uint32_t mode = modes[(t + i) % 7];
        int32_t r = OpenContent(f.fcb(), mode);
        EXPECT_TRUE(r == 0 || r == 5) << r;
        if (r == 0) {
          opened++;
          EXPECT_EQ(Rows(f), 1);
          CloseContent(f.fcb());
        }
        // Registry work on other names runs alongside.
        EXPECT_EQ(CreateContent(scratch.fcb()), 0);
        EXPECT_EQ(RemoveContent(scratch.fcb()), 0);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_GT(opened.load(), 0);
  EXPECT_TRUE(MemContentRegistry::Process()->Verify());
  // Nothing stayed counted.
  TestFile& last = File();
  ASSERT_EQ(OpenContent(last.fcb(), kReadWriteExclusive), 0);
  EXPECT_EQ(mem_content_of(last.fcb())->BoundFiles(), 1);
}

TEST_F(RegistryTest, OpenDoesNotWaitForAContentLock) {
  MakeOrders(1);
  TestFile& a = File();
  ASSERT_EQ(OpenContent(a.fcb(), kReadWriteShared), 0);
  MemContent* c = mem_content_of(a.fcb());
  c->Enter();  // as the dispatcher holds it around a long operation
  TestFile& b = File();
  TestFile& d = Named("ELSEWHERE");
  auto opened = std::async(std::launch::async, [&] {
    int32_t r = OpenContent(b.fcb(), kReadWriteShared);
    // Registry work on other names goes on too.
    int32_t r2 = CreateContent(d.fcb());
    return r * 100 + r2;
  });
  ASSERT_EQ(opened.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(opened.get(), 0);
  c->Leave();
  EXPECT_EQ(b.fcb()->content, c);
}

// The content lock answers "held by this thread" at any depth of re-entry,
// and never for a thread that does not hold it.
TEST_F(RegistryTest, ContentLockKnowsWhichThreadHoldsIt) {
  MakeOrders(1);
  TestFile& a = File();
  ASSERT_EQ(OpenContent(a.fcb(), 0x42), 0);
  MemContent* c = mem_content_of(a.fcb());
  auto elsewhere = [c] {
    return std::async(std::launch::async, [c] { return c->HeldByThisThread(); }).get();
  };
  EXPECT_FALSE(c->HeldByThisThread());
  c->Enter();
  c->Enter();  // a nested entry call
  EXPECT_TRUE(c->HeldByThisThread());
  EXPECT_FALSE(elsewhere());
  c->Leave();
  EXPECT_TRUE(c->HeldByThisThread());
  c->Leave();
  EXPECT_FALSE(c->HeldByThisThread());
  // Another thread's hold is its own.
  std::promise<void> entered, done;
  std::thread holder([&] {
    c->Enter();
    entered.set_value();
    done.get_future().wait();
    c->Leave();
  });
  entered.get_future().wait();
  EXPECT_FALSE(c->HeldByThisThread());
  EXPECT_FALSE(c->TryEnter());
  done.set_value();
  holder.join();
}

// A file that lets go of its content while its thread holds the content's
// lock (a CLOSE inside a statement) keeps the content alive until the
// thread has left the lock's outermost entry, even when nothing else holds
// it any more: the frame leaves that lock after the statement.
TEST_F(RegistryTest, CloseInsideTheLockKeepsTheContentUntilTheLockIsLeft) {
  MakeOrders(1);
  TestFile& a = File();
  ASSERT_EQ(OpenContent(a.fcb(), 0x42), 0);
  MemContent* c = mem_content_of(a.fcb());
  const int32_t bound = c->GetUsage();  // the registry's and the file's
  c->Enter();
  c->Enter();  // a nested statement
  CloseContent(a.fcb());
  EXPECT_EQ(a.fcb()->content, nullptr);
  EXPECT_EQ(c->GetUsage(), bound);  // the file's link waits for the lock
  // Nobody holds it: REMOVE takes it out of the registry and drops the
  // registry's reference; the content lives on for the lock's holder.
  ASSERT_EQ(RemoveContent(a.fcb()), 0);
  EXPECT_EQ(c->GetUsage(), 1);
  c->Leave();
  EXPECT_TRUE(c->HeldByThisThread());
  EXPECT_EQ(c->GetUsage(), 1);
  c->Leave();  // the last use of c: the deferred release destroys it
  EXPECT_EQ(OpenContent(a.fcb(), 0x42), ERR_NO_SUCH_CONTENT);
}

// Without the lock held the release is immediate.
TEST_F(RegistryTest, CloseOutsideTheLockReleasesAtOnce) {
  MakeOrders(1);
  TestFile& a = File();
  ASSERT_EQ(OpenContent(a.fcb(), 0x42), 0);
  MemContent* c = mem_content_of(a.fcb());
  const int32_t bound = c->GetUsage();
  CloseContent(a.fcb());
  EXPECT_EQ(c->GetUsage(), bound - 1);
}

TEST_F(RegistryTest, DynamicIndexPositionsMustMatch) {
  FileSpec dyn;
  dyn.second_key = FileSpec::kDynamic;
  TestFile& maker = File(dyn);
  ASSERT_EQ(CreateContent(maker.fcb()), 0);
  ASSERT_EQ(OpenContent(maker.fcb(), kReadWriteShared), 0);
  EXPECT_EQ(maker.key(1)->index, nullptr);  // built per file, from an order
  EXPECT_EQ(maker.key(1)->working_value, nullptr);
  CloseContent(maker.fcb());
  // A BUILD of its order gives the dynamic index components; it still
  // matches the content's empty position.
  maker.key(1)->components = maker.key(0)->components;
  maker.key(1)->ncomponents = 1;
  ASSERT_EQ(OpenContent(maker.fcb(), kReadWriteShared), 0);
  CloseContent(maker.fcb());
  // An opener whose second key has components finds no index there.
  FileSpec named;
  named.second_key = FileSpec::kOnName;
  TestFile& n = File(named);
  EXPECT_EQ(OpenContent(n.fcb(), kReadWriteShared), ERR_STRUCTURE);
  EXPECT_NE(std::string(Orv$FILEERROR()).find("COMPONENTS"), std::string::npos) << Orv$FILEERROR();
  EXPECT_EQ(n.fcb()->content, nullptr);
  EXPECT_EQ(CopyContent(n.fcb(), "DYNCOPY"), ERR_STRUCTURE);
  // And the other way round.
  ASSERT_EQ(RemoveContent(maker.fcb()), 0);
  ASSERT_EQ(CreateContent(n.fcb()), 0);
  EXPECT_EQ(OpenContent(maker.fcb(), kReadWriteShared), ERR_STRUCTURE);
}

TEST_F(RegistryTest, FinalReleaseDropsAnUnheldContent) {
  MakeOrders(1);
  TestFile& a = File();
  TestFile& b = File();
  ASSERT_EQ(OpenContent(a.fcb(), kReadWriteShared), 0);
  ASSERT_EQ(OpenContent(b.fcb(), kReadWriteShared), 0);
  CloseContent(b.fcb());
  DropUnusedContent(b.fcb());  // a still holds it
  EXPECT_EQ(Rows(a), 1);
  CloseContent(a.fcb());
  FileSpec per_thread;
  per_thread.per_thread = true;
  TestFile& t = File(per_thread);
  DropUnusedContent(t.fcb());  // a per-thread file never drops
  ASSERT_EQ(OpenContent(a.fcb(), kReadWriteShared), 0);
  CloseContent(a.fcb());
  DropUnusedContent(a.fcb());
  EXPECT_EQ(OpenContent(a.fcb(), kReadWriteShared), 2);
}

TEST_F(RegistryTest, ContentHeldAcrossItsRemovalLivesOn) {
  MakeOrders(2);
  TestFile& a = File();
  ASSERT_EQ(OpenContent(a.fcb(), kReadWriteShared), 0);
  // A teardown takes the content out while a is bound to it.
  MemContentRegistry::Process()->ReleaseAll();
  EXPECT_EQ(Rows(a), 2);
  ASSERT_EQ(AddRow(a, 3, "C"), 0);
  CloseContent(a.fcb());  // the last holder: the content goes now
  EXPECT_EQ(OpenContent(a.fcb(), kReadWriteShared), 2);
}

// Threaded content: per-thread files with the switch see only their own
// thread's contents.
struct ThreadCase {
  const char* driver_string;
  bool per_thread;
  bool separate;
};

class ThreadedContentTest : public RegistryTest,
                            public ::testing::WithParamInterface<ThreadCase> {};

TEST_P(ThreadedContentTest, SeparatesThreadsOnlyWhenAsked) {
  const ThreadCase& tc = GetParam();
  FileSpec spec;
  spec.driver_string = tc.driver_string;
  spec.per_thread = tc.per_thread;
  int32_t in_b = -1;
  int32_t rows_b = -1;
  std::thread a([&] {
    TestFile maker(spec);
    ASSERT_EQ(CreateContent(maker.fcb()), 0);
    ASSERT_EQ(OpenContent(maker.fcb(), kReadWriteShared), 0);
    ASSERT_EQ(AddRow(maker, 1, "A"), 0);
    CloseContent(maker.fcb());
    std::thread b([&] {
      TestFile reader(spec);
      in_b = OpenContent(reader.fcb(), kReadWriteShared);
      if (in_b == 0) rows_b = Rows(reader);
    });
    b.join();
    // The maker's thread still sees its content.
    ASSERT_EQ(OpenContent(maker.fcb(), kReadWriteShared), 0);
    EXPECT_EQ(Rows(maker), 1);
  });
  a.join();
  if (tc.separate) {
    EXPECT_EQ(in_b, 2);
  } else {
    EXPECT_EQ(in_b, 0);
    EXPECT_EQ(rows_b, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Switch, ThreadedContentTest,
                         ::testing::Values(ThreadCase{"/THREADEDCONTENT", true, true},
                                           ThreadCase{"/threadedContent", true, true},
                                           ThreadCase{"FOO=1 /ThreadedContent=no", true, true},
                                           ThreadCase{"/THREADEDCONTENT", false, false},
                                           ThreadCase{"", true, false},
                                           ThreadCase{"/THREADED", true, false}),
                         [](const ::testing::TestParamInfo<ThreadCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

}  // namespace
