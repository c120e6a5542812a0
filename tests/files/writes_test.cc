// Record writes through the runtime's file statements: duplicate refusal,
// blank-leaving keys, index keys, undo of a failing key insert, EMPTY, and
// table and keys staying in step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/mem_index.h"
#include "tests/files/people_table.h"

namespace {

using memtest::AddRow;
using memtest::Id;
using memtest::People;
using memtest::ReadAll;
using Ids = std::vector<int>;

Drv_KCB* Kcb(FileKey* key) {
  return key->kcb;
}

TEST(WriteDuplicates, UniqueKeyRefusesWith40AndNamesTheKey) {
  People p("DUP");
  orv::Result r = AddRow(p.get(), 3, "NEW");
  EXPECT_EQ(r.code, 40);
  EXPECT_EQ(p->fcb()->duplicate_key, Kcb(p.by_id));
  EXPECT_EQ(p->Records().value, 5);
  EXPECT_EQ(p->KeyRecords(p.by_name).value, 5);
  // A repeated value in the key that allows duplicates is fine.
  ASSERT_TRUE(AddRow(p.get(), 6, "ANN").ok());
  EXPECT_EQ(p->fcb()->duplicate_key, nullptr);
  // The duplicate tests the program can ask for.
  memtest::Fill(p.get(), 2, "X");
  EXPECT_EQ(p->Duplicate().value, 1);
  EXPECT_EQ(p->DuplicateKey(p.by_id).value, 1);
  EXPECT_EQ(p->DuplicateKey(p.by_name).value, 0);
  memtest::Fill(p.get(), 7, "X");
  EXPECT_EQ(p->Duplicate().value, 0);
}

TEST(WriteDuplicates, PutKeepsOrChangesTheUniqueValue) {
  People p("PUTDUP");
  ASSERT_TRUE(p->Get(2).ok());
  p->SetField("NAME", "AMY");
  ASSERT_TRUE(p->Put().ok());  // the only equal entry is the row itself
  p->SetField("ID", 4);
  EXPECT_EQ(p->Put().code, 40);
  EXPECT_EQ(p->fcb()->duplicate_key, Kcb(p.by_id));
  p->SetField("ID", 20);
  ASSERT_TRUE(p->Put().ok());
  p->SetField("ID", 20);
  ASSERT_TRUE(p->GetByKey(p.by_id).ok());
  EXPECT_EQ(p->Pointer().value, 2);
  EXPECT_EQ(p->Field("NAME"), "AMY");
  ASSERT_TRUE(p->Set(p.by_id).ok());
  EXPECT_EQ(ReadAll(p.get()), (Ids{1, 3, 4, 5, 20}));
  ASSERT_TRUE(p->Set(p.by_name).ok());
  EXPECT_EQ(ReadAll(p.get()), (Ids{20, 5, 4, 3, 1}));  // AMY ANN BEN CAT DAN
}

// The key blamed for a 40 is the first unique key, in key order, that
// holds the record's value for another row; for PUT the row's own entries
// do not count. The program reads it as property 29529.
TEST(WriteDuplicates, TheBlamedKeyIsTheOneThatClashes) {
  orv::FileDecl d("TWO");
  d.Name(memtest::FreshName("TWO"))
      .Create()
      .Long("ID")
      .String("CODE", 4)
      .Key("BYNAME", {"+CODE"}, orv::kKeyDup)
      .Key("BYID", {"+ID"})
      .Key("BYCODE", {"+CODE"});
  auto f = memtest::Declare(d);
  memtest::CreateAndOpen(f.get());
  for (int id : {1, 2}) {
    f->SetField("ID", id);
    f->SetField("CODE", id == 1 ? "A" : "B");
    ASSERT_TRUE(f->Add().ok());
  }
  enum Op { kAdd, kPut, kPutAt };
  const struct {
    const char* what;
    Op op;
    int id;
    const char* code;
    const char* blamed;
  } cases[] = {
      {"ADD clashing on the second key", kAdd, 3, "A", "BYCODE"},
      {"ADD clashing on both", kAdd, 1, "B", "BYID"},
      {"PUT clashing on the second key", kPut, 2, "A", "BYCODE"},
      {"PUT clashing on the first key", kPut, 1, "B", "BYID"},
      {"PUT clashing on both", kPut, 1, "A", "BYID"},
      {"PUT at a position, on the second key", kPutAt, 2, "A", "BYCODE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(f->Get(2).ok());
    f->SetField("ID", c.id);
    f->SetField("CODE", c.code);
    orv::Result r = c.op == kAdd ? f->Add() : c.op == kPut ? f->Put() : f->PutAt(2);
    EXPECT_EQ(r.code, 40);
    EXPECT_EQ(f->fcb()->duplicate_key, Kcb(f->KeyAt(c.blamed)));
    EXPECT_EQ(f->PropGet("29529").text,
              std::to_string(reinterpret_cast<intptr_t>(f->KeyAt(c.blamed))));
  }
  EXPECT_EQ(f->Records().value, 2);
  // A write that succeeds clears the blame.
  ASSERT_TRUE(f->Get(2).ok());
  ASSERT_TRUE(f->Put().ok());
  EXPECT_EQ(f->PropGet("29529").text, "");
}

TEST(WriteKeys, BlankValuesLeftOutAcrossAddAndPut) {
  orv::FileDecl d("OPT");
  d.Name(memtest::FreshName("OPT"))
      .Create()
      .Long("ID")
      .String("CODE", 6)
      .Real("AMOUNT")
      .Key("BYID", {"+ID"})
      .Key("BYCODE", {"+CODE"}, orv::kKeyOpt)
      .Key("BYAMOUNT", {"+AMOUNT"}, orv::kKeyOpt | orv::kKeyDup);
  auto f = memtest::Declare(d);
  memtest::CreateAndOpen(f.get());
  FileKey* code = f->KeyAt("BYCODE");
  FileKey* amount = f->KeyAt("BYAMOUNT");
  f->SetField("ID", 1);
  f->SetField("CODE", "");
  f->SetField("AMOUNT", 0.0);
  ASSERT_TRUE(f->Add().ok());
  f->SetField("ID", 2);
  ASSERT_TRUE(f->Add().ok());  // a second blank CODE is no duplicate
  EXPECT_EQ(f->KeyRecords(code).value, 0);
  EXPECT_EQ(f->KeyRecords(amount).value, 0);
  f->SetField("CODE", "X1");
  f->SetField("AMOUNT", 2.5);
  ASSERT_TRUE(f->Put().ok());
  EXPECT_EQ(f->KeyRecords(code).value, 1);
  EXPECT_EQ(f->KeyRecords(amount).value, 1);
  f->SetField("CODE", "X2");
  ASSERT_TRUE(f->Put().ok());
  EXPECT_EQ(f->KeyRecords(code).value, 1);
  f->SetField("CODE", "X2");
  ASSERT_TRUE(f->GetByKey(code).ok());
  EXPECT_EQ(f->Pointer().value, 2);
  f->SetField("CODE", "");
  f->SetField("AMOUNT", 0.0);
  ASSERT_TRUE(f->Put().ok());
  EXPECT_EQ(f->KeyRecords(code).value, 0);
  EXPECT_EQ(f->KeyRecords(amount).value, 0);
  ASSERT_TRUE(f->Delete().ok());  // a row without entries in its keys
  EXPECT_EQ(f->Records().value, 1);
}

// A case-insensitive key keeps a length-byte string upper-cased but its
// length byte as it is, even where that byte is a letter's code (100 'd',
// 102 'f'), and compares the shorter of two equal prefixes first.
TEST(WriteKeys, CaseInsensitiveLengthByteStrings) {
  orv::FileDecl d("PSTR");
  d.Name(memtest::FreshName("PSTR"))
      .Create()
      .Long("ID")
      .PString("CODE", 120)
      .Key("BYCODE", {"+CODE"}, orv::kKeyNoCase);
  auto f = memtest::Declare(d);
  memtest::CreateAndOpen(f.get());
  FileKey* by_code = f->KeyAt("BYCODE");
  const std::string x70(70, 'x'), x102(102, 'x');
  const std::string x99a = std::string(99, 'x') + "a", x99b = std::string(99, 'x') + "b";
  const struct {
    const char* what;
    std::string code;
    int32_t rc;
  } adds[] = {
      {"", "abc", 0},
      {"a shorter equal prefix", "ab", 0},
      {"", "Abd", 0},
      {"length 100", x99a, 0},
      {"", x99b, 0},
      {"length 102", x102, 0},
      {"length 70, the upper case of 102", x70, 0},
      {"another letter case", "aBC", 40},
      {"another letter case at length 100", std::string(99, 'X') + "A", 40},
  };
  int id = 0;
  for (const auto& c : adds) {
    SCOPED_TRACE(c.what);
    f->SetField("ID", ++id);
    f->SetField("CODE", c.code);
    EXPECT_EQ(f->Add().code, c.rc) << c.code;
  }
  ASSERT_TRUE(f->Set(by_code).ok());
  std::vector<std::string> order;
  while (f->Next().ok()) order.push_back(f->Field("CODE"));
  EXPECT_EQ(order, (std::vector<std::string>{"ab", "abc", "Abd", x70, x99a, x99b, x102}));
  // The key entry holds the length byte unchanged and the text upper-cased;
  // the row keeps the text as written.
  f->SetField("CODE", std::string(99, 'X') + "b");
  ASSERT_TRUE(f->GetByKey(by_code).ok());
  EXPECT_EQ(f->Field("CODE"), x99b);
  const std::string image = f->Position(by_code).text;
  ASSERT_EQ(image.size(), 8u + 120u);
  EXPECT_EQ(static_cast<uint8_t>(image[8]), 100);
  EXPECT_EQ(image.substr(9, 100), std::string(99, 'X') + "B");
}

TEST(WriteKeys, IndexKeysAreFilledByBuildAndEmptiedByDelete) {
  orv::FileDecl d = memtest::PeopleDecl(memtest::FreshName("INDEX"));
  d.Index("BYDATE", {"+DATE"}, orv::kKeyDup);
  auto f = memtest::Declare(d);
  memtest::CreateAndOpen(f.get());
  FileKey* by_date = f->KeyAt("BYDATE");
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(AddRow(f.get(), i, "N", 10 - i).ok());
  EXPECT_EQ(f->KeyRecords(by_date).value, 0);  // ADD leaves index keys alone
  ASSERT_TRUE(f->BuildKey(by_date).ok());
  EXPECT_EQ(f->KeyRecords(by_date).value, 3);
  ASSERT_TRUE(f->Set(by_date).ok());
  EXPECT_EQ(ReadAll(f.get()), (Ids{3, 2, 1}));
  ASSERT_TRUE(AddRow(f.get(), 4, "N", 1).ok());
  ASSERT_TRUE(f->Get(2).ok());
  ASSERT_TRUE(f->Delete().ok());
  EXPECT_EQ(f->KeyRecords(by_date).value, 2);
  ASSERT_TRUE(f->Get(4).ok());  // never in the index
  ASSERT_TRUE(f->Delete().ok());
  EXPECT_EQ(f->KeyRecords(by_date).value, 2);
  EXPECT_EQ(f->Records().value, 2);
}

// An index that forwards to the real one but refuses Add: the failing key
// insert of the tests below. Swapped into a Drv_KCB for one statement.
class FailingAdd : public IMemIndex {
 public:
  explicit FailingAdd(IMemIndex* real) : real_(real) {}
  int32_t Link() override { return real_->Link(); }
  int32_t Release() override { return real_->Release(); }
  int32_t GetUsage() override { return real_->GetUsage(); }
  int32_t DeleteCurrent() override { return real_->DeleteCurrent(); }
  int32_t Free() override { return real_->Free(); }
  int32_t Records() override { return real_->Records(); }
  int32_t Pointer() override { return real_->Pointer(); }
  int32_t Add(IMemKeyValue*) override { return 8; }
  int32_t GetByNumber(IMemKeyValue* kv, int32_t n) override { return real_->GetByNumber(kv, n); }
  int32_t Find(IMemKeyValue* kv) override { return real_->Find(kv); }
  int32_t FindByRowId(IMemKeyValue* kv, int32_t id) override { return real_->FindByRowId(kv, id); }
  int32_t PutCurrent(IMemKeyValue* kv) override { return fail_put_ ? 8 : real_->PutCurrent(kv); }
  int32_t Step(IMemKeyValue* kv, int32_t p, IMemKeyValue* e, bool f) override {
    return real_->Step(kv, p, e, f);
  }
  int32_t Locate(IMemKeyValue* kv, int32_t n, bool f) override { return real_->Locate(kv, n, f); }
  int32_t Seek(IMemKeyValue* kv, bool f, bool r) override { return real_->Seek(kv, f, r); }
  int32_t FirstLast(IMemKeyValue* kv, bool first) override { return real_->FirstLast(kv, first); }
  int32_t CopyAllTo(IMemIndex* other) override { return real_->CopyAllTo(other); }
  int32_t CheckLayout(const Drv_KCB* kcb) override { return real_->CheckLayout(kcb); }
  IMemKeyValue* NewKeyValue(const Drv_KCB* kcb) override { return real_->NewKeyValue(kcb); }
  int32_t FindRowEntry(IMemKeyValue* kv, const Drv_KCB* kcb, const uint8_t* record, uint32_t len,
                       int32_t id, IMemKeyValue* scratch) override {
    return real_->FindRowEntry(kv, kcb, record, len, id, scratch);
  }
  int32_t FindRecord(IMemKeyValue* kv, const Drv_KCB* kcb, int32_t id) override {
    return real_->FindRecord(kv, kcb, id);
  }

  void FailPut() { fail_put_ = true; }

 private:
  IMemIndex* real_;
  bool fail_put_ = false;
};

// Installs a FailingAdd in a key for the scope.
class FailKey {
 public:
  explicit FailKey(FileKey* key)
      : kcb_(key->kcb), real_(static_cast<IMemIndex*>(kcb_->index)), fake_(real_) {
    kcb_->index = static_cast<IMemIndex*>(&fake_);
  }
  ~FailKey() { kcb_->index = real_; }
  FailingAdd& fake() { return fake_; }

 private:
  Drv_KCB* kcb_;
  IMemIndex* real_;
  FailingAdd fake_;
};

orv::FileDecl FourKeys(const std::string& name) {
  orv::FileDecl d("FOUR");
  d.Name(name)
      .Create()
      .Long("A")
      .Long("B")
      .Long("C")
      .Long("D")
      .Key("KA", {"+A"})
      .Key("KB", {"+B"})
      .Key("KC", {"+C"})
      .Key("KD", {"+D"});
  return d;
}

TEST(WriteUndo, FailingThirdOfFourKeyInsertsIsUndone) {
  auto f = memtest::Declare(FourKeys(memtest::FreshName("FOUR")));
  memtest::CreateAndOpen(f.get());
  for (int i = 1; i <= 2; ++i) {
    for (const char* l : {"A", "B", "C", "D"}) f->SetField(l, i);
    ASSERT_TRUE(f->Add().ok());
  }
  ASSERT_TRUE(f->Set().ok());
  const int32_t start = f->fcb()->start_position;
  {
    FailKey fail(f->KeyAt("KC"));
    for (const char* l : {"A", "B", "C", "D"}) f->SetField(l, 9);
    EXPECT_EQ(f->Add().code, 8);
  }
  EXPECT_EQ(f->Records().value, 2);
  for (const char* k : {"KA", "KB", "KC", "KD"}) {
    EXPECT_EQ(f->KeyRecords(f->KeyAt(k)).value, 2) << k;
    EXPECT_EQ(f->KeyPointer(f->KeyAt(k)).value, 2) << k;  // the entry of the last ADD
  }
  // Current row id and start position are as before the ADD.
  EXPECT_EQ(f->Pointer().value, 2);
  EXPECT_EQ(f->fcb()->start_position, start);
  for (const char* l : {"A", "B", "C", "D"}) f->SetField(l, 9);
  ASSERT_TRUE(f->Add().ok());
  EXPECT_EQ(f->Records().value, 3);
  for (const char* k : {"KA", "KB", "KC", "KD"}) EXPECT_EQ(f->KeyRecords(f->KeyAt(k)).value, 3);
}

TEST(WriteUndo, FailingKeyMoveOfAPutPutsRowAndKeysBack) {
  auto f = memtest::Declare(FourKeys(memtest::FreshName("PUTUNDO")));
  memtest::CreateAndOpen(f.get());
  for (int i = 1; i <= 3; ++i) {
    for (const char* l : {"A", "B", "C", "D"}) f->SetField(l, i * 10);
    ASSERT_TRUE(f->Add().ok());
  }
  ASSERT_TRUE(f->Get(2).ok());
  {
    FailKey fail(f->KeyAt("KC"));
    fail.fake().FailPut();
    for (const char* l : {"A", "B", "C", "D"}) f->SetField(l, 25);
    EXPECT_EQ(f->Put().code, 8);
  }
  ASSERT_TRUE(f->Get(2).ok());
  EXPECT_EQ(f->FieldAsNumber("A"), 20);
  EXPECT_EQ(f->FieldAsNumber("D"), 20);
  for (const char* k : {"KA", "KB", "KC", "KD"}) {
    f->SetField(k + 1, 20);
    EXPECT_TRUE(f->GetByKey(f->KeyAt(k)).ok()) << k;
    EXPECT_EQ(f->Pointer().value, 2) << k;
  }
}

TEST(WriteEmpty, EmptyThenAdd) {
  People p("EMPTY");
  ASSERT_TRUE(p->Empty().ok());
  EXPECT_EQ(p->Records().value, 0);
  EXPECT_EQ(p->KeyRecords(p.by_name).value, 0);
  EXPECT_EQ(p->Pointer().value, 0);
  ASSERT_TRUE(AddRow(p.get(), 3, "ANN").ok());  // ID 3 is free again
  EXPECT_EQ(p->Pointer().value, 1);
  ASSERT_TRUE(p->Set(p.by_id).ok());
  EXPECT_EQ(ReadAll(p.get()), (Ids{3}));
}

// APPEND stamps the new row id into the working row; a PUT of the row that
// GET read must still write that row.
TEST(WriteInStep, GetAppendPutWritesTheRowThatWasRead) {
  People p("APPENDPUT");
  ASSERT_TRUE(p->Get(2).ok());
  memtest::Fill(p.get(), 6, "ZOE");
  ASSERT_TRUE(p->Append().ok());
  EXPECT_EQ(p->Pointer().value, 2);
  EXPECT_EQ(p->Records().value, 6);
  memtest::Fill(p.get(), 2, "AMY");
  ASSERT_TRUE(p->Put().ok());
  EXPECT_EQ(p->Records().value, 6);
  ASSERT_TRUE(p->Get(2).ok());
  EXPECT_EQ(p->Field("NAME"), "AMY");
  ASSERT_TRUE(p->Get(6).ok());
  EXPECT_EQ(p->Field("NAME"), "ZOE");
  EXPECT_EQ(Id(p.get()), 6);
}

// An APPENDed row has no key entries; PUT gives it the missing ones and
// DELETE removes what there is.
TEST(WriteInStep, AppendedRowsGetEntriesOnPutAndDeleteCleanly) {
  orv::FileDecl d = memtest::PeopleDecl(memtest::FreshName("APPENDED"));
  d.Index("BYDATE", {"+DATE"}, orv::kKeyDup);
  auto f = memtest::Declare(d);
  memtest::CreateAndOpen(f.get());
  ASSERT_TRUE(AddRow(f.get(), 1, "A", 5).ok());
  memtest::Fill(f.get(), 2, "B", 4);
  ASSERT_TRUE(f->Append().ok());
  memtest::Fill(f.get(), 3, "C", 3);
  ASSERT_TRUE(f->Append().ok());
  ASSERT_TRUE(f->BuildKey(f->KeyAt("BYDATE")).ok());
  EXPECT_EQ(f->KeyRecords(f->KeyAt("BYID")).value, 1);
  EXPECT_EQ(f->KeyRecords(f->KeyAt("BYDATE")).value, 3);
  // DELETE of an appended row that the built index holds.
  ASSERT_TRUE(f->Get(2).ok());
  ASSERT_TRUE(f->Delete().ok());
  EXPECT_EQ(f->Records().value, 2);
  EXPECT_EQ(f->KeyRecords(f->KeyAt("BYDATE")).value, 2);
  // PUT of the other appended row adds its entries to the maintained keys.
  ASSERT_TRUE(f->Get(3).ok());
  ASSERT_TRUE(f->Put().ok());
  EXPECT_EQ(f->KeyRecords(f->KeyAt("BYID")).value, 2);
  EXPECT_EQ(f->KeyRecords(f->KeyAt("BYNAME")).value, 2);
  f->SetField("ID", 3);
  ASSERT_TRUE(f->GetByKey(f->KeyAt("BYID")).ok());
  EXPECT_EQ(f->Pointer().value, 3);
}

// ADD moves the start of the sequence to the new row only in file order;
// while a key is current the reads go on as the SET or the last read left
// them (rows 1..5 have entries 1..5 in both keys).
TEST(WriteInStep, AddLeavesTheKeySequenceWhereItStood) {
  enum Setup { kFromEntry, kByValueFromRow, kAfterNext, kFileFromRow };
  const struct {
    const char* what;
    Setup setup;
    int added_id;
    const char* added_name;
    Ids expected;  // IDs read by NEXT after the ADD
  } cases[] = {
      // Entry 2 of BYID, not the new row's entry 6.
      {"SET key from entry", kFromEntry, 0, "ZED", {2, 3, 4, 5}},
      // ANN from row 3: ANN(5) first, then the new ANN(6).
      {"SET key by value from row", kByValueFromRow, 6, "ANN", {5, 6, 4, 3, 1}},
      {"after a NEXT by key", kAfterNext, 0, "ZED", {3, 4, 5}},
      // File order starts again at the new row.
      {"SET file from row", kFileFromRow, 6, "ZED", {6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    People p("ADDSEQ");
    switch (c.setup) {
      case kFromEntry:
        ASSERT_TRUE(p->SetFromEntry(p.by_id, 2).ok());
        break;
      case kByValueFromRow:
        p->SetField("NAME", "ANN");
        ASSERT_TRUE(p->SetByValueFrom(p.by_name, 3).ok());
        break;
      case kAfterNext:
        ASSERT_TRUE(p->Set(p.by_id).ok());
        ASSERT_TRUE(p->Next().ok());
        ASSERT_TRUE(p->Next().ok());
        break;
      case kFileFromRow:
        ASSERT_TRUE(p->SetFrom(2).ok());
        break;
    }
    const int32_t start = p->fcb()->start_position;
    ASSERT_TRUE(AddRow(p.get(), c.added_id, c.added_name).ok());
    EXPECT_EQ(p->Pointer().value, 6);  // the new row is the current row
    EXPECT_EQ(p->fcb()->start_position, c.setup == kFileFromRow ? 6 : start);
    EXPECT_EQ(ReadAll(p.get()), c.expected);
  }
}

TEST(WriteInStep, PutAndDeleteWithoutACurrentRowGive35) {
  People p("NOCURRENT", false);
  EXPECT_EQ(p->Put().code, 35);
  EXPECT_EQ(p->Delete().code, 35);
  EXPECT_EQ(p->PutAt(7).code, 35);
  ASSERT_TRUE(AddRow(p.get(), 1, "A").ok());
  ASSERT_TRUE(AddRow(p.get(), 2, "B").ok());
  memtest::Fill(p.get(), 1, "Q");
  ASSERT_TRUE(p->PutAt(1).ok());
  EXPECT_EQ(p->Pointer().value, 1);
  ASSERT_TRUE(p->Get(1).ok());
  EXPECT_EQ(p->Field("NAME"), "Q");
}

}  // namespace
