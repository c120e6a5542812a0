// MemTable: row ids, reads around deleted rows, memo slots, copies, layout.
#include "store/mem_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "blob/mem_blob.h"
#include "host/errors.h"
#include "host/queue.h"
#include "store/mem_memo_slot.h"
#include "tests/store/store_fixture.h"

namespace {

using store_test::FieldSpec;
using store_test::FileFixture;
using store_test::MemoSpec;

class TableTest : public ::testing::Test {
 protected:
  explicit TableTest(std::vector<MemoSpec> memos = {})
      : file_({{TYPE_LONG, 4, "ID"}, {TYPE_STRING, 6, "NAME"}}, std::move(memos)) {
    EXPECT_EQ(NewMemTable(&file_.fcb, &table_if_), 0);
    table_ = static_cast<MemTable*>(table_if_);
    row_ = table_->NewRowBuffer(&file_.fcb);
  }
  ~TableTest() override {
    row_->Release();
    table_->Release();
  }

  int32_t AddRow(int32_t value) {
    file_.SetLong(0, value);
    file_.SetString(1, "row");
    row_->LoadFromRecord(&file_.fcb);
    return table_->Add(row_);
  }
  // Value of field ID in the row buffer.
  int32_t Value() { return MemReadInt32(row_->Buffer() + 4); }

  FileFixture file_;
  IMemTable* table_if_ = nullptr;
  MemTable* table_ = nullptr;
  IMemRowBuffer* row_ = nullptr;
};

TEST_F(TableTest, RowIdsStartAtOneAndRestartAfterFree) {
  for (int i = 1; i <= 3; i++) {
    ASSERT_EQ(AddRow(i * 10), 0);
    EXPECT_EQ(row_->Number(), i);
    EXPECT_EQ(table_->Pointer(), i);  // the new row is current
  }
  EXPECT_TRUE(table_->Verify());
  ASSERT_EQ(table_->Free(), 0);
  EXPECT_EQ(table_->Records(), 0);
  ASSERT_EQ(AddRow(5), 0);
  EXPECT_EQ(row_->Number(), 1);
}

TEST_F(TableTest, ReadsAroundADeletedRow) {
  for (int i = 1; i <= 3; i++) ASSERT_EQ(AddRow(i * 10), 0);
  ASSERT_EQ(table_->GetById(row_, 2, true), 0);
  ASSERT_EQ(table_->DeleteCurrent(), 0);

  EXPECT_EQ(table_->GetById(row_, 2, true), 30);
  struct Case {
    int32_t id;
    bool forward;
    int32_t rc;
    int32_t row;
  } cases[] = {
      {2, true, 0, 3},           {2, false, 0, 1}, {0, true, 0, 1},
      {0, false, 0, 3},          {-5, true, 0, 1}, {2147483647, true, 0, 3},
      {2147483647, false, 0, 3}, {99, true, 0, 3},  // past the last id: the last row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Locate " << c.id << (c.forward ? " fwd" : " back"));
    row_->Buffer()[0] = 0;
    EXPECT_EQ(table_->Locate(row_, c.id, c.forward, true), c.rc);
    EXPECT_EQ(row_->Number(), c.row);
  }
  // Below the first row id reading backward: the end.
  ASSERT_EQ(table_->GetById(row_, 1, true), 0);
  ASSERT_EQ(table_->DeleteCurrent(), 0);
  EXPECT_EQ(table_->Locate(row_, 1, false, true), 33);
  EXPECT_TRUE(table_->Verify());
}

TEST_F(TableTest, LocateOnAnEmptyTableFails) {
  EXPECT_EQ(table_->Locate(row_, 0, true, true), 30);
  EXPECT_EQ(table_->Locate(row_, 2147483647, false, true), 30);
  EXPECT_EQ(table_->Step(row_, 1, 1, true, true), 30);
}

TEST_F(TableTest, StepFindsTheNeighbourWhereverTheRowWent) {
  for (int i = 1; i <= 5; i++) ASSERT_EQ(AddRow(i), 0);
  // Unchanged queue: plain step from position 2 (id 2).
  EXPECT_EQ(table_->Step(row_, 2, 2, true, true), 0);
  EXPECT_EQ(row_->Number(), 3);
  EXPECT_EQ(table_->Step(row_, 2, 2, true, false), 0);
  EXPECT_EQ(row_->Number(), 1);

  // Row 1 deleted: position 3 now holds id 4, so id 3 is searched for.
  ASSERT_EQ(table_->GetById(row_, 1, true), 0);
  ASSERT_EQ(table_->DeleteCurrent(), 0);
  EXPECT_EQ(table_->Step(row_, 3, 3, true, true), 0);
  EXPECT_EQ(row_->Number(), 4);
  EXPECT_EQ(table_->Step(row_, 3, 3, true, false), 0);
  EXPECT_EQ(row_->Number(), 2);

  // The expected row itself is gone: its neighbours in the direction.
  ASSERT_EQ(table_->GetById(row_, 3, true), 0);
  ASSERT_EQ(table_->DeleteCurrent(), 0);
  EXPECT_EQ(table_->Step(row_, 2, 3, true, true), 0);
  EXPECT_EQ(row_->Number(), 4);
  EXPECT_EQ(table_->Step(row_, 2, 3, true, false), 0);
  EXPECT_EQ(row_->Number(), 2);

  // Forward from the last row: the read past the end fails.
  EXPECT_EQ(table_->Step(row_, 3, 5, true, true), 30);
  EXPECT_EQ(table_->Step(row_, 1, 2, true, false), 30);
}

TEST_F(TableTest, PutKeepsTheStoredRowId) {
  for (int i = 1; i <= 3; i++) ASSERT_EQ(AddRow(i), 0);
  ASSERT_EQ(table_->GetById(row_, 2, true), 0);
  file_.SetLong(0, 222);
  row_->LoadFromRecord(&file_.fcb);
  MemWriteInt32(row_->Buffer(), 3);  // a stale number must not duplicate id 3
  ASSERT_EQ(table_->Put(row_), 0);
  EXPECT_TRUE(table_->Verify());
  ASSERT_EQ(table_->GetById(row_, 2, true), 0);
  EXPECT_EQ(Value(), 222);
  ASSERT_EQ(table_->GetById(row_, 3, true), 0);
  EXPECT_EQ(Value(), 3);
}

TEST_F(TableTest, CountersNeverCollide) {
  for (int i = 1; i <= 3; i++) ASSERT_EQ(AddRow(i), 0);
  ASSERT_EQ(table_->GetById(row_, 1, true), 0);
  ASSERT_EQ(table_->DeleteCurrent(), 0);

  IMemTable* copy = nullptr;
  ASSERT_EQ(NewMemTable(&file_.fcb, &copy), 0);
  table_->CopyAllTo(copy);
  EXPECT_EQ(copy->Records(), 2);
  IMemRowBuffer* r = copy->NewRowBuffer(&file_.fcb);
  ASSERT_EQ(copy->Locate(r, 0, true, true), 0);
  EXPECT_EQ(r->Number(), 2);
  r->LoadFromRecord(&file_.fcb);
  ASSERT_EQ(copy->Add(r), 0);
  EXPECT_EQ(r->Number(), 4);  // past the highest id copied
  EXPECT_TRUE(static_cast<MemTable*>(copy)->Verify());
  r->Release();
  copy->Release();

  // The last id before the "last row" marker, then refusal.
  table_->SetCounterForTest(2147483645);
  ASSERT_EQ(AddRow(1), 0);
  EXPECT_EQ(row_->Number(), 2147483646);
  EXPECT_EQ(AddRow(1), 8);
  EXPECT_EQ(table_->Records(), 3);
  EXPECT_EQ(table_->rowNumber(), 2147483646);
}

// A row buffer of a wider layout is refused, never cut or copied past the
// row (75 in release builds, an assertion in debug builds).
TEST_F(TableTest, RowBuffersLongerThanARowAreRefused) {
  ASSERT_EQ(AddRow(5), 0);
  FileFixture wide({{TYPE_LONG, 4, "ID"}, {TYPE_STRING, 20, "NAME"}});
  IMemRowBuffer* big = table_->NewRowBuffer(&wide.fcb);
  wide.SetLong(0, 9);
  big->LoadFromRecord(&wide.fcb);
#ifdef NDEBUG
  EXPECT_EQ(table_->Add(big), ERR_STRUCTURE);
  EXPECT_EQ(table_->rowNumber(), 1);
  ASSERT_EQ(table_->GetById(row_, 1, true), 0);
  EXPECT_EQ(table_->Put(big), ERR_STRUCTURE);
  ASSERT_EQ(table_->GetById(row_, 1, true), 0);
  EXPECT_EQ(Value(), 5);
  EXPECT_EQ(table_->Records(), 1);
  EXPECT_TRUE(table_->Verify());
#else
  EXPECT_DEATH(table_->Add(big), "longer than the queue's entry");
  ASSERT_EQ(table_->GetById(row_, 1, true), 0);
  EXPECT_DEATH(table_->Put(big), "longer than the queue's entry");
#endif
  big->Release();
}

TEST(TableLayout, RowLengthFollowsTheDeclaration) {
  // A group with an array member and a field over it, then a decimal.
  FileFixture f({{TYPE_GROUP, 0, "G", 1, 2},
                 {TYPE_LONG, 4, "A", 3},
                 {TYPE_STRING, 12, "B", 1, 0, 2},
                 {TYPE_DECIMAL, 5, "D", 1, 0, 0, 2},
                 {TYPE_STRING, 3, "S", 2}},
                {{10, 0}, {0, MEMO_BLOB}});
  ASSERT_EQ(f.fcb.record_len, 12u + 5 + 6);
  IMemTable* t = nullptr;
  ASSERT_EQ(NewMemTable(&f.fcb, &t), 0);
  auto* mt = static_cast<MemTable*>(t);
  EXPECT_EQ(mt->row_length(), 4 + f.fcb.record_len + 5 + 2 * kMemoSlotSize);
  IMemRowBuffer* rb = t->NewRowBuffer(&f.fcb);
  EXPECT_EQ(rb->Size(), mt->row_length());
  rb->Release();
  t->Release();

  // Declared fields that stop short of the record: the row still carries
  // the whole record.
  f.fcb.record_len += 3;
  ASSERT_EQ(NewMemTable(&f.fcb, &t), 0);
  EXPECT_EQ(static_cast<MemTable*>(t)->row_length(), 4 + f.fcb.record_len + 5 + 2 * kMemoSlotSize);
  t->Release();

  // A table without memos or fields still has both hidden fields.
  FileFixture empty({});
  ASSERT_EQ(NewMemTable(&empty.fcb, &t), 0);
  EXPECT_EQ(static_cast<MemTable*>(t)->row_length(), 4u);
  t->Release();
}

// A read through a unique key of one LONG field goes to the row through the
// table's place map of that field: the table's number for a record field
// must name it in the queue's own numbering (the row id 1, groups no
// number field, an array one), and only LONG fields outside arrays and
// OVER fields get one.
TEST(TableFieldReads, MappedFieldsNameTheirValuesInTheQueue) {
  FileFixture f({{TYPE_GROUP, 0, "G", 1, 2},
                 {TYPE_LONG, 4, "A"},  // mapped (a group member)
                 {TYPE_STRING, 3, "S"},
                 {TYPE_LONG, 4, "ARR", 3},  // an array
                 {TYPE_LONG, 4, "ID"},      // mapped
                 {TYPE_LONG, 4, "OV", 1, 0, 5},  // over ID
                 {TYPE_GROUP, 0, "R", 2, 1},     // an array of groups
                 {TYPE_LONG, 4, "M"},
                 {TYPE_SHORT, 2, "H"},
                 {TYPE_LONG, 4, "LAST"}});  // mapped
  IMemTable* t = nullptr;
  ASSERT_EQ(NewMemTable(&f.fcb, &t), 0);
  auto* mt = static_cast<MemTable*>(t);
  IMemRowBuffer* row = t->NewRowBuffer(&f.fcb);
  const std::vector<int32_t> mapped = {1, 4, 9};
  for (uint32_t i = 0; i < f.fcb.nfields; ++i) {
    const bool want = std::find(mapped.begin(), mapped.end(), int32_t(i)) != mapped.end();
    EXPECT_EQ(mem_table_mapped_field(t, &f.fcb, &f.field(i)), want ? int32_t(i) : -1) << i;
  }
  auto value = [](int32_t i, int32_t r) { return i == 1 ? 500 + r : i == 4 ? 3 * r : 1000 - r; };
  const int32_t n = 200;
  for (int32_t r = 1; r <= n; ++r) {
    for (uint32_t i = 0; i < f.fcb.nfields; ++i)
      if (f.field(i).type == TYPE_LONG) f.SetLong(i, r);
    for (int32_t i : mapped) f.SetLong(size_t(i), value(i, r));
    row->LoadFromRecord(&f.fcb);
    ASSERT_EQ(t->Add(row), 0);
  }
  OrvQueue* q = mt->queue();
  for (int32_t i : mapped) {
    // The queue's own get by that number field finds each row by its value.
    for (int32_t r = 1; r <= n; r += 7) {
      MemWriteInt32(q->buffer + 4 + f.field(size_t(i)).offset, value(i, r));
      Orv$GETqueuekey(q, mt->queue_field(uint32_t(i)), 0);
      ASSERT_EQ(Orv$ERRORCODE(), 0) << i;
      EXPECT_EQ(MemReadInt32(q->buffer), r) << i;
    }
    // Through the table: the map is there once a stage-1 hint has asked
    // for it; a read answers the row the id names, also where the value
    // belongs to another row or to none.
    mem_table_prefetch_field(t, i, value(i, 5), 1);
    EXPECT_TRUE(mem_table_prefetch_field(t, i, value(i, 5), 0));
    ASSERT_EQ(mem_table_get_by_field(t, row, &f.fcb, i, value(i, 5), 5, false), 0);
    EXPECT_EQ(row->Number(), 5);
    EXPECT_EQ(MemReadInt32(row->Buffer() + 4 + f.field(size_t(i)).offset), value(i, 5));
    ASSERT_EQ(mem_table_get_by_field(t, row, &f.fcb, i, value(i, 5), 9, false), 0);
    EXPECT_EQ(row->Number(), 9);
    EXPECT_EQ(mem_table_get_by_field(t, row, &f.fcb, i, -3, 12, false), 0);
    EXPECT_EQ(row->Number(), 12);
    EXPECT_EQ(mem_table_get_by_field(t, row, &f.fcb, i, value(i, 5), n + 1, false),
              ERR_ENTRY_NOT_FOUND);
    Orv$clearerror();
  }
  EXPECT_TRUE(mt->Verify());
  row->Release();
  t->Release();
}

TEST(TableLayout, CheckLayoutNamesTheFirstMismatch) {
  auto make = [] {
    return new FileFixture({{TYPE_LONG, 4, "ID"},
                            {TYPE_STRING, 6, "NAME", 1, 0, 0, 0, "@s6"},
                            {TYPE_DECIMAL, 4, "AMT", 1, 0, 0, 2}},
                           {{8, 0}, {0, MEMO_BLOB}});
  };
  FileFixture* base = make();
  IMemTable* t = nullptr;
  ASSERT_EQ(NewMemTable(&base->fcb, &t), 0);

  struct Case {
    const char* what;
    void (*change)(FileFixture*);
    const char* word;  // null: passes
  } cases[] = {
      {"same", [](FileFixture*) {}, nullptr},
      {"picture case", [](FileFixture* f) { f->field(1).picture[1] = 'S'; }, nullptr},
      {"picture", [](FileFixture* f) { f->field(1).picture[2] = '7'; }, "PICTURE"},
      {"type", [](FileFixture* f) { f->field(0).type = TYPE_ULONG; }, "TYPE"},
      {"dim", [](FileFixture* f) { f->field(0).elements = 2; }, "DIM"},
      {"size", [](FileFixture* f) { f->field(1).size = 7; }, "SIZE"},
      {"over", [](FileFixture* f) { f->field(1).over = 1; }, "OVER"},
      {"places", [](FileFixture* f) { f->field(2).u.dec.places = 3; }, "PLACES"},
      {"fields", [](FileFixture* f) { f->fcb.nfields = 2; }, "FIELDS"},
      {"memos", [](FileFixture* f) { f->fcb.nmemos = 1; }, "MEMOS"},
      {"keys", [](FileFixture* f) { f->fcb.nkeys = 1; }, "KEYS"},
      {"memo to blob", [](FileFixture* f) { f->fcb.memos[0].attributes = MEMO_BLOB; }, "TYPE"},
      {"blob to memo", [](FileFixture* f) { f->fcb.memos[1].attributes = 0; }, "BINARY"},
      {"memo size", [](FileFixture* f) { f->fcb.memos[0].size = 9; }, "SIZE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileFixture* opener = make();
    c.change(opener);
    Orv$clearerror();
    int32_t rc = t->CheckLayout(&opener->fcb);
    if (c.word == nullptr) {
      EXPECT_EQ(rc, 0);
    } else {
      EXPECT_EQ(rc, ERR_STRUCTURE);
      std::string text = std::string(Orv$FILEERROR()) + Orv$ERROR();
      EXPECT_NE(text.find(std::string("(") + c.word + ")"), std::string::npos) << text;
    }
    delete opener;
  }
  t->Release();
  delete base;
}

// --- memo slots ---------------------------------------------------------

class MemoTableTest : public TableTest {
 protected:
  MemoTableTest() : TableTest({{10, 0}, {0, MEMO_BLOB}, {4, MEMO_BINARY}}) {}
  IMemBlob*& blob() { return reinterpret_cast<IMemBlob*&>(file_.fcb.memos[1].blob); }
  ~MemoTableTest() override {
    if (blob()) blob()->Release();
    blob() = nullptr;
  }
  uintptr_t StoredSlot(int32_t id, int memo) {
    EXPECT_EQ(table_->GetById(row_, id, false), 0);
    return MemReadSlot(table_->queue_buffer() + table_->slots_offset() + memo * kMemoSlotSize);
  }
};

TEST_F(MemoTableTest, RowBufferImageLayout) {
  auto* rb = static_cast<MemRowBuffer*>(row_);
  EXPECT_EQ(rb->Size(), 4 + file_.fcb.record_len + 2 + 3 * kMemoSlotSize);
  EXPECT_EQ(rb->flags_offset(), 4 + file_.fcb.record_len);
  EXPECT_EQ(rb->slots_offset(), 4 + file_.fcb.record_len + 2);
  file_.fcb.null_flags[1] = 1;
  row_->LoadFromRecord(&file_.fcb);
  EXPECT_EQ(row_->Buffer()[rb->flags_offset() + 1], 1);
}

TEST_F(MemoTableTest, BlankMemosStoreNoValueAndComeBackFilled) {
  ASSERT_EQ(AddRow(1), 0);  // all memos blank
  EXPECT_EQ(StoredSlot(1, 0), 0u);
  EXPECT_EQ(StoredSlot(1, 1), 0u);
  EXPECT_EQ(StoredSlot(1, 2), 0u);

  memcpy(file_.memo(0).data(), "hello     ", 10);
  memcpy(file_.memo(2).data(), "\1\2\3\4", 4);
  ASSERT_EQ(AddRow(2), 0);
  EXPECT_NE(StoredSlot(2, 0), 0u);
  EXPECT_NE(StoredSlot(2, 2), 0u);

  ASSERT_EQ(table_->GetById(row_, 1, true), 0);
  row_->StoreToRecord(&file_.fcb, true);
  EXPECT_EQ(std::string(file_.memo(0).data(), 10), std::string(10, ' '));
  EXPECT_EQ(std::string(file_.memo(2).data(), 4), std::string(4, '\0'));

  ASSERT_EQ(table_->GetById(row_, 2, true), 0);
  row_->StoreToRecord(&file_.fcb, true);
  EXPECT_EQ(std::string(file_.memo(0).data(), 10), "hello     ");

  // A put of the row with the memo blanked frees the row's block (the
  // sanitizer build reports a leak otherwise).
  memset(file_.memo(0).data(), ' ', 10);
  row_->LoadFromRecord(&file_.fcb);
  ASSERT_EQ(table_->GetById(row_, 2, false), 0);
  ASSERT_EQ(table_->Put(row_), 0);
  EXPECT_EQ(StoredSlot(2, 0), 0u);
  EXPECT_NE(StoredSlot(2, 2), 0u);
}

TEST_F(MemoTableTest, BlobsAreSharedAndMemosCopied) {
  blob() = NewMemBlob();
  blob() = blob()->SetData("abc", 3);
  memcpy(file_.memo(0).data(), "memo", 4);
  ASSERT_EQ(AddRow(1), 0);
  IMemBlob* b = blob();
  EXPECT_EQ(b->GetUsage(), 3);  // the file, the row buffer's holder, the row

  ASSERT_EQ(table_->GetById(row_, 1, true), 0);
  EXPECT_EQ(b->GetChanged(), 0);  // taking it from a row clears the mark
  row_->StoreToRecord(&file_.fcb, true);
  EXPECT_EQ(blob(), b);

  IMemTable* copy = nullptr;
  ASSERT_EQ(NewMemTable(&file_.fcb, &copy), 0);
  table_->CopyAllTo(copy);
  EXPECT_EQ(b->GetUsage(), 4);
  auto* mc = static_cast<MemTable*>(copy);
  ASSERT_EQ(copy->GetById(row_, 1, false), 0);
  uintptr_t memo_copy = MemReadSlot(mc->queue_buffer() + mc->slots_offset());
  EXPECT_NE(memo_copy, StoredSlot(1, 0));
  copy->Release();
  EXPECT_EQ(b->GetUsage(), 3);

  ASSERT_EQ(table_->GetById(row_, 1, false), 0);
  ASSERT_EQ(table_->DeleteCurrent(), 0);
  EXPECT_EQ(b->GetUsage(), 2);
  EXPECT_TRUE(table_->Verify());
}

// A put that writes the row's own BLOB back holds it once, as before (an
// extra count would keep the value alive after the row is gone).
TEST_F(MemoTableTest, PutOfTheSameBlobKeepsOneCount) {
  blob() = NewMemBlob();
  blob() = blob()->SetData("abc", 3);
  ASSERT_EQ(AddRow(1), 0);
  IMemBlob* b = blob();
  ASSERT_EQ(b->GetUsage(), 3);  // the file, the row buffer's holder, the row
  ASSERT_EQ(table_->GetById(row_, 1, true), 0);
  ASSERT_EQ(table_->Put(row_), 0);
  EXPECT_EQ(b->GetUsage(), 3);
  ASSERT_EQ(table_->GetById(row_, 1, false), 0);
  ASSERT_EQ(table_->DeleteCurrent(), 0);
  EXPECT_EQ(b->GetUsage(), 2);
}

TEST_F(MemoTableTest, FreeReleasesEveryValue) {
  blob() = NewMemBlob();
  blob() = blob()->SetData("x", 1);
  memcpy(file_.memo(0).data(), "m", 1);
  for (int i = 0; i < 50; i++) ASSERT_EQ(AddRow(i), 0);
  EXPECT_EQ(blob()->GetUsage(), 52);
  ASSERT_EQ(table_->Free(), 0);
  EXPECT_EQ(blob()->GetUsage(), 2);
  EXPECT_EQ(table_->Records(), 0);
}

}  // namespace
