// Every operation code 0..120 with hostile argument lists, sent through the
// runtime's file statement to an open file with keys, memos and a BLOB:
// null items, small garbage integers, addresses into a small buffer of
// random bytes, a real or foreign FileKey in front of garbage, and strings
// of random bytes (or a property number with random bytes) on the string
// stack. After each statement the process is alive, the string stack holds
// exactly the string result the operation owes, the table and its keys
// still verify and agree, and the file can still be read and written.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/base/op_codes.h"
#include "host/errors.h"
#include "host/operations.h"
#include "host/statements.h"
#include "host/strings.h"
#include "runtime/program/program.h"
#include "tests/support/content_check.h"
#include "tests/support/linked_driver.h"
#include "tests/support/test_file.h"

namespace {

constexpr int kRows = 4;
constexpr int kBlobMemo = 3;

orv::FileDecl Decl(const std::string& name) {
  orv::FileDecl d("HOSTILE");
  d.Name(name)
      .Create()
      .Long("ID")
      .String("NAME", 12)
      .Long("DATE")
      .Real("AMOUNT")
      .Group("PAIR")
      .Short("A")
      .Short("B")
      .End()
      .Key("BYID", {"+ID"})
      .Key("BYNAME", {"+NAME", "-DATE"}, orv::kKeyDup | orv::kKeyNoCase)
      .DynamicIndex("DYN")
      .Memo("NOTES", 40)
      .Memo("RAW", 16, /*binary=*/true)
      .Blob("DOC");
  return d;
}

std::unique_ptr<orv::File> Declare(const std::string& name) {
  return memtest::Declare(Decl(name));
}

bool AddRow(orv::File* f, int id) {
  f->SetField("ID", id);
  f->SetField("NAME", "N" + std::to_string(id % 3));
  f->SetField("DATE", 70000 + id);
  f->SetField("AMOUNT", id * 1.5);
  f->SetMemo("NOTES", "note " + std::to_string(id));
  f->SetMemo("RAW", "raw");
  if (!f->BlobWrite(kBlobMemo, 0, 5, "blob" + std::to_string(id) + "!").ok()) return false;
  return f->Add().ok();
}

// Property numbers the driver answers, as texts; 29443 (the trace file,
// whose value is a path) is left out, since random bytes would name files.
const std::vector<std::string>& PropertyTexts() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> p;
    for (int n = 29440; n <= 29529; ++n)
      if (n != 29443) p.push_back(std::to_string(n));
    for (int n : {31744, 31745, 31851, 31893, 31894, 31899, 31929, 31935, 31942, 31945})
      p.push_back(std::to_string(n));
    return p;
  }();
  return v;
}

// What to send: the items and the strings (pushed in order, so the last is
// popped first).
struct Hostile {
  std::vector<intptr_t> items;
  std::vector<std::string> strings;
  // CLEANUP: the host's last word to the file, which lets its keys go, so
  // the file is not used again.
  bool ends_file = false;
};

class HostileArgs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The files are served by the driver objects linked into this test, so
    // the table and keys can be verified through their own classes.
    ASSERT_NE(memtest::UseLinkedDriver(), 0);
  }

  void SetUp() override {
    rng_.seed(12345);
    for (auto& b : bytes_) b = static_cast<uint8_t>(rng_());
  }

  std::string RandomBytes(size_t max) {
    std::string s(rng_() % (max + 1), '\0');
    for (char& c : s) c = static_cast<char>(rng_());
    return s;
  }

  intptr_t Garbage() {
    static const intptr_t kSmall[] = {-1,     0,         1,         2,     3,        4,
                                      7,      255,       256,       65535, 65536,    -65536,
                                      0x7FFF, 0x10001,   INT32_MAX, -2,    kRows,    kRows + 1,
                                      -3,     kBlobMemo, 200,       -200,  INT32_MIN};
    return kSmall[rng_() % (sizeof kSmall / sizeof kSmall[0])];
  }

  // An address among the first 64 bytes of the buffer. The buffer is
  // longer than that, so a record read through the address (a FileKey, a
  // position) stays inside random bytes of ours instead of running into
  // memory that is not the test's.
  intptr_t IntoBuffer() { return reinterpret_cast<intptr_t>(bytes_ + rng_() % 64); }

  // Variant v of the items; key is one of the file's FileKeys, foreign a
  // FileKey of another file.
  Hostile Make(int op, int v, FileKey* key, FileKey* foreign, const uint8_t* record,
               intptr_t snapshot) {
    record_ = record;
    snapshot_ = snapshot;
    Hostile h;
    switch (v) {
      case 0:  // no items: every item reads 0
        break;
      case 1:
        // The first item of a key operation names a FileKey: it points at
        // random bytes in the record buffer rather than at a small number,
        // so the frame's comparison with the file's own keys is what
        // refuses it (75), not a fault.
        h.items.push_back(kKeyOperations.Has(op) ? IntoBuffer() : Garbage());
        for (int i = 1; i < 8; ++i) h.items.push_back(Garbage());
        break;
      case 2:
        for (int i = 0; i < 8; ++i) h.items.push_back(IntoBuffer());
        break;
      case 3:
      case 4:
        h.items.push_back(reinterpret_cast<intptr_t>(key));
        for (int i = 1; i < 8; ++i) h.items.push_back(v == 3 ? Garbage() : IntoBuffer());
        break;
      case 5:
        h.items.push_back(reinterpret_cast<intptr_t>(foreign));
        for (int i = 1; i < 8; ++i) h.items.push_back(Garbage());
        break;
      default: {
        // A first item that names something of the file (the BLOB, a memo,
        // a field's address, a memo as a negative property index, a live
        // snapshot of the file) before garbage, so that the handlers behind
        // the number checks run.
        const intptr_t record = reinterpret_cast<intptr_t>(record_);
        const intptr_t named[] = {kBlobMemo, 0x10000 + kBlobMemo, 1, 2, -1,       -kBlobMemo,
                                  record,    record + 4,          5, 6, snapshot_};
        if (kKeyOperations.Has(op)) h.items.push_back(reinterpret_cast<intptr_t>(key));
        h.items.push_back(named[rng_() % (sizeof named / sizeof named[0])]);
        while (h.items.size() < 8) h.items.push_back(Garbage());
        break;
      }
    }
    const int popped = OpStringsTaken(op);
    for (int i = 0; i < popped; ++i) {
      // Odd variants put a property number where the property is popped
      // (the second string of two, the only one of one), so the property
      // routines meet random values and indexes.
      const bool property_slot = (v % 2 == 1 || v == 6) && i == 0;
      if (property_slot && op == 60) {
        // The command strings, so that each command meets hostile items.
        static const char* const kCommands[] = {"REGISTER", "IMPORTFILE", "CLEANUP"};
        h.strings.push_back(kCommands[rng_() % 3]);
        h.ends_file = h.strings.back() == "CLEANUP";
      } else if (property_slot) {
        const auto& p = PropertyTexts();
        h.strings.push_back(p[rng_() % p.size()]);
      } else {
        h.strings.push_back(RandomBytes(40));
      }
    }
    return h;
  }

  std::mt19937 rng_;
  uint8_t bytes_[1024];
  const uint8_t* record_ = nullptr;
  intptr_t snapshot_ = 0;
};

// The keeper holds the content open, so that no hostile close, release or
// driver change of the file under test can drop the rows; its view checks
// the table.
// keys_complete: every row has its key entries (not after an APPEND, which
// leaves them to a later BUILD).
void ExpectTableSound(orv::File* keeper, const std::string& where, bool keys_complete) {
  SCOPED_TRACE(where);
  ASSERT_NE(keeper->fcb(), nullptr);
  EXPECT_EQ(memtest::ContentProblems(*keeper), "");
  if (!keys_complete) return;
  // Both maintained keys hold one entry per row.
  const intptr_t rows = keeper->Records().value;
  EXPECT_EQ(keeper->KeyRecords(keeper->KeyAt("BYID")).value, rows);
  EXPECT_EQ(keeper->KeyRecords(keeper->KeyAt("BYNAME")).value, rows);
  int read = 0;
  EXPECT_TRUE(keeper->Set(keeper->KeyAt("BYNAME")).ok());
  while (keeper->Next().ok()) ++read;
  EXPECT_EQ(read, rows);
}

// The file under test answers ordinary statements again: open (if a
// hostile statement closed it), read every row, add one.
void ExpectFileUsable(orv::File* f, const std::string& where) {
  SCOPED_TRACE(where);
  if (f->fcb() == nullptr || (f->fcb()->state & STATE_OPEN) == 0) {
    orv::Result r = f->Open(memtest::kReadWriteShared);
    ASSERT_TRUE(r.ok()) << "OPEN " << r.code << " " << r.message;
  }
  orv::Result r = f->Records();
  ASSERT_TRUE(r.ok()) << r.code << " " << r.message;
  const intptr_t rows = r.value;
  ASSERT_TRUE(f->Set().ok());
  // A hostile SKIP count stays pending until the next read consumes it.
  ASSERT_TRUE(f->Skip(0).ok());
  int read = 0;
  while (f->Next().ok()) ++read;
  EXPECT_EQ(read, rows);
  EXPECT_TRUE(AddRow(f, 1000)) << Orv$ERRORCODE();
}

TEST_F(HostileArgs, EveryOperationSurvivesAndLeavesTheFileSound) {
  // A file of another table, whose FileKey the foreign variant passes.
  std::unique_ptr<orv::File> other = Declare(memtest::FreshName("HOSTILE"));
  ASSERT_TRUE(other->Create().ok());
  ASSERT_TRUE(other->Open(memtest::kReadWriteShared).ok());
  FileKey* foreign = other->KeyAt("BYNAME");

  constexpr int kVariants = 7;
  constexpr int kRounds = 3;  // fresh random draws per operation and variant
  for (int op = 0; op <= 120; ++op) {
    for (int c = 0; c < kVariants * kRounds; ++c) {
      const int v = c % kVariants;
      const std::string where = "operation " + std::to_string(op) + " variant " +
                                std::to_string(v) + " round " + std::to_string(c / kVariants);
      SCOPED_TRACE(where);
      const std::string name = memtest::FreshName("HOSTILE");
      std::unique_ptr<orv::File> f = Declare(name);
      ASSERT_TRUE(f->Create().ok());
      ASSERT_TRUE(f->Open(memtest::kReadWriteShared).ok());
      for (int i = 1; i <= kRows; ++i) ASSERT_TRUE(AddRow(f.get(), i));
      std::unique_ptr<orv::File> keeper = Declare(name);
      ASSERT_TRUE(keeper->Open(memtest::kReadWriteShared).ok());
      // A built dynamic index and a cursor in mid-sequence, so that the
      // hostile statement meets a file in use.
      ASSERT_TRUE(f->BuildIndex(f->KeyAt("DYN"), "-ID").ok());
      ASSERT_TRUE(f->Set(f->KeyAt("BYNAME")).ok());
      ASSERT_TRUE(f->Next().ok());
      const intptr_t snapshot = f->SaveState().value;
      ASSERT_NE(snapshot, 0);
      // Every other round meets the file closed (still attached, its
      // content held by the keeper).
      if ((c / kVariants) % 2 == 1) {
        ASSERT_TRUE(f->Close().ok());
      }

      FileKey* key = f->KeyAt(static_cast<int>((op + v) % 3));
      Hostile h = Make(op, v, key, foreign, f->record(), snapshot);

      const int32_t base = Orv$StackDepth();
      for (const std::string& s : h.strings)
        Orv$PushString(s.data(), static_cast<int32_t>(s.size()));
      Orv$FILE_OP(f->object(), op, h.items.data(), static_cast<int32_t>(h.items.size()));
      const int32_t code = Orv$ERRORCODE();
      // Exactly the operation's string result is left, nothing else.
      EXPECT_EQ(Orv$StackDepth() - base, OpLeavesString(op) ? 1 : 0) << "code " << code;
      while (Orv$StackDepth() > base) {
        OrvTemp t;
        Orv$PopTemp(&t);
        Orv$freestr(&t);
      }
      if (HasFatalFailure()) return;

      const bool keys_complete = op != 4;
      ExpectTableSound(keeper.get(), where, keys_complete);
      if (!h.ends_file) ExpectFileUsable(f.get(), where);
      ExpectTableSound(keeper.get(), where + " after use", keys_complete);
      f->FreeState(snapshot);
      if (HasFatalFailure() || HasFailure()) return;  // the first case that fails is enough
    }
  }
}

}  // namespace
