// A snapshot restore is invisible: random statement sequences run on two
// tables, and on the first one blocks of "save; reads; restore" are put in
// at random points. After every statement both files must show the same:
// result code, value, string result, record buffer, NULL flags and memo,
// and both tables must verify (table, keys, share counts). The second
// table is the model: it is what the first must look like had the block
// never run.
//
// A block may also hold writes of another opener of the same table; those
// run on the second table's other opener at the same point, so that the
// restore meets a table that changed meanwhile (the saved row deleted, rows
// added before and after the cursor).
//
// MEM_MODEL_SEQUENCES sets the number of sequences (default 12), and
// MEM_MODEL_SEED the first seed. A failure is shrunk to a short sequence and
// printed as one statement per line.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/program/program.h"
#include "tests/support/content_check.h"
#include "tests/support/linked_driver.h"
#include "tests/support/test_file.h"

namespace {

using orv::File;
using orv::FileDecl;
using orv::Result;

// ROWS: ID (unique BYID), NAME and CODE (BYNAME: +NAME -CODE, duplicates,
// case-insensitive), TAG (BYTAG: blank values left out, duplicates), an
// index BYCODE made by BUILD, and a 12-byte memo NOTES.
std::unique_ptr<File> Declare(const std::string& name) {
  FileDecl d("ROWS");
  d.Name(name)
      .Create()
      .Long("ID")
      .String("NAME", 6)
      .Short("CODE")
      .String("TAG", 3)
      .Key("BYID", {"+ID"})
      .Key("BYNAME", {"+NAME", "-CODE"}, orv::kKeyDup | orv::kKeyNoCase)
      .Key("BYTAG", {"+TAG"}, orv::kKeyDup | orv::kKeyOpt)
      .Index("BYCODE", {"+CODE"}, orv::kKeyDup)
      .Memo("NOTES", 12);
  return memtest::Declare(d);
}

constexpr const char* kKeys[] = {"BYID", "BYNAME", "BYTAG", "BYCODE"};
constexpr int kNumKeys = 4;

// Edge values of each field.
const int32_t kIds[] = {1, 2, 3, 5, 8, 0, -1, INT32_MIN, INT32_MAX};
const char* const kNames[] = {"", "a", "A", "a ", "ab", "AB", "Ab", "b", "zz", "ZZ  "};
const int32_t kCodes[] = {0, 1, -1, 7, -32768, 32767};
const char* const kTags[] = {"", "", "x", "X", "y", "x "};
const char* const kNotes[] = {"", "n1", "n2", "long note 12"};

enum class Op {
  kSetId,
  kSetName,
  kSetCode,
  kSetTag,
  kSetNotes,
  kSetNull,
  kSetNonNull,
  kAdd,
  kAppend,
  kPut,
  kDelete,
  kEmpty,
  kBuild,
  kSetFile,
  kSetFileByKey,
  kSetFileFrom,
  kSetKey,
  kSetKeyByValue,
  kSetKeyFrom,
  kSetKeyByValueFrom,
  kResetFile,
  kResetKey,
  kNext,
  kPrevious,
  kSkip,
  kOmitMemos,
  kGetRow,
  kGetByKey,
  kGetByEntry,
  kGetByPosition,
  kGetByKeyPosition,
  kPosition,
  kKeyPosition,
  kPointer,
  kKeyPointer,
  kKeyNumber,
  kRecords,
  kKeyRecords,
  // Writes of the other opener (inside blocks, on both tables' second file).
  kOtherAdd,
  kOtherDelete,
  kOtherPut,
  kBlock,
};

const char* const kOpNames[] = {"ID =",
                                "NAME =",
                                "CODE =",
                                "TAG =",
                                "NOTES =",
                                "SETNULL",
                                "SETNONNULL",
                                "ADD",
                                "APPEND",
                                "PUT",
                                "DELETE",
                                "EMPTY",
                                "BUILD",
                                "SET(file)",
                                "SET(file,key)",
                                "SET(file,ptr)",
                                "SET(key)",
                                "SET(key,key)",
                                "SET(key,ptr)",
                                "SET(key,key,ptr)",
                                "RESET(file,pos)",
                                "RESET(key,pos)",
                                "NEXT",
                                "PREVIOUS",
                                "SKIP",
                                "OMITMEMOS",
                                "GET(file,ptr)",
                                "GET(file,key)",
                                "GET(key,ptr)",
                                "REGET(file,pos)",
                                "REGET(key,pos)",
                                "POSITION(file)",
                                "POSITION(key)",
                                "POINTER(file)",
                                "POINTER(key)",
                                "KEYNUMBER",
                                "RECORDS(file)",
                                "RECORDS(key)",
                                "other: ID=a ADD",
                                "other: GET(ptr) DELETE",
                                "other: GET(ptr) NAME=b PUT",
                                "block"};

struct Stmt {
  Op op = Op::kNext;
  int key = 0;             // key index for key statements
  int64_t a = 0;           // value index, row id, entry, count
  int64_t b = 0;           // second argument
  std::vector<Stmt> body;  // kBlock: the statements between save and restore
};

std::string Describe(const Stmt& s) {
  std::ostringstream o;
  o << kOpNames[static_cast<int>(s.op)];
  switch (s.op) {
    case Op::kSetId:
      o << " " << kIds[s.a];
      break;
    case Op::kSetName:
      o << " '" << kNames[s.a] << "'";
      break;
    case Op::kSetCode:
      o << " " << kCodes[s.a];
      break;
    case Op::kSetTag:
      o << " '" << kTags[s.a] << "'";
      break;
    case Op::kSetNotes:
      o << " '" << kNotes[s.a] << "'";
      break;
    case Op::kSetNull:
    case Op::kSetNonNull:
      o << " field " << s.a;
      break;
    case Op::kOtherAdd:
      o << " id " << kIds[s.a] << " name '" << kNames[s.b] << "'";
      break;
    case Op::kOtherDelete:
    case Op::kOtherPut:
      o << " row " << s.a;
      break;
    case Op::kSkip:
      o << " " << s.a;
      break;
    case Op::kSetFileFrom:
    case Op::kGetRow:
      o << " " << s.a;
      break;
    case Op::kSetKeyFrom:
    case Op::kGetByEntry:
      o << " " << kKeys[s.key] << " " << s.a;
      break;
    case Op::kSetKeyByValueFrom:
      o << " " << kKeys[s.key] << " ptr " << s.a;
      break;
    case Op::kSetFileByKey:
    case Op::kSetKey:
    case Op::kSetKeyByValue:
    case Op::kResetKey:
    case Op::kGetByKey:
    case Op::kGetByKeyPosition:
    case Op::kKeyPosition:
    case Op::kKeyPointer:
    case Op::kKeyRecords:
      o << " " << kKeys[s.key];
      break;
    default:
      break;
  }
  return o.str();
}

void Print(const std::vector<Stmt>& seq, std::ostream& out, const std::string& indent = "") {
  for (const Stmt& s : seq) {
    if (s.op == Op::kBlock) {
      out << indent << "save; {\n";
      Print(s.body, out, indent + "  ");
      out << indent << "} restore\n";
    } else {
      out << indent << Describe(s) << "\n";
    }
  }
}

// ---- Generation --------------------------------------------------------

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::vector<Stmt> Sequence(int n) {
    std::vector<Stmt> seq;
    for (int i = 0; i < n; ++i) {
      if (Chance(8)) {
        seq.push_back(Block());
      } else {
        seq.push_back(Any());
      }
    }
    return seq;
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }
  int64_t Row() { return Pick(12); }  // row ids 0..11: some never exist

  Stmt Any() {
    Stmt s;
    const int r = Pick(100);
    if (r < 30) {
      s = Assignment();
    } else if (r < 45) {
      s = Write();
    } else {
      s = Read();
    }
    return s;
  }

  Stmt Assignment() {
    Stmt s;
    switch (Pick(7)) {
      case 0:
        s.op = Op::kSetId;
        s.a = Pick(std::size(kIds));
        break;
      case 1:
        s.op = Op::kSetName;
        s.a = Pick(std::size(kNames));
        break;
      case 2:
        s.op = Op::kSetCode;
        s.a = Pick(std::size(kCodes));
        break;
      case 3:
        s.op = Op::kSetTag;
        s.a = Pick(std::size(kTags));
        break;
      case 4:
        s.op = Op::kSetNotes;
        s.a = Pick(std::size(kNotes));
        break;
      case 5:
        s.op = Op::kSetNull;
        s.a = Pick(4);
        break;
      default:
        s.op = Op::kSetNonNull;
        s.a = Pick(4);
        break;
    }
    return s;
  }

  Stmt Write() {
    Stmt s;
    const int r = Pick(100);
    if (r < 40) {
      s.op = Op::kAdd;
    } else if (r < 50) {
      s.op = Op::kAppend;
    } else if (r < 75) {
      s.op = Op::kPut;
    } else if (r < 95) {
      s.op = Op::kDelete;
    } else if (r < 97) {
      s.op = Op::kEmpty;
    } else {
      s.op = Op::kBuild;
    }
    return s;
  }

  Stmt Read() {
    Stmt s;
    s.key = Pick(kNumKeys);
    static constexpr Op kReads[] = {
        Op::kSetFile,
        Op::kSetFileByKey,
        Op::kSetFileFrom,
        Op::kSetKey,
        Op::kSetKeyByValue,
        Op::kSetKeyFrom,
        Op::kSetKeyByValueFrom,
        Op::kResetFile,
        Op::kResetKey,
        Op::kNext,
        Op::kNext,
        Op::kNext,
        Op::kPrevious,
        Op::kPrevious,
        Op::kSkip,
        Op::kOmitMemos,
        Op::kGetRow,
        Op::kGetByKey,
        Op::kGetByEntry,
        Op::kGetByPosition,
        Op::kGetByKeyPosition,
        Op::kPosition,
        Op::kKeyPosition,
        Op::kPointer,
        Op::kKeyPointer,
        Op::kKeyNumber,
        Op::kRecords,
        Op::kKeyRecords,
    };
    s.op = kReads[Pick(std::size(kReads))];
    s.a = s.op == Op::kSkip ? Pick(7) - 3 : Row();
    return s;
  }

  Stmt Block() {
    Stmt b;
    b.op = Op::kBlock;
    if (Chance(30)) {
      // A listing: a SET, then NEXT (or PREVIOUS) past the end.
      Stmt set;
      set.key = Pick(kNumKeys);
      set.op = Chance(30) ? Op::kSetFile : Op::kSetKey;
      b.body.push_back(set);
      Stmt step;
      step.op = Chance(70) ? Op::kNext : Op::kPrevious;
      for (int i = 0; i < 14; ++i) b.body.push_back(step);
    }
    const int n = 1 + Pick(8);
    for (int i = 0; i < n; ++i) {
      if (Chance(12)) {
        Stmt w;
        w.op = static_cast<Op>(static_cast<int>(Op::kOtherAdd) + Pick(3));
        w.a = w.op == Op::kOtherAdd ? Pick(std::size(kIds)) : Row();
        w.b = Pick(std::size(kNames));
        b.body.push_back(w);
      } else {
        b.body.push_back(Read());
      }
    }
    return b;
  }

  std::mt19937 rng_;
};

// ---- Running -------------------------------------------------------------

// One table as the program sees it: the file the sequence runs on, and the
// other opener of the same content.
struct Table {
  std::unique_ptr<File> file;
  std::unique_ptr<File> other;
  std::string last_position;  // the last POSITION(file) answer
  std::string last_key_position[kNumKeys];
  int32_t last_code = 0;  // the error code the last statement left
};

bool OpenTable(Table* t) {
  const std::string name = memtest::FreshName("model_t");
  t->file = Declare(name);
  t->other = Declare(name);
  if (!t->file || !t->other) return false;
  if (!t->file->Create().ok() || !t->file->Open(memtest::kReadWriteShared).ok()) return false;
  return t->other->Open(memtest::kReadWriteShared).ok();
}

std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

const char* const kFieldLabels[] = {"ID", "NAME", "CODE", "TAG"};

// What a statement left for the program: its result and the file's record.
std::string Outcome(File& f, const Result& r) {
  std::ostringstream o;
  o << "code " << r.code << " value " << r.value << " text " << Hex(r.text) << " | record ";
  o << Hex(std::string(reinterpret_cast<const char*>(f.record()), f.record_length()));
  o << " notes '" << f.Memo("NOTES") << "'";
  return o.str();
}

// The NULL flags as the program reads them (a statement of its own, so it
// runs on both tables at the same points).
std::string Nulls(File& f) {
  Result r = f.NullsGet();
  return std::to_string(r.code) + ":" + Hex(r.text);
}

Result Run(Table& t, const Stmt& s) {
  File& f = *t.file;
  FileKey* key = f.KeyAt(kKeys[s.key]);
  Result r;
  switch (s.op) {
    case Op::kSetId:
      f.SetField("ID", kIds[s.a]);
      return r;
    case Op::kSetName:
      f.SetField("NAME", kNames[s.a]);
      return r;
    case Op::kSetCode:
      f.SetField("CODE", kCodes[s.a]);
      return r;
    case Op::kSetTag:
      f.SetField("TAG", kTags[s.a]);
      return r;
    case Op::kSetNotes:
      f.SetMemo("NOTES", kNotes[s.a]);
      return r;
    case Op::kSetNull:
      return f.SetNull(kFieldLabels[s.a]);
    case Op::kSetNonNull:
      return f.SetNonNull(kFieldLabels[s.a]);
    case Op::kAdd:
      return f.Add();
    case Op::kAppend:
      return f.Append();
    case Op::kPut:
      return f.Put();
    case Op::kDelete:
      return f.Delete();
    case Op::kEmpty:
      return f.Empty();
    case Op::kBuild:
      return f.Build();
    case Op::kSetFile:
      return f.Set();
    case Op::kSetFileByKey:
      return f.SetByKey(key);
    case Op::kSetFileFrom:
      return f.SetFrom(static_cast<int32_t>(s.a));
    case Op::kSetKey:
      return f.Set(key);
    case Op::kSetKeyByValue:
      return f.SetByValue(key);
    case Op::kSetKeyFrom:
      return f.SetFromEntry(key, static_cast<int32_t>(s.a));
    case Op::kSetKeyByValueFrom:
      return f.SetByValueFrom(key, static_cast<int32_t>(s.a));
    case Op::kResetFile:
      return f.Reset(t.last_position);
    case Op::kResetKey:
      return f.Reset(key, t.last_key_position[s.key]);
    case Op::kNext:
      return f.Next();
    case Op::kPrevious:
      return f.Previous();
    case Op::kSkip:
      return f.Skip(static_cast<int32_t>(s.a));
    case Op::kOmitMemos:
      return f.OmitMemos();
    case Op::kGetRow:
      return f.Get(static_cast<int32_t>(s.a));
    case Op::kGetByKey:
      return f.GetByKey(key);
    case Op::kGetByEntry:
      return f.GetByEntry(key, static_cast<int32_t>(s.a));
    case Op::kGetByPosition:
      return f.GetByPosition(t.last_position);
    case Op::kGetByKeyPosition:
      return f.GetByPosition(key, t.last_key_position[s.key]);
    case Op::kPosition:
      r = f.Position();
      if (r.ok()) t.last_position = r.text;
      return r;
    case Op::kKeyPosition:
      r = f.Position(key);
      if (r.ok()) t.last_key_position[s.key] = r.text;
      return r;
    case Op::kPointer:
      return f.Pointer();
    case Op::kKeyPointer:
      return f.KeyPointer(key);
    case Op::kKeyNumber:
      return f.KeyNumber();
    case Op::kRecords:
      return f.Records();
    case Op::kKeyRecords:
      return f.KeyRecords(key);
    case Op::kOtherAdd:
      t.other->SetField("ID", kIds[s.a]);
      t.other->SetField("NAME", kNames[s.b]);
      return t.other->Add();
    case Op::kOtherDelete:
      r = t.other->Get(static_cast<int32_t>(s.a));
      return r.ok() ? t.other->Delete() : r;
    case Op::kOtherPut:
      r = t.other->Get(static_cast<int32_t>(s.a));
      if (!r.ok()) return r;
      t.other->SetField("NAME", kNames[s.b]);
      return t.other->Put();
    case Op::kBlock:
      break;
  }
  return r;
}

// The visible state that no single statement shows: every key's POINTER,
// KEYNUMBER and POINTER. Read through statements, on both tables alike.
// The probe's statements run on both tables, so their codes become the
// last code of both.
std::string Probe(Table& t) {
  File& f = *t.file;
  std::ostringstream o;
  o << "POINTER " << f.Pointer().value << " KEYNUMBER " << f.KeyNumber().value << " nulls "
    << Nulls(f);
  for (const char* k : kKeys) {
    Result r = f.KeyPointer(f.KeyAt(k));
    o << " " << k << " " << r.value << "/" << r.code;
    t.last_code = r.code;
  }
  return o.str();
}

// "" when both tables verify through the driver's own classes, else what
// does not.
std::string Unsound(Table& a, Table& b) {
  std::string bad = memtest::ContentProblems(*a.file);
  if (!bad.empty()) return "the table with blocks does not verify: " + bad;
  bad = memtest::ContentProblems(*b.file);
  if (!bad.empty()) return "the model table does not verify: " + bad;
  return "";
}

// Runs seq on two fresh tables; blocks run on the first table only, their
// other-opener writes on both. Both tables verify after every statement.
// Returns "" or the first difference.
std::string Check(const std::vector<Stmt>& seq, int* restores = nullptr) {
  Table a, b;
  if (!OpenTable(&a) || !OpenTable(&b)) return "the tables cannot be made";
  for (size_t i = 0; i < seq.size(); ++i) {
    const Stmt& s = seq[i];
    std::ostringstream where;
    where << "statement " << i + 1 << " (" << (s.op == Op::kBlock ? "block" : Describe(s)) << ")";
    if (s.op != Op::kBlock) {
      Result ra = Run(a, s);
      Result rb = Run(b, s);
      if (std::string bad = Unsound(a, b); !bad.empty()) return where.str() + ": " + bad;
      const std::string oa = Outcome(*a.file, ra), ob = Outcome(*b.file, rb);
      if (oa != ob) return where.str() + ":\n  with blocks: " + oa + "\n  model:       " + ob;
      if (s.op > Op::kSetNotes) {  // assignments are no statements
        a.last_code = ra.code;
        b.last_code = rb.code;
      }
      continue;
    }
    // The positions the program keeps are its own variables: what the
    // block's reads asked for is not kept.
    const std::string kept_position = a.last_position;
    std::string kept_key_positions[kNumKeys];
    for (int k = 0; k < kNumKeys; ++k) kept_key_positions[k] = a.last_key_position[k];
    Result save = a.file->SaveState(true);
    if (save.value == 0) return where.str() + ": the save gave no handle";
    for (const Stmt& inner : s.body) {
      if (inner.op >= Op::kOtherAdd && inner.op <= Op::kOtherPut) {
        Run(a, inner);
        Run(b, inner);
      } else {
        Run(a, inner);
      }
      if (std::string bad = Unsound(a, b); !bad.empty()) {
        return where.str() + " at " + Describe(inner) + ": " + bad;
      }
    }
    Result restore = a.file->RestoreState(save.value, true);
    if (std::string bad = Unsound(a, b); !bad.empty()) return where.str() + " restored: " + bad;
    a.last_position = kept_position;
    for (int k = 0; k < kNumKeys; ++k) a.last_key_position[k] = kept_key_positions[k];
    a.file->FreeState(save.value);
    if (restores) ++*restores;
    // The restore answers with the saved error state, or 35 when the
    // record in the buffer is not in the table (any more): the other
    // opener looks for it, on both tables alike.
    bool record_gone = false;
    if (restore.code == 35 && a.file->fcb() != nullptr && b.file->fcb() != nullptr) {
      const int32_t row = b.file->fcb()->current_row;
      record_gone = !b.other->Get(row).ok();
      a.other->Get(row);
    }
    if (restore.code != b.last_code && !record_gone) {
      return where.str() + ": the restore answered " + std::to_string(restore.code) +
             ", the model's last statement " + std::to_string(b.last_code);
    }
    const std::string oa = Outcome(*a.file, restore) + " " + Probe(a);
    const std::string ob = Outcome(*b.file, restore) + " " + Probe(b);
    if (oa != ob)
      return where.str() + " restored:\n  with blocks: " + oa + "\n  model:       " + ob;
  }
  return "";
}

// Greedy shrinking: drop statements (and statements inside blocks) while
// the sequence still fails.
std::vector<Stmt> Shrink(std::vector<Stmt> seq) {
  bool progress = true;
  while (progress) {
    progress = false;
    for (size_t i = 0; i < seq.size(); ++i) {
      std::vector<Stmt> trial = seq;
      trial.erase(trial.begin() + static_cast<std::ptrdiff_t>(i));
      if (!Check(trial).empty()) {
        seq = std::move(trial);
        progress = true;
        --i;
        continue;
      }
      for (size_t j = 0; j < seq[i].body.size(); ++j) {
        trial = seq;
        trial[i].body.erase(trial[i].body.begin() + static_cast<std::ptrdiff_t>(j));
        if (!Check(trial).empty()) {
          seq = std::move(trial);
          progress = true;
          --j;
        }
      }
    }
  }
  return seq;
}

int EnvInt(const char* name, int fallback) {
  const char* v = getenv(name);
  return v != nullptr && *v != '\0' ? atoi(v) : fallback;
}

TEST(SnapshotModel, RestoreIsInvisibleToTheNextStatement) {
  // The tables are checked through the driver's own classes.
  ASSERT_NE(memtest::UseLinkedDriver(), 0);
  const int sequences = EnvInt("MEM_MODEL_SEQUENCES", 12);
  const uint32_t first_seed = static_cast<uint32_t>(EnvInt("MEM_MODEL_SEED", 1));
  int restores = 0;
  for (int n = 0; n < sequences; ++n) {
    const uint32_t seed = first_seed + static_cast<uint32_t>(n);
    std::vector<Stmt> seq = Generator(seed).Sequence(2000);
    const std::string failure = Check(seq, &restores);
    if (failure.empty()) continue;
    std::vector<Stmt> small = Shrink(seq);
    std::ostringstream repro;
    Print(small, repro);
    FAIL() << "seed " << seed << ": " << failure << "\nshrunk to " << small.size()
           << " statements:\n"
           << repro.str() << "which fails with: " << Check(small);
  }
  RecordProperty("restores", restores);
  EXPECT_GT(restores, sequences * 100);
}

}  // namespace
