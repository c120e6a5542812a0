// BUILD of keys and dynamic indexes through the runtime's file statements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/files/people_table.h"
#include "tests/support/test_file.h"

namespace {

using memtest::AddRow;
using memtest::Id;
using memtest::ReadAll;
using Ids = std::vector<int>;

// PEOPLE with a dynamic index ORDER, rows (id, name, date):
// (1,B,30) (2,A,10) (3,B,20) (4,A,40).
struct Dynamic {
  std::unique_ptr<orv::File> file;
  FileKey* order = nullptr;
  explicit Dynamic(const std::string& name, bool fill = true) {
    orv::FileDecl d = memtest::PeopleDecl(name);
    d.DynamicIndex("ORDER", orv::kKeyDup);
    file = memtest::Declare(d);
    order = file->KeyAt("ORDER");
    memtest::CreateAndOpen(file.get());
    if (!fill) return;
    EXPECT_TRUE(AddRow(file.get(), 1, "B", 30).ok());
    EXPECT_TRUE(AddRow(file.get(), 2, "A", 10).ok());
    EXPECT_TRUE(AddRow(file.get(), 3, "B", 20).ok());
    EXPECT_TRUE(AddRow(file.get(), 4, "A", 40).ok());
  }
  orv::File* operator->() { return file.get(); }
  Ids Read() {
    EXPECT_TRUE(file->Set(order).ok());
    return ReadAll(file.get());
  }
};

TEST(BuildIndex, OrderStrings) {
  struct Case {
    const char* order;
    Ids expect;
  } cases[] = {
      {"name", {2, 4, 1, 3}},  // upper-cased: NAME
      {"NAME", {2, 4, 1, 3}}, {"+NAME,-DATE", {4, 2, 1, 3}}, {"-DATE,NAME", {4, 1, 3, 2}},
      {"DATE", {2, 3, 1, 4}}, {"-name,+date", {3, 1, 2, 4}},
  };
  for (const Case& c : cases) {
    Dynamic t(memtest::FreshName("ORDERS"));
    orv::Result r = t->BuildIndex(t.order, c.order);
    ASSERT_TRUE(r.ok()) << c.order << " " << r.code << " " << r.file_error;
    EXPECT_EQ(t.Read(), c.expect) << c.order;
    EXPECT_EQ(t->KeyRecords(t.order).value, 4);
  }
}

TEST(BuildIndex, BadItemGives76AndKeepsTheOldIndex) {
  Dynamic t(memtest::FreshName("BADORDER"));
  ASSERT_TRUE(t->BuildIndex(t.order, "-DATE").ok());
  const Drv_KCB* kcb = t.order->kcb;
  void* index = kcb->index;
  for (const char* bad : {"NAME,,DATE", "NAME,", ",NAME", "+", "NAME,NOSUCH", "NAME ", ""}) {
    EXPECT_EQ(t->BuildIndex(t.order, bad).code, 76) << "'" << bad << "'";
    EXPECT_EQ(kcb->index, index) << bad;
    ASSERT_EQ(kcb->ncomponents, 1u) << bad;
    EXPECT_EQ(kcb->components[0].descending, 1u) << bad;
    EXPECT_EQ(t.Read(), (Ids{4, 1, 3, 2})) << bad;
  }
  // The next good one replaces components and index; later writes and
  // key values fit the new components.
  ASSERT_TRUE(t->BuildIndex(t.order, "NAME,DATE").ok());
  EXPECT_EQ(kcb->ncomponents, 2u);
  EXPECT_EQ(t.Read(), (Ids{2, 4, 3, 1}));
  ASSERT_TRUE(AddRow(t.file.get(), 5, "C", 1).ok());
  t->SetField("NAME", "B");
  t->SetField("DATE", 30);
  ASSERT_TRUE(t->GetByKey(t.order).ok());
  EXPECT_EQ(Id(t.file.get()), 1);
}

// A property can arm a one-shot refusal (state bit 0x8000): the next BUILD
// of any form answers 80 and clears it, even with an empty order string.
TEST(BuildIndex, OneShotRefusal) {
  Dynamic t(memtest::FreshName("REFUSE"));
  EXPECT_EQ(t->BuildIndex(t.order, "").code, 76);
  t->fcb()->state |= STATE_BUILD_REFUSE;
  EXPECT_EQ(t->BuildIndex(t.order, "").code, 80);
  EXPECT_EQ(t->BuildIndex(t.order, "").code, 76);
  for (int form = 0; form < 2; ++form) {
    t->fcb()->state |= STATE_BUILD_REFUSE;
    orv::Result r = form == 0 ? t->Build() : t->BuildKey(t->KeyAt("BYID"));
    EXPECT_EQ(r.code, 80) << form;
    EXPECT_EQ(t->fcb()->state & STATE_BUILD_REFUSE, 0u);
    EXPECT_TRUE((form == 0 ? t->Build() : t->BuildKey(t->KeyAt("BYID"))).ok()) << form;
  }
}

TEST(BuildIndex, OnlyADynamicIndexTakesAnOrder) {
  Dynamic t(memtest::FreshName("NOTDYN"));
  EXPECT_EQ(t->BuildIndex(t->KeyAt("BYNAME"), "DATE").code, 80);
  ASSERT_TRUE(t->Set(t->KeyAt("BYNAME")).ok());
  EXPECT_EQ(ReadAll(t.file.get()), (Ids{2, 4, 1, 3}));
}

TEST(BuildIndex, EmptyTableBuildsAnEmptyIndex) {
  Dynamic t(memtest::FreshName("EMPTYBUILD"), false);
  ASSERT_TRUE(t->BuildIndex(t.order, "NAME").ok());
  EXPECT_EQ(t->KeyRecords(t.order).value, 0);
  EXPECT_EQ(t->Next().code, 33);
  ASSERT_TRUE(t->Build().ok());
  ASSERT_TRUE(t->BuildKey(t->KeyAt("BYID")).ok());
}

TEST(BuildKeys, BuildLeavesTheRecordBufferAndCurrentRow) {
  Dynamic t(memtest::FreshName("KEEPBUF"));
  ASSERT_TRUE(t->Get(2).ok());
  ASSERT_TRUE(t->Build().ok());
  EXPECT_EQ(Id(t.file.get()), 2);
  EXPECT_EQ(t->Pointer().value, 2);
  t->SetField("NAME", "Q");
  ASSERT_TRUE(t->Put().ok());
  ASSERT_TRUE(t->Get(4).ok());
  EXPECT_EQ(t->Field("NAME"), "A");
}

// A BUILD that fails leaves the failing key as it was: built aside, the
// new entries replace the old ones only when complete, so the unique key
// still holds every value it held and refuses them.
TEST(BuildKeys, DuplicateInAUniqueKeyGives40) {
  Dynamic t(memtest::FreshName("BUILDDUP"));
  memtest::Fill(t.file.get(), 2, "Z");
  ASSERT_TRUE(t->Append().ok());  // a second ID 2, unseen by the keys
  memtest::Fill(t.file.get(), 9, "Y");
  ASSERT_TRUE(t->Add().ok());  // a row after the duplicate
  orv::Result r = t->Build();
  EXPECT_EQ(r.code, 40);
  EXPECT_EQ(t->fcb()->duplicate_key, t->KeyAt("BYID")->kcb);
  FileKey* by_id = t->KeyAt("BYID");
  EXPECT_EQ(t->KeyRecords(by_id).value, 5);
  ASSERT_TRUE(t->Set(by_id).ok());
  EXPECT_EQ(ReadAll(t.file.get()), (Ids{1, 2, 3, 4, 9}));
  memtest::Fill(t.file.get(), 9, "X");
  EXPECT_EQ(t->Add().code, 40);
}

// BUILD on a closed file binds the content for the call only; the file is
// closed afterwards, also after an error, and can be opened again.
TEST(BuildKeys, ClosedFileStaysClosed) {
  std::string name = memtest::FreshName("CLOSEDBUILD");
  Dynamic t(name);
  ASSERT_TRUE(t->Close().ok());
  ASSERT_TRUE(t->Build().ok());
  EXPECT_EQ(t->fcb()->content, nullptr);
  EXPECT_EQ(t->fcb()->state & STATE_OPEN, 0u);
  ASSERT_TRUE(t->BuildKey(t->KeyAt("BYNAME")).ok());
  EXPECT_EQ(t->fcb()->content, nullptr);
  orv::Result r = t->BuildIndex(t.order, "NAME");
  ASSERT_TRUE(r.ok()) << r.code << " " << r.file_error;
  EXPECT_EQ(t->fcb()->content, nullptr);
  EXPECT_EQ(t->BuildIndex(t.order, "NOPE").code, 76);
  EXPECT_EQ(t->fcb()->content, nullptr);

  // A second file holds the content exclusively: the temporary open is
  // refused and the file stays closed.
  orv::FileDecl d = memtest::PeopleDecl(name);
  d.DynamicIndex("ORDER", orv::kKeyDup);
  auto other = memtest::Declare(d);
  ASSERT_TRUE(other->Open(memtest::kReadWriteExclusive).ok());
  EXPECT_EQ(t->Build().code, 5);
  EXPECT_EQ(t->fcb()->content, nullptr);
  EXPECT_EQ(t->fcb()->state & STATE_OPEN, 0u);
  ASSERT_TRUE(other->Close().ok());
  // Nothing of the refused open is left counted.
  ASSERT_TRUE(t->Open(memtest::kReadWriteExclusive).ok());
  EXPECT_EQ(t->Records().value, 4);
}

}  // namespace
