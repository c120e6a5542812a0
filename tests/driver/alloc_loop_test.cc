// Memory running out at every allocation of a statement script, as
// SQLite's malloc test loop does it. Each script first runs clean while its
// allocations are counted (K); then it runs again K times with allocation N
// failing (N = 1..K), and K times more with every allocation from the N-th
// on failing. Each run checks that
//   - every statement answers its own code or 8 (never 90, never another
//     code, no exception leaving the program API, nothing left on the
//     string stack), and 8 only when an allocation failed;
//   - the rows that exist agree with a model kept from the answers: in row
//     order and in every maintained key's order, with their memos, BLOBs
//     and NULL flags, and the tables and indexes pass Verify();
//   - a unique key still refuses a duplicate, and the file still works;
//   - once everything is released the program holds no more memory than
//     before the run.
// Nothing of the model allocates, so a check never meets the failure.
// MEM_ALLOC_RUN=once:N (or from:N) replays that one run of each script
// selected. docs/robustness.md says what the loop found.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "driver/registration.h"
#include "files/write_objects.h"
#include "host/errors.h"
#include "host/records.h"
#include "host/window.h"
#include "registry/mem_content_registry.h"
#include "runtime/program/program.h"
#include "runtime/window/window_script.h"
#include "snapshot/mem_snapshot_table.h"
#include "store/mem_index.h"
#include "store/mem_table.h"
#include "tests/driver/failing_alloc.h"
#include "tests/support/linked_driver.h"
#include "tests/support/test_file.h"

namespace {

using failing_alloc::Mode;
using orv::File;
using orv::FileDecl;
using orv::Result;

constexpr int kMaxId = 16;
constexpr int kNameLen = 8;
constexpr int kTextLen = 24;

// What a row holds, as the model keeps it.
struct Row {
  bool present = false;
  char name[kNameLen + 1] = {};
  int32_t qty = 0;
  char notes[kTextLen + 1] = {};
  char doc[kTextLen + 1] = {};
  bool name_null = false;
};

void CopyText(char* dst, size_t cap, const char* src) {
  std::snprintf(dst, cap, "%s", src);
}

// The rows of one content.
struct Model {
  Row rows[kMaxId + 1];
  int Count() const {
    int n = 0;
    for (const Row& r : rows) n += r.present ? 1 : 0;
    return n;
  }
};

// The run stops at the first broken check: the failure is switched off,
// the reason kept, and the script unwound.
struct Broken {};

class Run {
 public:
  explicit Run(const char* script, Mode mode, int64_t n) : script_(script), mode_(mode), n_(n) {}

  // Records a broken check and stops the run.
  [[noreturn]] void Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    failing_alloc::Disarm();
    int used = std::snprintf(why_, sizeof why_, "%s, %s %lld: ", script_,
                             mode_ == Mode::kOnce ? "allocation" : "every allocation from",
                             static_cast<long long>(n_));
    if (used < 0) used = 0;
    va_list ap;
    va_start(ap, fmt);
    used += std::vsnprintf(why_ + used, sizeof why_ - static_cast<size_t>(used), fmt, ap);
    va_end(ap);
    // The statements that answered 8 before, for the replay.
    if (used > 0 && used < static_cast<int>(sizeof why_) && trail_[0] != '\0') {
      std::snprintf(why_ + used, sizeof why_ - static_cast<size_t>(used), " (8 from:%s)", trail_);
    }
    throw Broken{};
  }
  const char* why() const { return why_; }

  // Runs one statement: its answer must be 0, `own` (a code the statement
  // gives whatever the memory) or 8 after a failed allocation.
  template <typename F>
  int32_t Do(const char* what, F&& statement, int32_t own = 0) {
    const int64_t failed = failing_alloc::Failed();
    Result r;
    try {
      r = statement();
    } catch (const std::exception& e) {
      Fail("%s: an exception left the program API (%s)", what, e.what());
    } catch (...) {
      Fail("%s: an exception left the program API", what);
    }
    if (r.stack_left != 0) Fail("%s left %d strings on the stack", what, r.stack_left);
    if (r.code == 8 && failing_alloc::Failed() == failed) {
      Fail("%s answered 8 without a failed allocation", what);
    }
    if (r.code != 0 && r.code != 8 && r.code != own) {
      Fail("%s answered %d (%s)", what, r.code, r.message.c_str());
    }
    last_ = r.value;
    text_len_ = r.text.size() < sizeof text_ ? static_cast<int>(r.text.size()) : 0;
    if (text_len_ > 0) std::memcpy(text_, r.text.data(), static_cast<size_t>(text_len_));
    if (r.code == 8) {
      const size_t n = std::strlen(trail_);
      std::snprintf(trail_ + n, sizeof trail_ - n, " %s", what);
    }
    return r.code;
  }
  // The value and string result of the last statement.
  intptr_t value() const { return last_; }
  std::string_view text() const { return std::string_view(text_, static_cast<size_t>(text_len_)); }

  // Field assignments of the program: false when one failed (its memory).
  bool Set(File* f, const char* label, const char* text) {
    try {
      return f->SetField(label, text);
    } catch (...) {
      Fail("SET of %s: an exception left the program API", label);
    }
  }
  bool Set(File* f, const char* label, int32_t v) {
    try {
      return f->SetField(label, v);
    } catch (...) {
      Fail("SET of %s: an exception left the program API", label);
    }
  }
  bool SetMemo(File* f, const char* label, const char* text) {
    try {
      return f->SetMemo(label, text);
    } catch (...) {
      Fail("memo %s: an exception left the program API", label);
    }
  }

 private:
  const char* script_;
  Mode mode_;
  int64_t n_;
  intptr_t last_ = 0;
  char text_[64] = {};
  int text_len_ = 0;
  char why_[768] = {};
  char trail_[256] = {};
};

// ROWS: ID (unique BYID), NAME (BYNAME, duplicates, case-insensitive, with
// ID), QTY (index BYQTY, built on demand), a dynamic index DYN, a memo
// NOTES and a BLOB DOC.
std::unique_ptr<File> Declare(const char* name) {
  FileDecl d("ROWS");
  d.Name(name)
      .Create()
      .Long("ID")
      .String("NAME", kNameLen)
      .Long("QTY")
      .Key("BYID", {"+ID"})
      .Key("BYNAME", {"+NAME", "+ID"}, orv::kKeyDup | orv::kKeyNoCase)
      .Index("BYQTY", {"+QTY"}, orv::kKeyDup)
      .DynamicIndex("DYN", orv::kKeyDup)
      .Memo("NOTES", kTextLen)
      .Blob("DOC");
  return memtest::Declare(d);
}

constexpr int kDoc = 2;  // the BLOB's memo number

bool Bound(File* f) {
  return f->fcb() != nullptr && f->fcb()->content != nullptr;
}

// The statements the scripts are made of, each keeping the model in step
// with its answer.
class Script {
 public:
  // stale: set while the keys may lag the rows (after APPEND).
  Script(Run& run, Model& model, bool* stale) : run_(run), m_(model), keys_stale_(*stale) {}

  // ADD (or APPEND) of a row; the model gains it on success.
  void Add(File* f, int id, const char* name, int qty, const char* notes = "",
           const char* doc = nullptr, bool append = false) {
    if (!Fill(f, id, name, qty, notes)) return;
    Row pending;
    // The buffer's BLOB is emptied first: it holds the last row's.
    if (run_.Do("BLOB size", [&] { return f->BlobPropSet(kDoc, "31929", "0"); }) != 0) return;
    if (doc != nullptr) {
      const int32_t len = static_cast<int32_t>(std::strlen(doc));
      if (run_.Do("BLOB write", [&] { return f->BlobWrite(kDoc, 0, len - 1, doc); }) != 0) return;
      CopyText(pending.doc, sizeof pending.doc, doc);
    }
    const bool exists = m_.rows[id].present && !append;
    const int32_t code = append ? run_.Do("APPEND", [&] { return f->Append(); })
                                : run_.Do(
                                      "ADD", [&] { return f->Add(); }, exists ? 40 : 0);
    if (code != 0) return;
    if (exists) run_.Fail("ADD of an existing ID succeeded");
    pending.present = true;
    CopyText(pending.name, sizeof pending.name, name);
    CopyText(pending.notes, sizeof pending.notes, notes);
    pending.qty = qty;
    m_.rows[id] = pending;
    if (append) keys_stale_ = true;
  }

  // GET of the row by its ID through BYID: true when it was read.
  bool Get(File* f, int id) {
    if (!run_.Set(f, "ID", id)) return false;
    const bool there = m_.rows[id].present;
    const int32_t code = run_.Do(
        "GET", [&] { return f->GetByKey(f->KeyAt("BYID")); }, 35);
    if (code == 35 && there) run_.Fail("GET of ID %d found nothing", id);
    if (code == 0 && !there) run_.Fail("GET of ID %d found a row the model lacks", id);
    return code == 0;
  }

  // PUT of a new name (and new BLOB bytes) over the row of that ID.
  void Put(File* f, int id, const char* name, const char* doc = nullptr) {
    if (!Get(f, id)) return;
    Row pending = m_.rows[id];
    if (doc != nullptr) {
      const int32_t len = static_cast<int32_t>(std::strlen(doc));
      if (run_.Do("BLOB write", [&] { return f->BlobWrite(kDoc, 0, len - 1, doc); }) == 0) {
        // The bytes written replace the first ones; the rest stay.
        const size_t old_len = std::strlen(pending.doc);
        std::memcpy(pending.doc, doc, static_cast<size_t>(len));
        if (static_cast<size_t>(len) >= old_len) pending.doc[len] = '\0';
      }
    }
    if (!run_.Set(f, "NAME", name)) return;
    if (run_.Do("PUT", [&] { return f->Put(); }) != 0) return;
    CopyText(pending.name, sizeof pending.name, name);
    m_.rows[id] = pending;
  }

  void Delete(File* f, int id) {
    if (!Get(f, id)) return;
    if (run_.Do("DELETE", [&] { return f->Delete(); }) == 0) m_.rows[id] = Row{};
  }

  // BUILD of the whole file: the keys are in step again when it succeeds.
  void Build(File* f) {
    if (run_.Do("BUILD", [&] { return f->Build(); }) == 0) keys_stale_ = false;
  }

 private:
  bool Fill(File* f, int id, const char* name, int qty, const char* notes) {
    return run_.Set(f, "ID", id) && run_.Set(f, "NAME", name) && run_.Set(f, "QTY", qty) &&
           run_.SetMemo(f, "NOTES", notes);
  }

  Run& run_;
  Model& m_;
  bool& keys_stale_;
};

// ---- Checks after a run (memory back) --------------------------------------

// Case-insensitive order of BYNAME: upper-cased name, then ID.
bool NameBefore(const Model& m, int a, int b) {
  char ua[kNameLen + 1], ub[kNameLen + 1];
  for (int i = 0; i <= kNameLen; ++i) {
    ua[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(m.rows[a].name[i])));
    ub[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(m.rows[b].name[i])));
  }
  // Fixed strings compare blank-padded: trailing blanks do not count.
  int c = std::strcmp(ua, ub);
  return c < 0 || (c == 0 && a < b);
}

// The IDs of the model in the key's order (BYID or BYNAME).
int Ordered(const Model& m, bool by_name, int* ids) {
  int n = 0;
  for (int id = 1; id <= kMaxId; ++id) {
    if (m.rows[id].present) ids[n++] = id;
  }
  if (by_name) {
    for (int i = 1; i < n; ++i) {
      for (int j = i; j > 0 && NameBefore(m, ids[j], ids[j - 1]); --j)
        std::swap(ids[j], ids[j - 1]);
    }
  }
  return n;
}

void VerifyStore(Run& run, File* f, const char* which) {
  Drv_FCB* fcb = f->fcb();
  if (!fcb || !fcb->content) return;
  if (!static_cast<MemTable*>(mem_table(fcb))->Verify())
    run.Fail("%s: the table fails Verify", which);
  for (uint32_t i = 0; i < fcb->nkeys; ++i) {
    IMemIndex* index = mem_index(&fcb->keys[i]);
    if (index != nullptr && !static_cast<MemIndex*>(index)->Verify()) {
      run.Fail("%s: key %u fails Verify", which, i);
    }
  }
}

// Every row of the model, in row order and in the order of each maintained
// key, and nothing else.
void CompareRows(Run& run, File* f, const Model& m, const char* which) {
  if (!Bound(f) && f->Open(memtest::kReadWriteShared).code != 0)
    run.Fail("%s cannot be opened", which);
  VerifyStore(run, f, which);
  if (f->Records().value != m.Count()) {
    run.Fail("%s holds %ld rows, the model %d", which, static_cast<long>(f->Records().value),
             m.Count());
  }
  // Row order.
  int seen = 0;
  f->Set();
  while (f->Next().code == 0) {
    const int id = static_cast<int>(f->FieldAsNumber("ID"));
    if (id < 1 || id > kMaxId || !m.rows[id].present) run.Fail("%s holds ID %d", which, id);
    const Row& r = m.rows[id];
    if (f->Field("NAME") != r.name)
      run.Fail("%s: ID %d is named '%s'", which, id, f->Field("NAME").c_str());
    if (f->FieldAsNumber("QTY") != r.qty) run.Fail("%s: ID %d has another QTY", which, id);
    if (f->Memo("NOTES") != r.notes) run.Fail("%s: ID %d has another memo", which, id);
    const int32_t size = static_cast<int32_t>(f->BlobSize(kDoc).value);
    std::string doc = size > 0 ? f->BlobRead(kDoc, 0, size - 1).text : "";
    if (doc != r.doc) run.Fail("%s: ID %d has BLOB '%s'", which, id, doc.c_str());
    if ((f->IsNull("NAME").value != 0) != r.name_null) run.Fail("%s: ID %d NULL flag", which, id);
    ++seen;
  }
  if (seen != m.Count()) run.Fail("%s: %d rows read, the model has %d", which, seen, m.Count());
  // Key orders.
  for (bool by_name : {false, true}) {
    int ids[kMaxId];
    const int n = Ordered(m, by_name, ids);
    FileKey* key = f->KeyAt(by_name ? "BYNAME" : "BYID");
    if (f->KeyRecords(key).value != n) run.Fail("%s: the key has another count", which);
    f->Set(key);
    for (int i = 0; i < n; ++i) {
      if (f->Next().code != 0) run.Fail("%s: key %d ends after %d entries", which, by_name, i);
      if (f->FieldAsNumber("ID") != ids[i])
        run.Fail("%s: key %d entry %d is another row", which, by_name, i);
    }
    if (f->Next().code != 33) run.Fail("%s: key %d has more entries", which, by_name);
  }
}

// The unique key refuses a duplicate, and a new row can be added, found
// and deleted.
void StillWorks(Run& run, File* f, const Model& m, const char* which) {
  for (int id = 1; id <= kMaxId; ++id) {
    if (!m.rows[id].present) continue;
    f->SetField("ID", id);
    if (f->Add().code != 40) run.Fail("%s: a second row with ID %d was added", which, id);
    break;
  }
  f->SetField("ID", kMaxId + 1);
  f->SetField("NAME", "after");
  f->SetField("QTY", 1);
  if (f->Add().code != 0) run.Fail("%s: ADD after the run failed", which);
  f->SetField("ID", kMaxId + 1);
  if (f->GetByKey(f->KeyAt("BYID")).code != 0) run.Fail("%s: the new row is not found", which);
  if (f->Delete().code != 0) run.Fail("%s: the new row cannot be deleted", which);
  VerifyStore(run, f, which);
}

// ---- Scripts ----------------------------------------------------------------

// What one run holds: the files (declared before the failure is armed) and
// the model of each content.
struct World {
  std::unique_ptr<File> a, b, c, d;
  Model ma, mc;                           // ALLOC_A's content; the copy's
  bool stale_a = false, stale_c = false;  // keys that may lag (APPEND)
  bool a_made = true;                     // ALLOC_A's content exists
  bool copy_made = false;
  bool renamed = false;
  bool second_copy = false;  // ALLOC_D listed
  intptr_t handles[4] = {};
};

// A script: Setup runs with memory (files declared and seeded), Body under
// the failure, Check with memory back.
struct ScriptDef {
  const char* name;
  void (*setup)(Run&, World&);
  void (*body)(Run&, World&);
};

void SeedA(Run& run, World& w, bool open = true) {
  w.a = Declare("ALLOC_A");
  if (w.a->Create().code != 0 || w.a->Open(memtest::kReadWriteShared).code != 0)
    run.Fail("setup: ALLOC_A");
  Script s(run, w.ma, &w.stale_a);
  s.Add(w.a.get(), 1, "delta", 4, "n1", "doc one");
  s.Add(w.a.get(), 2, "Alpha", 2, "n2");
  s.Add(w.a.get(), 3, "charlie", 3);
  s.Add(w.a.get(), 4, "alpha", 1, "", "doc four");
  if (w.ma.Count() != 4) run.Fail("setup: rows");
  if (!open) w.a->Close();
}

// Attach, CREATE and OPEN, the first statements of files.
void AttachBody(Run& run, World& w) {
  Script s(run, w.ma, &w.stale_a);
  if (run.Do("CREATE", [&] { return w.a->Create(); }) != 0) return;
  w.a_made = true;
  if (run.Do("OPEN", [&] { return w.a->Open(memtest::kReadWriteShared); }) != 0) return;
  s.Add(w.a.get(), 1, "one", 1, "first", "blob");
  s.Add(w.a.get(), 2, "two", 2);
  run.Do("CLOSE", [&] { return w.a->Close(); });
  // A second opener of the same content, and the first again.
  if (run.Do("OPEN", [&] { return w.b->Open(memtest::kReadWriteShared); }) == 0) {
    s.Add(w.b.get(), 3, "three", 3);
    run.Do("RECORDS", [&] { return w.b->Records(); });
  }
  run.Do("OPEN", [&] { return w.a->Open(memtest::kReadWriteShared); });
}
void AttachSetup(Run&, World& w) {
  w.a_made = false;
  w.a = Declare("ALLOC_A");
  w.b = Declare("ALLOC_A");
}

void WritesSetup(Run& run, World& w) {
  SeedA(run, w);
}
void WritesBody(Run& run, World& w) {
  Script s(run, w.ma, &w.stale_a);
  File* a = w.a.get();
  s.Add(a, 5, "echo", 5, "five", "doc five");
  s.Add(a, 2, "again", 9);  // a duplicate ID: 40
  s.Put(a, 1, "DELTA");
  s.Put(a, 4, "bravo", "new doc");
  s.Delete(a, 3);
  s.Add(a, 6, "foxtrot", 6, "", nullptr, true);  // APPEND: the keys wait for BUILD
  s.Build(a);
  s.Delete(a, 2);
  s.Add(a, 7, "golf", 7);
}

void KeysBody(Run& run, World& w) {
  Script s(run, w.ma, &w.stale_a);
  File* a = w.a.get();
  s.Add(a, 6, "foxtrot", 6, "", nullptr, true);
  run.Do("BUILD key", [&] { return a->BuildKey(a->KeyAt("BYID")); });
  run.Do("BUILD key", [&] { return a->BuildKey(a->KeyAt("BYNAME")); });
  run.Do("BUILD index", [&] { return a->BuildKey(a->KeyAt("BYQTY")); });
  if (run.Do("BUILD dynamic index", [&] { return a->BuildIndex(a->KeyAt("DYN"), "-NAME,+ID"); }) ==
      0) {
    run.Do("SET", [&] { return a->Set(a->KeyAt("DYN")); });
    run.Do(
        "NEXT", [&] { return a->Next(); }, 33);
  }
  s.Build(a);
  s.Add(a, 8, "hotel", 8);
  run.Do("BUILD index", [&] { return a->BuildKey(a->KeyAt("BYQTY")); });
  run.Do("SET", [&] { return a->Set(a->KeyAt("BYQTY")); });
  run.Do(
      "NEXT", [&] { return a->Next(); }, 33);
}

// COPY, RENAME and REMOVE of the copy.
void CopyBody(Run& run, World& w) {
  File* a = w.a.get();
  if (run.Do("COPY", [&] { return a->Copy("ALLOC_C"); }) == 0) {
    w.copy_made = true;
    w.mc = w.ma;
  }
  const int32_t open_c = run.Do(
      "OPEN copy", [&] { return w.c->Open(memtest::kReadWriteShared); }, 2);
  if (open_c == 2 && w.copy_made) run.Fail("the copy is not listed");
  if (open_c == 0 && !w.copy_made) run.Fail("a failed COPY listed its copy");
  if (open_c == 0) {
    Script s(run, w.mc, &w.stale_c);
    s.Add(w.c.get(), 9, "india", 9);
    run.Do("CLOSE", [&] { return w.c->Close(); });
  }
  if (!w.copy_made) return;
  if (run.Do("RENAME", [&] { return w.c->Rename("ALLOC_R"); }) == 0) {
    w.renamed = true;
    w.c->SetName("ALLOC_R");
  }
  run.Do("RECORDS", [&] { return w.a->Records(); });
  // A second copy, opened, counted and removed.
  if (run.Do("COPY", [&] { return a->Copy("ALLOC_D"); }) == 0) {
    w.second_copy = true;
    if (run.Do("OPEN copy", [&] { return w.d->Open(memtest::kReadWriteShared); }) == 0) {
      run.Do("RECORDS", [&] { return w.d->Records(); });
      run.Do("CLOSE", [&] { return w.d->Close(); });
    }
    if (run.Do("REMOVE", [&] { return w.d->Remove(); }) == 0) w.second_copy = false;
  }
}
void CopySetup(Run& run, World& w) {
  SeedA(run, w);
  w.c = Declare("ALLOC_C");
  w.d = Declare("ALLOC_D");
}

// The cursor: reads in both directions, positions and RESET to them,
// REGET, reads by key value, entry and row id; CLOSE and OPEN; a second
// content; EMPTY.
void CursorBody(Run& run, World& w) {
  Script s(run, w.ma, &w.stale_a);
  File* a = w.a.get();
  FileKey* by_name = a->KeyAt("BYNAME");
  run.Do("SET", [&] { return a->Set(by_name); });
  run.Do(
      "NEXT", [&] { return a->Next(); }, 33);
  run.Do(
      "NEXT", [&] { return a->Next(); }, 33);
  run.Do(
      "PREVIOUS", [&] { return a->Previous(); }, 33);
  run.Do(
      "SKIP", [&] { return a->Skip(1); }, 33);
  char pos[64];
  size_t pos_len = 0;
  if (run.Do("POSITION", [&] { return a->Position(by_name); }) == 0) {
    pos_len = run.text().size();
    std::memcpy(pos, run.text().data(), pos_len);
  }
  run.Do(
      "NEXT", [&] { return a->Next(); }, 33);
  if (pos_len > 0) {
    run.Do(
        "RESET", [&] { return a->Reset(by_name, std::string_view(pos, pos_len)); }, 35);
    run.Do(
        "NEXT", [&] { return a->Next(); }, 33);
    run.Do(
        "REGET", [&] { return a->GetByPosition(by_name, std::string_view(pos, pos_len)); }, 35);
  }
  run.Do("SET", [&] { return a->Set(); });
  run.Do(
      "NEXT", [&] { return a->Next(); }, 33);
  if (run.Do("POSITION", [&] { return a->Position(); }) == 0) {
    pos_len = run.text().size();
    std::memcpy(pos, run.text().data(), pos_len);
    run.Do(
        "RESET", [&] { return a->Reset(std::string_view(pos, pos_len)); }, 35);
    run.Do(
        "PREVIOUS", [&] { return a->Previous(); }, 33);
    run.Do(
        "REGET", [&] { return a->GetByPosition(std::string_view(pos, pos_len)); }, 35);
  }
  run.Do("POINTER", [&] { return a->Pointer(); });
  run.Do("key POINTER", [&] { return a->KeyPointer(by_name); });
  run.Do("RECORDS", [&] { return a->Records(); });
  run.Do("key RECORDS", [&] { return a->KeyRecords(by_name); });
  run.Do(
      "GET by entry", [&] { return a->GetByEntry(a->KeyAt("BYID"), 1); }, 35);
  run.Do(
      "GET by row id", [&] { return a->Get(2); }, 35);
  if (run.Set(a, "ID", 3)) {
    run.Do("SET by value", [&] { return a->SetByValue(a->KeyAt("BYID")); });
    run.Do(
        "NEXT", [&] { return a->Next(); }, 33);
  }
  run.Do("CLOSE", [&] { return a->Close(); });
  run.Do("OPEN", [&] { return a->Open(memtest::kReadWriteShared); });
  if (Bound(a)) {
    run.Do("SET", [&] { return a->Set(); });
    run.Do(
        "PREVIOUS", [&] { return a->Previous(); }, 33);
  }
  // A second content of its own.
  if (run.Do(
          "CREATE", [&] { return w.b->Create(); }, 52) == 0 &&
      run.Do("OPEN", [&] { return w.b->Open(memtest::kReadWriteShared); }) == 0) {
    Model mb;
    bool stale_b = false;
    Script sb(run, mb, &stale_b);
    sb.Add(w.b.get(), 1, "other", 1, "memo", "blob");
    sb.Add(w.b.get(), 2, "second", 2);
    run.Do("EMPTY", [&] { return w.b->Empty(); });
    run.Do("CLOSE", [&] { return w.b->Close(); });
    run.Do("REMOVE", [&] { return w.b->Remove(); });
  }
  if (Bound(a)) {
    if (run.Do("EMPTY", [&] { return a->Empty(); }) == 0) w.ma = Model{};
    s.Add(a, 11, "kilo", 11, "eleven", "blob eleven");
  }
}
void CursorSetup(Run& run, World& w) {
  SeedA(run, w);
  w.b = Declare("ALLOC_B");
}

// Snapshots: save, move and write, restore, read on, free.
void SnapshotBody(Run& run, World& w) {
  Script s(run, w.ma, &w.stale_a);
  File* a = w.a.get();
  run.Do("SET", [&] { return a->Set(a->KeyAt("BYNAME")); });
  run.Do("NEXT", [&] { return a->Next(); });
  // The snapshot statements keep the error state (a save records it): the
  // program starts each from a clean one.
  Orv$clearerror();
  if (run.Do("save", [&] { return a->SaveState(true); }) == 0) w.handles[0] = run.value();
  run.Do("NEXT", [&] { return a->Next(); });
  Orv$clearerror();
  if (run.Do("save", [&] { return a->SaveState(false); }) == 0) w.handles[1] = run.value();
  s.Put(a, 2, "zulu", "changed doc");
  for (int i = 0; i < 2; ++i) {
    if (!w.handles[i]) continue;
    run.Do("restore", [&] { return a->RestoreState(w.handles[i], i == 0); });
    run.Do(
        "NEXT", [&] { return a->Next(); }, 33);
    run.Do(
        "PREVIOUS", [&] { return a->Previous(); }, 33);
  }
  run.Do("POSITION", [&] { return a->Position(a->KeyAt("BYNAME")); });
  Orv$clearerror();
  if (w.handles[1] && run.Do("free", [&] { return a->FreeState(w.handles[1]); }) == 0) {
    w.handles[1] = 0;
  }
}

// BLOB and memo writes, CLEAR.
void BlobBody(Run& run, World& w) {
  Script s(run, w.ma, &w.stale_a);
  File* a = w.a.get();
  s.Put(a, 1, "delta", "a longer document");
  s.Put(a, 2, "alpha", "x");
  if (s.Get(a, 4)) {
    Row pending = w.ma.rows[4];
    if (run.Do("BLOB size", [&] { return a->BlobPropSet(kDoc, "31929", "3"); }) == 0) {
      pending.doc[3] = '\0';
    }
    if (run.SetMemo(a, "NOTES", "memo four") && run.Do("PUT", [&] { return a->Put(); }) == 0) {
      CopyText(pending.notes, sizeof pending.notes, "memo four");
      w.ma.rows[4] = pending;
    }
  }
  if (run.Do("CLEAR", [&] { return a->Clear(0); }) == 0)
    s.Add(a, 10, "juliet", 10, "ten", "blob ten");
  run.Do("BLOB read", [&] { return a->BlobRead(kDoc, 0, 3); });
  run.Do("BLOB size", [&] { return a->BlobSize(kDoc); });
}

// Properties and NULL flags.
void PropertiesBody(Run& run, World& w) {
  Script s(run, w.ma, &w.stale_a);
  File* a = w.a.get();
  run.Do("file property", [&] { return a->PropGet("29462"); });
  run.Do("field property", [&] { return a->PropGet("29463", 2); });
  run.Do("key property", [&] { return a->KeyPropGet(a->KeyAt("BYNAME"), "29466"); });
  run.Do("extended property", [&] { return a->PropGetEx("29458"); });
  run.Do("BLOB property", [&] { return a->BlobPropGet(kDoc, "31929"); });
  run.Do("property set", [&] { return a->PropSet("29462", "ALLOC_A"); });
  run.Do("NULL flags", [&] { return a->NullsGet(); });
  if (s.Get(a, 3)) {
    if (run.Do("SETNULL", [&] { return a->SetNull("NAME"); }) == 0 &&
        run.Do("PUT", [&] { return a->Put(); }) == 0) {
      w.ma.rows[3].name_null = true;
    }
  }
  run.Do("ISNULL", [&] { return a->IsNull("NAME"); });
  run.Do("COMMAND", [&] { return a->Command("REGISTER"); });
}

// The driver string builder: the design-time object edits a driver string.
// The window's events: the check box is toggled, then OK pressed.
void BuilderSetup(Run&, World&) {
  orv::ClearScript();
  orv::TakeShown();
  orv::QueueToggle(1);
  orv::QueueAccept(3);
}
void BuilderBody(Run& run, World&) {
  IDriverDesign* object = static_cast<IDriverDesign*>(MEM_DrvReg.design_factory());
  if (object == nullptr) {
    if (failing_alloc::Failed() == 0) run.Fail("no design object without a failed allocation");
    return;
  }
  const char before[] = "/BOGUS x/OTHER";
  char buffer[64];
  std::memset(buffer, 'X', sizeof buffer);
  std::memcpy(buffer, before, sizeof before);
  const int64_t failed = failing_alloc::Failed();
  const uint8_t ok = object->EditDriverString(0, sizeof buffer, buffer);
  if (ok) {
    if (std::strcmp(buffer, "/THREADEDCONTENT ") != 0) run.Fail("the builder wrote '%s'", buffer);
  } else {
    if (failing_alloc::Failed() == failed)
      run.Fail("the builder gave up without a failed allocation");
    if (std::memcmp(buffer, before, sizeof before) != 0)
      run.Fail("a cancelled builder changed the string");
  }
  object->Release();
}

const ScriptDef kScripts[] = {
    {"attach, CREATE, OPEN", AttachSetup, AttachBody},
    {"ADD, APPEND, PUT, DELETE, BUILD", WritesSetup, WritesBody},
    {"BUILD of keys and indexes", WritesSetup, KeysBody},
    {"COPY, RENAME", CopySetup, CopyBody},
    {"snapshots", WritesSetup, SnapshotBody},
    {"BLOB and memo writes", WritesSetup, BlobBody},
    {"properties, NULL flags", WritesSetup, PropertiesBody},
    {"cursor, CLOSE, OPEN, EMPTY", CursorSetup, CursorBody},
    {"builder", BuilderSetup, BuilderBody},
};

// After the body, with memory back: the stores and the model agree.
void CheckWorld(Run& run, World& w) {
  if (!MemContentRegistry::Process()->Verify()) run.Fail("the registry fails Verify");
  if (w.a) {
    const int32_t open = Bound(w.a.get()) ? 0 : w.a->Open(memtest::kReadWriteShared).code;
    if (!w.a_made) {
      // A CREATE that failed leaves no content behind.
      if (open != 2) run.Fail("ALLOC_A opens (%d) though CREATE failed", open);
    } else if (open != 0) {
      run.Fail("ALLOC_A cannot be opened (%d)", open);
    } else {
      if (w.stale_a && w.a->Build().code != 0) run.Fail("BUILD after the run failed");
      CompareRows(run, w.a.get(), w.ma, "ALLOC_A");
      StillWorks(run, w.a.get(), w.ma, "ALLOC_A");
    }
  }
  if (w.c) {
    if (!w.copy_made) {
      if (w.c->Open(memtest::kReadWriteShared).code != 2)
        run.Fail("a failed COPY left its copy listed");
    } else {
      if (w.c->Open(memtest::kReadWriteShared).code != 0) run.Fail("the copy cannot be opened");
      CompareRows(run, w.c.get(), w.mc, "the copy");
      StillWorks(run, w.c.get(), w.mc, "the copy");
      if (w.renamed) {
        auto old = Declare("ALLOC_C");
        if (old->Open(memtest::kReadWriteShared).code != 2)
          run.Fail("the old name still opens after RENAME");
      }
    }
  }
  if (w.d) {
    // A REMOVE that failed left the copy, which goes now; one that
    // succeeded left nothing.
    const int32_t removed = w.d->Remove().code;
    if (removed != (w.second_copy ? 0 : 2)) run.Fail("REMOVE of ALLOC_D answers %d", removed);
  }
}

void Release(World& w) {
  for (intptr_t& h : w.handles) {
    if (h && w.a) w.a->FreeState(h);
    h = 0;
  }
  w.a.reset();
  w.b.reset();
  w.c.reset();
  w.d.reset();
  MemContentRegistry::Process()->ReleaseAll();
}

// One run of a script; "" when it held, else why not.
std::string RunOnce(const ScriptDef& def, Mode mode, int64_t n, int64_t* counted) {
  Orv$clearerror();
  const size_t live_before = failing_alloc::LiveBytes();
  Run run(def.name, mode, n);
  World w;
  std::string why;
  try {
    def.setup(run, w);
    failing_alloc::Arm(mode, n);
    def.body(run, w);
    *counted = failing_alloc::Disarm();
    CheckWorld(run, w);
  } catch (const Broken&) {
    why = run.why();
  } catch (const std::exception& e) {
    failing_alloc::Disarm();
    why = std::string(def.name) + ": an exception left the driver: " + e.what();
  }
  failing_alloc::Disarm();
  Release(w);
  // The thread's error state keeps the texts of the last error; the
  // scripted windows what they showed.
  Orv$clearerror();
  orv::ClearScript();
  orv::TakeShown();
  if (why.empty()) {
    const size_t live_after = failing_alloc::LiveBytes();
    if (live_after > live_before) {
      why = std::string(def.name) +
            (mode == Mode::kOnce ? ", allocation " : ", every allocation from ") +
            std::to_string(n) + ": " + std::to_string(live_after - live_before) + " bytes leaked";
    }
  }
  return why;
}

class AllocLoop : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_NE(memtest::UseLinkedDriver(), 0);
    orv::UseScriptedWindows(true);
  }
  void TearDown() override { orv::UseScriptedWindows(false); }
};

TEST_P(AllocLoop, EveryAllocationFails) {
  const ScriptDef& def = kScripts[GetParam()];
  const auto start = std::chrono::steady_clock::now();
  int64_t count = 0;
  // Two clean runs: the first fills what the program keeps for its life
  // (caches, per-thread state), the second counts and must not leak.
  RunOnce(def, Mode::kCount, 0, &count);
  // MEM_ALLOC_RUN=once:N or from:N replays that one run of each script.
  if (const char* only = std::getenv("MEM_ALLOC_RUN")) {
    const bool once = std::strncmp(only, "once:", 5) == 0;
    const char* num = std::strchr(only, ':');
    const int64_t n = num ? std::atoll(num + 1) : 0;
    int64_t ignored = 0;
    const std::string why = RunOnce(def, once ? Mode::kOnce : Mode::kFromOn, n, &ignored);
    EXPECT_EQ(why, "");
    return;
  }
  std::string why = RunOnce(def, Mode::kCount, 0, &count);
  ASSERT_EQ(why, "") << "clean run";
  ASSERT_GT(count, 0);
  int broken = 0;
  std::string first;
  for (Mode mode : {Mode::kOnce, Mode::kFromOn}) {
    for (int64_t n = 1; n <= count; ++n) {
      int64_t ignored = 0;
      why = RunOnce(def, mode, n, &ignored);
      if (!why.empty()) {
        if (broken < 400) ADD_FAILURE() << why;
        ++broken;
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %lld allocation points (%s), %lld runs in each mode, %.2f s\n", def.name,
              static_cast<long long>(count),
              failing_alloc::FailsMalloc() ? "all allocations" : "operator new only",
              static_cast<long long>(count), seconds);
  EXPECT_EQ(broken, 0) << "runs that broke";
}

std::string ScriptName(const ::testing::TestParamInfo<int>& info) {
  static const char* const kNames[] = {"Attach", "Writes",     "Keys",   "CopyRename", "Snapshot",
                                       "Blobs",  "Properties", "Cursor", "Builder"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Scripts, AllocLoop,
                         ::testing::Range(0,
                                          static_cast<int>(sizeof kScripts / sizeof kScripts[0])),
                         ScriptName);

}  // namespace
