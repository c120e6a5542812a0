// File state snapshots as a program uses them: save, restore and free
// through the runtime's file statements on MEMORY files.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host/errors.h"
#include "runtime/core/state.h"
#include "runtime/program/program.h"
#include "tests/support/test_file.h"

namespace {

using orv::File;
using orv::FileDecl;
using orv::Result;

// ITEMS: ID (unique key BYID), NAME (key BYNAME, duplicates), a 20-byte
// memo NOTES and a BLOB DATA.
std::unique_ptr<File> Declare(const std::string& name) {
  FileDecl d("ITEMS");
  d.Name(name)
      .Create()
      .Long("ID")
      .String("NAME", 10)
      .Key("BYID", {"+ID"})
      .Key("BYNAME", {"+NAME"}, orv::kKeyDup)
      .Memo("NOTES", 20)
      .Blob("DATA");
  return memtest::Declare(d);
}

std::string BlobOf(File& f) {
  const int m = f.MemoNumber("DATA");
  Result size = f.BlobSize(m);
  if (size.value == 0) return "";
  return f.BlobRead(m, 0, static_cast<int32_t>(size.value) - 1).text;
}

void SetBlob(File& f, const std::string& bytes) {
  const int m = f.MemoNumber("DATA");
  ASSERT_TRUE(f.BlobPropSet(m, "31929", "0").ok());
  if (!bytes.empty()) {
    ASSERT_TRUE(f.BlobWrite(m, 0, static_cast<int32_t>(bytes.size()) - 1, bytes).ok());
  }
}

// A file on a new content with rows 1..n: NAME "N<i>" (so BYNAME runs in
// ID order too), NOTES "note <i>", DATA "blob <i>". Left open.
std::unique_ptr<File> OpenTable(const std::string& base, int n = 5) {
  auto f = Declare(memtest::FreshName("snap_" + base));
  EXPECT_TRUE(f->Create().ok());
  EXPECT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  for (int i = 1; i <= n; ++i) {
    f->SetField("ID", i);
    f->SetField("NAME", "N" + std::to_string(i));
    f->SetMemo("NOTES", "note " + std::to_string(i));
    SetBlob(*f, "blob " + std::to_string(i));
    EXPECT_TRUE(f->Add().ok());
  }
  return f;
}

int Id(const File& f) {
  return static_cast<int>(f.FieldAsNumber("ID"));
}

intptr_t Save(File& f, bool with_blobs = true) {
  Result r = f.SaveState(with_blobs);
  EXPECT_TRUE(r.ok()) << r.code << " " << r.message;
  EXPECT_NE(r.value, 0);
  return r.value;
}

// FREE answers 0 and, like every snapshot statement, leaves the thread's
// error state as it finds it: start from a clean one.
void Free(File& f, intptr_t h) {
  Orv$clearerror();
  EXPECT_EQ(f.FreeState(h).code, 0);
}

bool IsOpen(File& f) {
  return f.fcb() != nullptr && (f.fcb()->state & STATE_OPEN) != 0;
}

// Restore with and without BLOBs saved, with and without the record: the
// position comes back in every case; the record buffer, NULL flags, MEMO
// and BLOB only when asked (and the BLOB only when it was saved).
TEST(SnapshotTest, RecordBufferMemosBlobsAndNullFlags) {
  struct Case {
    bool with_blobs, restore_record;
  } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "with_blobs " << c.with_blobs << " restore_record " << c.restore_record);
    auto f = OpenTable("record");
    ASSERT_TRUE(f->Set(f->KeyAt("BYID")).ok());
    ASSERT_TRUE(f->Next().ok());
    ASSERT_TRUE(f->Next().ok());
    ASSERT_EQ(Id(*f), 2);
    // The buffer differs from the stored row, so that what the restore's
    // re-read brings is told apart from what the snapshot brings.
    f->SetMemo("NOTES", "saved note");
    SetBlob(*f, "SAVED BLOB");
    Drv_FCB* fcb = f->fcb();
    ASSERT_GE(fcb->nfields, 2u);
    fcb->null_flags[1] = 1;
    const intptr_t h = Save(*f, c.with_blobs);

    f->SetField("ID", 99);
    f->SetMemo("NOTES", "changed");
    SetBlob(*f, "CHANGED BYTES");
    fcb->null_flags[0] = 1;
    fcb->null_flags[1] = 0;

    Result r = f->RestoreState(h, c.restore_record);
    EXPECT_EQ(r.code, 0) << r.message;
    fcb = f->fcb();
    if (c.restore_record) {
      EXPECT_EQ(Id(*f), 2);
      EXPECT_EQ(f->Memo("NOTES"), "saved note");
      EXPECT_EQ(fcb->null_flags[0], 0);
      EXPECT_EQ(fcb->null_flags[1], 1);
      // Unsaved BLOBs are left as the re-read of the record left them.
      EXPECT_EQ(BlobOf(*f), c.with_blobs ? "SAVED BLOB" : "blob 2");
    } else {
      EXPECT_EQ(Id(*f), 99);
      EXPECT_EQ(f->Memo("NOTES"), "changed");
      EXPECT_EQ(fcb->null_flags[0], 1);
      EXPECT_EQ(fcb->null_flags[1], 0);
      EXPECT_EQ(BlobOf(*f), "CHANGED BYTES");
    }
    ASSERT_TRUE(f->Next().ok());
    EXPECT_EQ(Id(*f), 3) << "the sequence continues after the saved record";
    Free(*f, h);
  }
}

// Saved open in key order after NEXT, closed, restored: open again, on the
// saved record, and NEXT continues after it. A second restore does the
// same without a SET or restored position of its own.
TEST(SnapshotTest, KeyOrderComesBackAfterClose) {
  auto f = OpenTable("keyorder");
  ASSERT_TRUE(f->Set(f->KeyAt("BYNAME")).ok());
  ASSERT_TRUE(f->Next().ok());
  ASSERT_TRUE(f->Next().ok());
  const intptr_t h = Save(*f);
  ASSERT_TRUE(f->Close().ok());
  ASSERT_FALSE(IsOpen(*f));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    f->SetField("ID", 0);
    Result r = f->RestoreState(h, true);
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_TRUE(IsOpen(*f));
    EXPECT_EQ(Id(*f), 2);
    EXPECT_EQ(f->fcb()->restored_pos, nullptr) << "the re-read set the sequence up";
    ASSERT_TRUE(f->Next().ok());
    EXPECT_EQ(Id(*f), 3);
    ASSERT_TRUE(f->Next().ok());
    EXPECT_EQ(Id(*f), 4);
    Result key_number = f->KeyNumber();
    EXPECT_EQ(key_number.value, 2) << "still in BYNAME order";
  }
  Free(*f, h);
}

// PREVIOUS in file order: the restore re-reads backwards and PREVIOUS
// continues before the saved record.
TEST(SnapshotTest, PreviousInFileOrder) {
  auto f = OpenTable("previous");
  ASSERT_TRUE(f->Set().ok());
  ASSERT_TRUE(f->Previous().ok());
  ASSERT_TRUE(f->Previous().ok());
  ASSERT_EQ(Id(*f), 4);
  const intptr_t h = Save(*f);
  ASSERT_TRUE(f->Close().ok());
  EXPECT_EQ(f->RestoreState(h, true).code, 0);
  EXPECT_EQ(Id(*f), 4);
  ASSERT_TRUE(f->Previous().ok());
  EXPECT_EQ(Id(*f), 3);
  Free(*f, h);
}

// The record was read by GET after a NEXT: the restore re-reads it by
// position and leaves the sequence to continue from the NEXT's record,
// every time the snapshot is restored.
TEST(SnapshotTest, RecordByGetSequenceByNext) {
  auto f = OpenTable("getnext");
  ASSERT_TRUE(f->Set().ok());
  ASSERT_TRUE(f->Next().ok());
  ASSERT_TRUE(f->Next().ok());
  ASSERT_TRUE(f->Get(4).ok());
  const intptr_t h = Save(*f);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(f->Set().ok());
    ASSERT_TRUE(f->Next().ok());
    EXPECT_EQ(f->RestoreState(h, true).code, 0);
    EXPECT_EQ(Id(*f), 4);
    EXPECT_EQ(f->Pointer().value, 4);
    ASSERT_TRUE(f->Next().ok());
    EXPECT_EQ(Id(*f), 3) << "NEXT continues after the record the sequence stood on";
  }
  Free(*f, h);
}

// A sequence set up but not read yet comes back as that sequence.
TEST(SnapshotTest, SetAndResetSequences) {
  auto f = OpenTable("sequences");
  struct Case {
    const char* name;
    std::function<void(File&)> arm;
    int first_id;
  };
  auto by_id = [&](File& g) { return g.KeyAt("BYID"); };
  std::string pos_of_3;
  {
    ASSERT_TRUE(f->Get(3).ok());
    pos_of_3 = f->Position().text;
  }
  Case cases[] = {
      {"SET(file)", [](File& g) { g.Set(); }, 1},
      {"SET(file, pointer)", [](File& g) { g.SetFrom(4); }, 4},
      {"SET(key)", [&](File& g) { g.Set(by_id(g)); }, 1},
      {"SET(key, key)",
       [&](File& g) {
         g.SetField("ID", 3);
         g.SetByValue(by_id(g));
       },
       3},
      {"RESET(file)", [&](File& g) { g.Reset(pos_of_3); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arm(*f);
    const intptr_t h = Save(*f);
    ASSERT_TRUE(f->SetFrom(5).ok());
    ASSERT_TRUE(f->Next().ok());
    EXPECT_EQ(f->RestoreState(h, true).code, 0);
    ASSERT_TRUE(f->Next().ok());
    EXPECT_EQ(Id(*f), c.first_id);
    Free(*f, h);
  }
}

// Saved while closed, opened since: the restore closes the file.
TEST(SnapshotTest, SavedClosedRestoresClosed) {
  auto f = OpenTable("closed");
  ASSERT_TRUE(f->Close().ok());
  const intptr_t h = Save(*f);
  ASSERT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  ASSERT_TRUE(f->Set().ok());
  ASSERT_TRUE(f->Next().ok());
  EXPECT_EQ(f->RestoreState(h, true).code, 0);
  EXPECT_FALSE(IsOpen(*f));
  EXPECT_EQ(f->Next().code, ERR_NOT_OPEN);
  Free(*f, h);
}

// The saved record was deleted by another opener: 35, whether the record
// was reached by NEXT or by position.
TEST(SnapshotTest, SavedRecordDeletedByAnotherOpener) {
  for (bool by_next : {true, false}) {
    SCOPED_TRACE(by_next ? "NEXT" : "GET");
    auto f = OpenTable("deleted");
    if (by_next) {
      ASSERT_TRUE(f->Set(f->KeyAt("BYID")).ok());
      ASSERT_TRUE(f->Next().ok());
      ASSERT_TRUE(f->Next().ok());
    } else {
      ASSERT_TRUE(f->Get(2).ok());
    }
    const intptr_t h = Save(*f);
    auto other = Declare(f->fcb()->name);
    ASSERT_TRUE(other->Open(memtest::kReadWriteShared).ok());
    ASSERT_TRUE(other->Get(2).ok());
    ASSERT_TRUE(other->Delete().ok());
    EXPECT_EQ(f->RestoreState(h, true).code, 35);
    EXPECT_EQ(Id(*f), 2) << "the rest of the restore still runs";
    // The row that PUT and DELETE act on is the deleted one, as it would
    // be had the program stood there while the other opener deleted it.
    EXPECT_EQ(f->Pointer().value, 2);
    EXPECT_EQ(f->Delete().code, 35);
    if (by_next) {
      // The sequence goes on from the saved entry: the one after it.
      ASSERT_TRUE(f->Next().ok());
      EXPECT_EQ(Id(*f), 3);
      ASSERT_TRUE(f->RestoreState(h, true).code == 35);
      ASSERT_TRUE(f->Previous().ok());
      EXPECT_EQ(Id(*f), 1);
    }
    Free(*f, h);
  }
  // The last record in key order deleted: the re-read finds nothing after
  // it, which is no success either.
  auto f = OpenTable("deleted_last", 3);
  ASSERT_TRUE(f->Set(f->KeyAt("BYID")).ok());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f->Next().ok());
  const intptr_t h = Save(*f);
  auto other = Declare(f->fcb()->name);
  ASSERT_TRUE(other->Open(memtest::kReadWriteShared).ok());
  ASSERT_TRUE(other->Get(3).ok());
  ASSERT_TRUE(other->Delete().ok());
  EXPECT_EQ(f->RestoreState(h, true).code, 35);
  EXPECT_EQ(f->Next().code, 33);
  ASSERT_EQ(f->RestoreState(h, true).code, 35);
  ASSERT_TRUE(f->Previous().ok());
  EXPECT_EQ(Id(*f), 2);
  Free(*f, h);
}

// What a listing (save, reads, restore) used to leave behind: after the
// restore the next statements see the file as at the save.
TEST(SnapshotTest, ReadsBetweenSaveAndRestoreLeaveNoTrace) {
  // Reads as a listing does them: by a key, here backwards to its start.
  auto list_by = [](File& f, const char* key) {
    f.Set(f.KeyAt(key));
    while (f.Previous().ok()) {
    }
  };
  struct Case {
    const char* name;
    std::function<void(File&)> before;  // the program's statements before the save
    std::function<void(File&)> after;   // and its checks after the restore
  } cases[] = {
      {"PUT acts on the row added last",
       [](File& f) {
         f.SetField("ID", 7);
         f.SetField("NAME", "A7");
         ASSERT_TRUE(f.Add().ok());
       },
       [](File& f) {
         f.SetField("NAME", "B7");
         ASSERT_TRUE(f.Put().ok());
         ASSERT_TRUE(f.Get(6).ok());
         EXPECT_EQ(f.Field("NAME"), "B7");
         ASSERT_TRUE(f.Get(5).ok());
         EXPECT_EQ(f.Field("NAME"), "N5");
       }},
      {"a second DELETE has no current row",
       [](File& f) {
         ASSERT_TRUE(f.Get(2).ok());
         ASSERT_TRUE(f.Delete().ok());
       },
       [](File& f) {
         EXPECT_EQ(f.Delete().code, 35);
         EXPECT_EQ(f.Records().value, 4);
       }},
      {"a sequence past the end stays there",
       [](File& f) {
         ASSERT_TRUE(f.Set(f.KeyAt("BYID")).ok());
         while (f.Next().ok()) {
         }
       },
       [](File& f) {
         f.SetField("ID", 42);
         EXPECT_EQ(f.Next().code, 33);
         EXPECT_EQ(Id(f), 42) << "the record buffer is not replaced";
         ASSERT_TRUE(f.Previous().ok());
         EXPECT_EQ(Id(f), 4);
       }},
      {"the current key and every key's POINTER",
       [](File& f) {
         ASSERT_TRUE(f.Set(f.KeyAt("BYID")).ok());
         ASSERT_TRUE(f.Next().ok());
       },
       [](File& f) {
         EXPECT_EQ(f.KeyNumber().value, 1);
         EXPECT_EQ(f.KeyPointer(f.KeyAt("BYID")).value, 1);
         EXPECT_EQ(f.KeyPointer(f.KeyAt("BYNAME")).value, 5) << "as the last ADD left it";
         ASSERT_TRUE(f.Next().ok());
         EXPECT_EQ(Id(f), 2);
       }},
      {"a pending SKIP",
       [](File& f) {
         ASSERT_TRUE(f.Set(f.KeyAt("BYID")).ok());
         ASSERT_TRUE(f.Skip(2).ok());
       },
       [](File& f) {
         ASSERT_TRUE(f.Next().ok());
         EXPECT_EQ(Id(f), 3);
       }},
      {"SET of a key at an entry number",
       [](File& f) { ASSERT_TRUE(f.SetFromEntry(f.KeyAt("BYID"), 4).ok()); },
       [](File& f) {
         ASSERT_TRUE(f.Next().ok());
         EXPECT_EQ(Id(f), 4);
         ASSERT_TRUE(f.Next().ok());
         EXPECT_EQ(Id(f), 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = OpenTable("trace");
    c.before(*f);
    // The save answers with the error state the program has (33 after a
    // sequence ran past its end), and the restore with the same.
    const int32_t saved_code = Orv$ERRORCODE();
    const intptr_t h = f->SaveState(true).value;
    ASSERT_NE(h, 0);
    list_by(*f, "BYNAME");
    f->Get(1);
    EXPECT_EQ(f->RestoreState(h, true).code, saved_code);
    Free(*f, h);
    c.after(*f);
  }
}

// An empty table: NEXT after a listing by another key answers 33.
TEST(SnapshotTest, EmptyTableStaysAtItsEnd) {
  auto f = OpenTable("empty", 0);
  ASSERT_TRUE(f->Set(f->KeyAt("BYID")).ok());
  EXPECT_EQ(f->Next().code, 33);
  const intptr_t h = f->SaveState(true).value;
  ASSERT_NE(h, 0);
  f->Set(f->KeyAt("BYNAME"));
  f->Next();
  EXPECT_EQ(f->RestoreState(h, true).code, 33) << "the saved error state";
  Free(*f, h);
  EXPECT_EQ(f->KeyNumber().value, 1);
  EXPECT_EQ(f->Next().code, 33);
}

// The re-open fails (content removed: 2; refused by another holder: 5):
// the restore answers that error, the file stays closed and the record
// buffer as it was.
TEST(SnapshotTest, FailedReopenIsAnError) {
  for (int32_t expected : {2, 5}) {
    SCOPED_TRACE(expected);
    auto f = OpenTable("reopen");
    ASSERT_TRUE(f->Get(2).ok());
    const intptr_t h = Save(*f);
    ASSERT_TRUE(f->Close().ok());
    auto other = Declare(f->fcb()->name);
    if (expected == 2) {
      ASSERT_TRUE(other->Remove().ok());
    } else {
      ASSERT_TRUE(other->Open(memtest::kReadWriteExclusive).ok());  // read and write, deny all
    }
    f->SetField("ID", 77);
    EXPECT_EQ(f->RestoreState(h, true).code, expected);
    EXPECT_FALSE(IsOpen(*f));
    EXPECT_EQ(Id(*f), 77);
    Free(*f, h);
  }
}

// Handles are checked: null, freed and forged numbers answer 78 and free
// of them does nothing; another file's live snapshot answers 47 and
// changes nothing on either file.
TEST(SnapshotTest, HandlesAreChecked) {
  auto f = OpenTable("handles");
  auto g = OpenTable("handles_other");
  ASSERT_TRUE(f->Get(2).ok());
  ASSERT_TRUE(g->Get(3).ok());
  const intptr_t mine = Save(*f);
  const intptr_t theirs = Save(*g);
  const intptr_t freed = Save(*f);
  Free(*f, freed);
  EXPECT_NE(Save(*f), freed) << "a handle is never handed out again";

  Drv_FCB* fcb = f->fcb();
  for (intptr_t bad : {intptr_t{0}, freed, mine + 1000, intptr_t{-1}, intptr_t{0x7FFFFFFF},
                       reinterpret_cast<intptr_t>(fcb)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(f->RestoreState(bad, true).code, 78);
    Free(*f, bad);
  }
  f->SetField("ID", 55);
  EXPECT_EQ(f->RestoreState(theirs, true).code, 47);
  EXPECT_EQ(f->fcb(), fcb);
  EXPECT_EQ(fcb->close_first, 0) << "a refused restore closes nothing";
  EXPECT_TRUE(IsOpen(*f));
  EXPECT_EQ(Id(*f), 55);
  EXPECT_EQ(Id(*g), 3);

  // Both live snapshots still work after all that.
  EXPECT_EQ(f->RestoreState(mine, true).code, 0);
  EXPECT_EQ(Id(*f), 2);
  EXPECT_EQ(g->RestoreState(theirs, true).code, 0);
  Free(*f, mine);
  Free(*g, theirs);
  EXPECT_EQ(f->RestoreState(mine, true).code, 78);
}

// The snapshot keeps the program's error state: the save leaves it alone
// (also when it asks for a position), the restore puts the saved one back.
TEST(SnapshotTest, ErrorStateComesBack) {
  auto f = OpenTable("errors");
  ASSERT_TRUE(f->Get(2).ok());
  EXPECT_EQ(f->Get(999).code, 35);
  Result saved = f->SaveState(true);
  EXPECT_EQ(saved.code, 35) << "the save leaves the error state as it was";
  ASSERT_NE(saved.value, 0);
  ASSERT_TRUE(f->Get(4).ok());
  EXPECT_EQ(Orv$ERRORCODE(), 0);
  Result r = f->RestoreState(saved.value, true);
  EXPECT_EQ(r.code, 35) << "the saved error state is current again";
  EXPECT_EQ(Id(*f), 2) << "the failed GET did not replace the record read";
  Free(*f, saved.value);
}

// The runtime's STREAM, LOCK, WATCH and HOLD come back as they were saved,
// whether issued before the record was read (they apply to it) or after
// (they wait for the next read).
TEST(SnapshotTest, HostStateBitsComeBack) {
  struct Case {
    const char* what;
    bool watch_first, hold_first;
    int32_t seconds;
    uint32_t expected;
  } cases[] = {
      {"WATCH before, HOLD(7) after", true, false, 7,
       STATE_STREAM | STATE_LOCKED | STATE_WATCHED | STATE_HOLD_NEXT},
      {"HOLD before, WATCH after", false, true, -1,
       STATE_STREAM | STATE_LOCKED | STATE_HELD | STATE_WATCH_NEXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = OpenTable("bits");
    ASSERT_TRUE(f->Stream().ok());
    ASSERT_TRUE(f->Lock().ok());
    auto watch_or_hold = [&](bool first) {
      if (c.watch_first == first) {
        ASSERT_TRUE(f->Watch().ok());
      }
      if (c.hold_first == first) {
        ASSERT_TRUE(f->Hold(c.seconds).ok());
      }
    };
    watch_or_hold(true);
    ASSERT_TRUE(f->Set(f->KeyAt("BYID")).ok());
    ASSERT_TRUE(f->Next().ok());
    watch_or_hold(false);
    const uint32_t saved = f->fcb()->state & STATE_HOST_STATEMENTS;
    const uint32_t hold_argument = f->fcb()->host_value92;
    EXPECT_EQ(saved, c.expected);
    const intptr_t h = Save(*f);
    ASSERT_TRUE(f->Close().ok());
    ASSERT_EQ(f->fcb()->state & STATE_HOST_STATEMENTS, 0u);
    EXPECT_EQ(f->RestoreState(h, true).code, 0);
    EXPECT_EQ(f->fcb()->state & STATE_HOST_STATEMENTS, saved);
    EXPECT_EQ(f->fcb()->host_value92, hold_argument);
    Free(*f, h);
  }
}

// Saved with no record read: the restore reads none, and leaves the file
// so that a snapshot saved then restores as cleanly (a failed read is not
// taken for the operation that read the buffer).
TEST(SnapshotTest, NoCurrentRecordTwice) {
  auto f = OpenTable("norecord");
  ASSERT_TRUE(f->Close().ok());
  ASSERT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  const intptr_t first = Save(*f);
  EXPECT_EQ(f->RestoreState(first, true).code, 0);
  EXPECT_EQ(f->fcb()->last_positioning_op, 0);
  const intptr_t second = Save(*f);
  EXPECT_EQ(f->RestoreState(second, true).code, 0);
  ASSERT_TRUE(f->Set().ok());
  ASSERT_TRUE(f->Next().ok());
  EXPECT_EQ(Id(*f), 1);
  Free(*f, first);
  Free(*f, second);
}

// A free from another thread while restores run: each restore either
// finds the snapshot (and finishes with it) or answers 78.
TEST(SnapshotTest, FreeWhileRestoring) {
  auto f = OpenTable("race");
  auto g = Declare(f->fcb()->name);
  ASSERT_TRUE(f->Get(3).ok());
  const intptr_t h = Save(*f);
  std::atomic<bool> freed{false};
  std::thread other([&] {
    std::this_thread::yield();
    Free(*g, h);
    freed = true;
  });
  for (int i = 0; i < 200; ++i) {
    const bool gone = freed;
    const int32_t code = f->RestoreState(h, true).code;
    if (gone) {
      EXPECT_EQ(code, 78);
    } else {
      EXPECT_TRUE(code == 0 || code == 78) << code;
    }
  }
  other.join();
  EXPECT_EQ(f->RestoreState(h, true).code, 78);
  EXPECT_EQ(Id(*f), 3);
}

// A snapshot outlives its file: freeing it later touches nothing of the
// file that is gone.
TEST(SnapshotTest, FreeAfterTheFileIsGone) {
  auto keeper = OpenTable("gone");
  intptr_t h;
  {
    auto f = Declare(keeper->fcb()->name);
    ASSERT_TRUE(f->Open(memtest::kReadWriteShared).ok());
    ASSERT_TRUE(f->Get(1).ok());
    h = Save(*f);
  }
  EXPECT_EQ(keeper->RestoreState(h, true).code, 47);
  Free(*keeper, h);
  EXPECT_EQ(keeper->RestoreState(h, true).code, 78);
}

}  // namespace
