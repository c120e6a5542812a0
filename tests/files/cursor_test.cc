// Cursor operations through the runtime's file statements: SET and RESET
// arm the cursor, NEXT and PREVIOUS position and step, SKIP, omit memos,
// the GET family and the queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/cursor.h"
#include "files/write.h"
#include "files/write_objects.h"
#include "host/dcheck.h"
#include "registry/mem_content.h"
#include "runtime/queue/queue.h"
#include "store/mem_index.h"
#include "tests/files/people_table.h"
#include "tests/support/test_file.h"

namespace {

using memtest::Id;
using memtest::People;
using memtest::ReadAll;
using Ids = std::vector<int>;

TEST(CursorOrder, SetByKeyReadsInKeyOrderBothWays) {
  People p("ORDER");
  ASSERT_TRUE(p->Set(p.by_name).ok());
  EXPECT_EQ(ReadAll(p.get()), (Ids{2, 5, 4, 3, 1}));
  // SET key then PREVIOUS starts at the last entry.
  ASSERT_TRUE(p->Set(p.by_name).ok());
  EXPECT_EQ(ReadAll(p.get(), false), (Ids{1, 3, 4, 5, 2}));
  // File order.
  ASSERT_TRUE(p->Set().ok());
  EXPECT_EQ(ReadAll(p.get()), (Ids{1, 2, 3, 4, 5}));
  ASSERT_TRUE(p->Set().ok());
  EXPECT_EQ(ReadAll(p.get(), false), (Ids{5, 4, 3, 2, 1}));
}

TEST(CursorOrder, SetFileByKeyFindsTheFirstMatchThenGoesInRowOrder) {
  People p("SETFK");
  p->SetField("NAME", "BEN");
  ASSERT_TRUE(p->SetByKey(p.by_name).ok());
  ASSERT_TRUE(p->Next().ok());
  EXPECT_EQ(Id(p.get()), 4);
  EXPECT_EQ(p->KeyNumber().value, 0);  // the key served the first read only
  EXPECT_EQ(ReadAll(p.get()), (Ids{5}));
}

TEST(CursorOrder, SetByValueAndFromEntryAndRow) {
  People p("SETKK");
  p->SetField("NAME", "BEN");
  ASSERT_TRUE(p->SetByValue(p.by_name).ok());
  EXPECT_EQ(ReadAll(p.get()), (Ids{4, 3, 1}));
  // SET(key, key, pointer): the entries of ANN from row 5 on.
  p->SetField("NAME", "ANN");
  ASSERT_TRUE(p->SetByValueFrom(p.by_name, 5).ok());
  EXPECT_EQ(ReadAll(p.get()), (Ids{5, 4, 3, 1}));
  ASSERT_TRUE(p->SetFrom(3).ok());
  EXPECT_EQ(ReadAll(p.get()), (Ids{3, 4, 5}));
  ASSERT_TRUE(p->SetFrom(3).ok());
  EXPECT_EQ(ReadAll(p.get(), false), (Ids{3, 2, 1}));
  // Entry numbers of BYID equal the row ids here.
  ASSERT_TRUE(p->SetFromEntry(p.by_id, 4).ok());
  EXPECT_EQ(ReadAll(p.get()), (Ids{4, 5}));
  EXPECT_EQ(p->KeyNumber().value, 1);
  ASSERT_TRUE(p->Set(p.by_name).ok());
  EXPECT_EQ(p->KeyNumber().value, 2);
}

TEST(CursorSkip, CountsAfterANextInFileAndKeyOrder) {
  // After a NEXT has read row r: skip 3 reads the fourth row after r, skip
  // -1 reads r again, skip 0 the row after r. Name order is 2 5 4 3 1.
  struct Case {
    int32_t skip;
    int file_from, file_expect;  // SET from row file_from, one NEXT
    int key_reads, key_expect;   // SET by name, key_reads NEXTs
  } cases[] = {{3, 1, 5, 1, 1}, {-1, 3, 3, 2, 5}, {0, 3, 4, 2, 4}};
  for (const Case& c : cases) {
    People p("SKIP");
    ASSERT_TRUE(p->SetFrom(c.file_from).ok());
    ASSERT_TRUE(p->Next().ok());
    ASSERT_TRUE(p->Skip(c.skip).ok());
    ASSERT_TRUE(p->Next().ok()) << "file skip " << c.skip;
    EXPECT_EQ(Id(p.get()), c.file_expect) << "file skip " << c.skip;

    ASSERT_TRUE(p->Set(p.by_name).ok());
    for (int i = 0; i < c.key_reads; ++i) ASSERT_TRUE(p->Next().ok());
    ASSERT_TRUE(p->Skip(c.skip).ok());
    ASSERT_TRUE(p->Next().ok()) << "key skip " << c.skip;
    EXPECT_EQ(Id(p.get()), c.key_expect) << "key skip " << c.skip;
  }
}

TEST(CursorSkip, SkipRightAfterSetStillPositionsFromTheSet) {
  People p("SETSKIP");
  ASSERT_TRUE(p->Set(p.by_name).ok());
  ASSERT_TRUE(p->Skip(2).ok());
  ASSERT_TRUE(p->Next().ok());
  EXPECT_EQ(Id(p.get()), 4);  // the third entry: ANN ANN BEN
  EXPECT_EQ(ReadAll(p.get()), (Ids{3, 1}));

  ASSERT_TRUE(p->Set().ok());
  ASSERT_TRUE(p->Skip(1).ok());
  ASSERT_TRUE(p->Next().ok());
  EXPECT_EQ(Id(p.get()), 2);

  // RESET, then SKIP, then PREVIOUS.
  ASSERT_TRUE(p->Get(4).ok());
  orv::Result pos = p->Position();
  ASSERT_TRUE(p->Reset(pos.text).ok());
  ASSERT_TRUE(p->Skip(1).ok());
  ASSERT_TRUE(p->Previous().ok());
  EXPECT_EQ(Id(p.get()), 3);
}

TEST(CursorSkip, NextPastTheEndGives33AndClearsTheSkip) {
  People p("PASTEND");
  ASSERT_TRUE(p->SetFrom(4).ok());
  ASSERT_TRUE(p->Next().ok());
  ASSERT_TRUE(p->Skip(5).ok());
  EXPECT_EQ(p->Next().code, 33);
  EXPECT_EQ(p->fcb()->pending_skip, 0);
  EXPECT_EQ(Id(p.get()), 4);  // nothing copied
  EXPECT_EQ(p->Pointer().value, 4);
  ASSERT_TRUE(p->Set().ok());
  ASSERT_TRUE(p->Next().ok());
  EXPECT_EQ(Id(p.get()), 1);  // no skip left over
}

// NEXT that passes rows and then hits the end leaves the record buffer and
// the current row id on the same row, so PUT writes that row.
TEST(CursorSkip, PutAfterSkipsPastTheEndWritesTheRowInTheBuffer) {
  People p("SKIPPUT");
  ASSERT_TRUE(p->SetFrom(3).ok());
  ASSERT_TRUE(p->Next().ok());   // row 3 in the buffer
  ASSERT_TRUE(p->Skip(2).ok());  // passes 4 and 5, then the end
  EXPECT_EQ(p->Next().code, 33);
  EXPECT_EQ(p->Pointer().value, 3);
  p->SetField("NAME", "ZED");
  ASSERT_TRUE(p->Put().ok());
  ASSERT_TRUE(p->Get(5).ok());
  EXPECT_EQ(p->Field("NAME"), "ANN");
  EXPECT_EQ(Id(p.get()), 5);
  ASSERT_TRUE(p->Get(3).ok());
  EXPECT_EQ(p->Field("NAME"), "ZED");
  EXPECT_EQ(Id(p.get()), 3);
}

TEST(CursorMemos, OmitMemosAppliesToOneReadStepOnly) {
  People p("OMIT", false);
  ASSERT_TRUE(memtest::AddRow(p.get(), 1, "A", 0, "one").ok());
  ASSERT_TRUE(memtest::AddRow(p.get(), 2, "B", 0, "two").ok());
  ASSERT_TRUE(memtest::AddRow(p.get(), 3, "C", 0, "three").ok());
  ASSERT_TRUE(memtest::AddRow(p.get(), 4, "D", 0, "four").ok());
  p->SetMemo("NOTES", "mine");
  ASSERT_TRUE(p->Set().ok());
  ASSERT_TRUE(p->OmitMemos().ok());
  ASSERT_TRUE(p->Next().ok());
  EXPECT_EQ(Id(p.get()), 1);
  EXPECT_EQ(p->Memo("NOTES").substr(0, 4), "mine");
  ASSERT_TRUE(p->Next().ok());
  EXPECT_EQ(p->Memo("NOTES").substr(0, 3), "two");

  // A GET ignores the flag and clears it.
  ASSERT_TRUE(p->OmitMemos().ok());
  ASSERT_TRUE(p->Get(3).ok());
  EXPECT_EQ(p->Memo("NOTES").substr(0, 5), "three");
  EXPECT_EQ(p->fcb()->omit_memos, 0);

  // The first skip step already clears it: the row is read with its memo.
  ASSERT_TRUE(p->Set().ok());
  ASSERT_TRUE(p->OmitMemos().ok());
  ASSERT_TRUE(p->Skip(2).ok());
  ASSERT_TRUE(p->Next().ok());
  EXPECT_EQ(Id(p.get()), 3);
  EXPECT_EQ(p->Memo("NOTES").substr(0, 5), "three");
}

TEST(CursorPositions, ResetByFileAndKey) {
  {
    // No current row yet: the position of row id 0.
    People empty("RESET0", false);
    orv::Result none = empty->Position();
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.text, std::string(4, '\0'));
  }
  People p("RESET");

  ASSERT_TRUE(p->Get(3).ok());
  orv::Result pos = p->Position();
  ASSERT_EQ(pos.text.size(), 4u);
  EXPECT_EQ(p->Reset(pos.text.substr(0, 3)).code, 35);
  ASSERT_TRUE(p->Reset(pos.text).ok());
  ASSERT_TRUE(p->Next().ok());
  EXPECT_EQ(Id(p.get()), 3);
  ASSERT_TRUE(p->Next().ok());
  EXPECT_EQ(Id(p.get()), 4);

  // Key position of row 5 in name order, then RESET by key from it.
  ASSERT_TRUE(p->Get(5).ok());
  orv::Result kpos = p->Position(p.by_name);
  ASSERT_TRUE(kpos.ok()) << kpos.code;
  EXPECT_EQ(p->Reset(p.by_name, kpos.text.substr(0, kpos.text.size() - 1)).code, 35);
  ASSERT_TRUE(p->Reset(p.by_name, kpos.text).ok());
  EXPECT_EQ(ReadAll(p.get()), (Ids{5, 4, 3, 1}));
  ASSERT_TRUE(p->Reset(p.by_name, kpos.text).ok());
  EXPECT_EQ(ReadAll(p.get(), false), (Ids{5, 2}));

  // GET by a key position reads that entry's row.
  ASSERT_TRUE(p->GetByPosition(p.by_name, kpos.text).ok());
  EXPECT_EQ(Id(p.get()), 5);
  ASSERT_TRUE(p->GetByPosition(pos.text).ok());
  EXPECT_EQ(Id(p.get()), 3);
  EXPECT_EQ(p->GetByPosition(std::string("\x01\x00", 2)).code, 35);
}

// The position the frame keeps after each NEXT is the one POSITION reports.
TEST(CursorPositions, SavedPositionAfterAKeyReadIsTheKeyPosition) {
  People p("SAVEDPOS");
  ASSERT_TRUE(p->Set(p.by_name).ok());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(p->Next().ok());
    Drv_FCB* fcb = p->fcb();
    ASSERT_NE(fcb->saved_pos, nullptr);
    std::string saved(fcb->saved_pos, fcb->saved_pos_len);
    EXPECT_EQ(saved, p->Position(p.by_name).text) << i;
  }
}

// Bytes of secondary indexes in the queue of a key (a lookup by row id
// makes one over the whole key, O(n) once).
size_t KeyIndexBytes(People& p, int key) {
  auto* index = static_cast<MemIndex*>(mem_index(&p->fcb()->keys[key]));
  return static_cast<orv_queue::Queue*>(index->queue())->Memory().index_bytes;
}

// The NEXT that ends a scan saves the position of the row read before,
// and key POSITION after a GET reports the entry of the row in the buffer:
// both find the entry by its key value, with no index over the whole key.
// The plain lookup by row id (the reference paths) does build one, which
// is what the figure shows.
TEST(CursorPositions, EndOfScanAndKeyPositionBuildNoIndexOverTheKey) {
  for (bool reference : {false, true}) {
    People p("NOINDEX");
    for (int i = 6; i <= 200; ++i)
      ASSERT_TRUE(memtest::AddRow(p.get(), i, "N" + std::to_string(i % 37)).ok());
    mem_cursor_reference_paths = reference;
    const size_t before = KeyIndexBytes(p, 1);
    ASSERT_TRUE(p->Set(p.by_name).ok());
    int32_t last = 0;
    EXPECT_EQ(ReadAll(p.get(), true, &last).size(), 200u);
    EXPECT_EQ(last, 33);
    const int end_id = Id(p.get());
    const std::string saved(p->fcb()->saved_pos, p->fcb()->saved_pos_len);
    ASSERT_TRUE(p->Get(17).ok());
    const std::string at17 = p->Position(p.by_name).text;
    mem_cursor_reference_paths = false;
    if (reference) {
      EXPECT_GT(KeyIndexBytes(p, 1), before);
      continue;
    }
    EXPECT_EQ(KeyIndexBytes(p, 1), before);
    // The same answers as the lookup by row id.
    mem_cursor_reference_paths = true;
    EXPECT_EQ(p->Position(p.by_name).text, at17);
    ASSERT_TRUE(p->Get(end_id).ok());
    EXPECT_EQ(p->Position(p.by_name).text, saved);
    mem_cursor_reference_paths = false;
  }
}

TEST(CursorGet, MissingRowsGive35AndLeaveTheBuffer) {
  People p("GET");
  ASSERT_TRUE(p->Get(2).ok());
  std::vector<uint8_t> before(p->record(), p->record() + p->record_length());
  EXPECT_EQ(p->Get(99).code, 35);
  EXPECT_EQ(p->GetByEntry(p.by_id, 99).code, 35);
  p->SetField("ID", 42);
  EXPECT_EQ(p->GetByKey(p.by_id).code, 35);
  p->SetField("ID", 2);
  EXPECT_EQ(std::vector<uint8_t>(p->record(), p->record() + p->record_length()), before);
  EXPECT_EQ(p->Pointer().value, 2);

  p->SetField("ID", 4);
  ASSERT_TRUE(p->GetByKey(p.by_id).ok());
  EXPECT_EQ(p->Field("NAME"), "BEN");
  EXPECT_EQ(p->Pointer().value, 4);
  EXPECT_EQ(p->KeyPointer(p.by_id).value, 4);
  p->SetField("NAME", "ANN");
  ASSERT_TRUE(p->GetByKey(p.by_name).ok());
  EXPECT_EQ(Id(p.get()), 2);  // the first of the equal entries
}

// GET through a unique LONG key reads the row beside the key's lookup,
// through the table's own map of the field: whatever the table holds
// (rows APPENDed with a value the key has, values moved by PUT, gone by
// DELETE, past the map's range or negative), the row read is the key's.
TEST(CursorGet, ByAUniqueLongKeyReadsTheRowOfTheKeysEntry) {
  People p("GETMAP");
  auto get = [&](int id) -> std::string {
    p->SetField("ID", id);
    orv::Result r = p->GetByKey(p.by_id);
    if (!r.ok()) return std::to_string(r.code);
    EXPECT_EQ(Id(p.get()), id);
    return p->Field("NAME");
  };
  EXPECT_EQ(get(3), "CAT");
  memtest::Fill(p.get(), 3, "ZED");
  ASSERT_TRUE(p->Append().ok());  // a second row with ID 3, not in BYID
  EXPECT_EQ(get(3), "CAT");
  ASSERT_EQ(get(4), "BEN");
  p->SetField("ID", 40);
  ASSERT_TRUE(p->Put().ok());
  EXPECT_EQ(get(40), "BEN");
  EXPECT_EQ(get(4), "35");
  ASSERT_TRUE(memtest::AddRow(p.get(), 1 << 30, "FAR").ok());
  ASSERT_TRUE(memtest::AddRow(p.get(), -7, "NEG").ok());
  EXPECT_EQ(get(1 << 30), "FAR");
  EXPECT_EQ(get(-7), "NEG");
  ASSERT_EQ(get(2), "ANN");
  ASSERT_TRUE(p->Delete().ok());
  EXPECT_EQ(get(2), "35");
  EXPECT_EQ(get(5), "ANN");
  EXPECT_EQ(get(1), "DAN");
}

TEST(CursorGet, GetLeavesTheSequenceWhereItStood) {
  People p("GETSEQ");
  ASSERT_TRUE(p->Set(p.by_name).ok());
  ASSERT_TRUE(p->Next().ok());
  ASSERT_TRUE(p->Next().ok());  // row 5
  ASSERT_TRUE(p->Get(1).ok());
  ASSERT_TRUE(p->Next().ok());
  EXPECT_EQ(Id(p.get()), 4);
}

TEST(CursorQueries, RecordsAndRecordsExceed) {
  People p("QUERY");
  EXPECT_EQ(p->Records().value, 5);
  EXPECT_EQ(p->KeyRecords(p.by_name).value, 5);
  EXPECT_EQ(p->RecordsExceed(5).value, 0);
  EXPECT_EQ(p->RecordsExceed(4).value, 1);
  People empty("QUERY0", false);
  EXPECT_EQ(empty->RecordsExceed(0).value, 0);
  EXPECT_EQ(empty->Records().value, 0);
  EXPECT_EQ(empty->Next().code, 33);
  EXPECT_EQ(empty->Previous().code, 33);
}

// A dynamic index that was never built in this open has no index: every
// cursor operation answers, none follows a missing object.
TEST(CursorDynamic, KeyWithoutAnIndexAnswersInsteadOfFaulting) {
  orv::FileDecl d = memtest::PeopleDecl(memtest::FreshName("NOINDEX"));
  d.DynamicIndex("BYORDER");
  auto f = memtest::Declare(d);
  memtest::CreateAndOpen(f.get());
  ASSERT_TRUE(memtest::AddRow(f.get(), 1, "A").ok());
  ASSERT_TRUE(memtest::AddRow(f.get(), 2, "A").ok());  // duplicate tests skip it
  FileKey* dyn = f->KeyAt("BYORDER");
  ASSERT_TRUE(f->Set(dyn).ok());
  EXPECT_EQ(f->Next().code, 33);
  EXPECT_EQ(f->Previous().code, 33);
  EXPECT_EQ(f->GetByKey(dyn).code, 35);
  EXPECT_EQ(f->GetByEntry(dyn, 1).code, 35);
  EXPECT_EQ(f->KeyRecords(dyn).code, 80);
  EXPECT_EQ(f->Position(dyn).code, 80);
  EXPECT_EQ(f->Reset(dyn, std::string(16, '\0')).code, 80);
  EXPECT_EQ(f->DuplicateKey(dyn).value, 0);
  EXPECT_TRUE(f->Put().ok());
  EXPECT_TRUE(f->Delete().ok());
  EXPECT_EQ(f->Records().value, 1);
}

// Another file's DELETE does not reach this file's private dynamic index; a
// read through it passes over the entries of rows that are gone.
TEST(CursorDynamic, ReadsPassOverRowsDeletedSinceTheBuild) {
  std::string name = memtest::FreshName("STALE");
  orv::FileDecl d = memtest::PeopleDecl(name);
  d.DynamicIndex("BYORDER");
  auto a = memtest::Declare(d);
  auto b = memtest::Declare(d);
  memtest::CreateAndOpen(a.get());
  ASSERT_TRUE(b->Open(memtest::kReadWriteShared).ok());
  const char* names[] = {"E", "D", "C", "B", "A"};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(memtest::AddRow(a.get(), i + 1, names[i]).ok());
  FileKey* dyn = a->KeyAt("BYORDER");
  ASSERT_TRUE(a->BuildIndex(dyn, "NAME").ok());
  // b deletes rows 2 (D) and 5 (A).
  ASSERT_TRUE(b->Get(2).ok());
  ASSERT_TRUE(b->Delete().ok());
  ASSERT_TRUE(b->Get(5).ok());
  ASSERT_TRUE(b->Delete().ok());
  ASSERT_TRUE(a->Set(dyn).ok());
  int32_t end = 0;
  EXPECT_EQ(ReadAll(a.get(), true, &end), (Ids{4, 3, 1}));
  EXPECT_EQ(end, 33);
  ASSERT_TRUE(a->Set(dyn).ok());
  EXPECT_EQ(ReadAll(a.get(), false), (Ids{1, 3, 4}));
  ASSERT_TRUE(a->Set(dyn).ok());
  ASSERT_TRUE(a->Skip(1).ok());
  ASSERT_TRUE(a->Next().ok());
  EXPECT_EQ(Id(a.get()), 3);
}

// The host refuses cursor and write statements on a closed file; called
// directly anyway, the operations answer instead of following a null table.
TEST(CursorClosed, UnboundFileAnswersWithoutTouchingTheStore) {
  People p("CLOSED");
  ASSERT_TRUE(p->Close().ok());
  EXPECT_EQ(p->Next().code, 7);  // the host's answer
  Drv_FCB* fcb = p->fcb();
  ASSERT_EQ(fcb->table, nullptr);
  intptr_t v = 5;
  EXPECT_EQ(mem_read_next(fcb, true), 7);
  EXPECT_EQ(mem_get_by_row(fcb, 1), 7);
  EXPECT_EQ(mem_add(fcb), 7);
  EXPECT_EQ(mem_delete(fcb), 7);
  EXPECT_EQ(mem_records_exceed(fcb, 0, &v), 0);
  EXPECT_EQ(v, 0);
}

#if MEM_DCHECK_IS_ON
// The cursor and the record writes run under the file's content lock,
// which the frame takes; called on a bound file without it, they stop at
// their check instead of reaching the store.
TEST(CursorLockDeathTest, BoundFileOperationsOutsideTheContentLockStop) {
  People p("NOLOCK");
  Drv_FCB* fcb = p->fcb();
  ASSERT_NE(fcb->content, nullptr);
  intptr_t v = 0;
  EXPECT_DEATH(mem_records(fcb, &v), "content lock is held");
  EXPECT_DEATH(mem_add(fcb), "content lock is held");
  MemContentLock lock(mem_content_of(fcb));
  EXPECT_EQ(mem_records(fcb, &v), 0);
  EXPECT_EQ(v, 5);
}
#endif

}  // namespace
