// The cursor's shortcuts: in row order and in the keys a content keeps in
// step, the skip steps of a NEXT or PREVIOUS are one positional move; key
// POSITION finds the current row's entry, and GET by key position the
// entry a position names, by its key value instead of by row id or entry
// number; PUT and DELETE find the row's entries by the stored row's key
// value, not by row id. The model is the same table run on the plain
// paths (every skip step taken, the lookups by row id and entry number):
// random statement sequences run on both, and after every statement both
// must show the same result code, value, string result, record buffer,
// pointers and key positions, and the table on the shortcuts must
// verify. Another opener of each table adds and deletes rows, so the
// cursor's entry moves or goes between statements.
//
// MEM_MODEL_SEQUENCES sets the number of sequences (default 40) and
// MEM_MODEL_SEED the first seed. A failure is shrunk to a short sequence
// and printed one statement per line.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "files/cursor.h"
#include "runtime/program/program.h"
#include "tests/support/content_check.h"
#include "tests/support/linked_driver.h"
#include "tests/support/test_file.h"

namespace {

using orv::File;
using orv::Result;

// ROWS: ID (unique BYID), NAME and CODE (BYNAME +NAME -CODE, duplicates,
// case-insensitive), TAG (BYTAG, duplicates, blank values left out), an
// index BYCODE (made by BUILD, not kept in step).
orv::FileDecl Decl(const std::string& name) {
  orv::FileDecl d("ROWS");
  d.Name(name)
      .Create()
      .Long("ID")
      .String("NAME", 3)
      .Short("CODE")
      .String("TAG", 2)
      .Key("BYID", {"+ID"})
      .Key("BYNAME", {"+NAME", "-CODE"}, orv::kKeyDup | orv::kKeyNoCase)
      .Key("BYTAG", {"+TAG"}, orv::kKeyDup | orv::kKeyOpt)
      .Index("BYCODE", {"+CODE"}, orv::kKeyDup);
  return d;
}

constexpr int kNumKeys = 4;
const char* const kNames[] = {"", "a", "A", "ab", "b", "zz"};
const char* const kTags[] = {"", "", "x", "y"};
const int32_t kSkips[] = {0,  1,   2,    3,     -1,        -2,        -3, 5, -5,
                          40, -40, 1000, -1000, INT32_MAX, INT32_MIN, 7,  -7};

enum class Op {
  kAdd,
  kPut,
  kDelete,
  kOtherAdd,
  kOtherDelete,
  kBuild,
  kGetRow,
  kGetByKey,
  kSetFile,
  kSetFileByKey,
  kSetFileFrom,
  kSetKey,
  kSetKeyByValue,
  kSetKeyFrom,
  kSetKeyByValueFrom,
  kResetKey,
  kGetByKeyPosition,
  kNext,
  kPrevious,
  kSkip,
  kKeyPosition,
  kCount,
};
const char* const kOpNames[] = {"ADD",
                                "PUT",
                                "DELETE",
                                "other ADD",
                                "other DELETE",
                                "BUILD(BYCODE)",
                                "GET(row)",
                                "GET(key)",
                                "SET(file)",
                                "SET(file,key)",
                                "SET(file,ptr)",
                                "SET(key)",
                                "SET(key,key)",
                                "SET(key,ptr)",
                                "SET(key,key,ptr)",
                                "RESET(key,pos)",
                                "NEXT",
                                "PREVIOUS",
                                "SKIP",
                                "POSITION(key)"};

// One statement: the operation and its random arguments (a key, a value,
// a row id or entry number, the field values of a write).
struct Step {
  Op op;
  int key;
  int32_t number;
  int name, code, tag;
};

std::string Describe(const Step& s) {
  std::ostringstream o;
  o << kOpNames[static_cast<int>(s.op)] << " key=" << s.key << " n=" << s.number
    << " name=" << s.name << " code=" << s.code << " tag=" << s.tag;
  return o.str();
}

// Adds and deletes dominate a little so that sequences reach tens of
// rows; reads and skips fill the rest.
Step RandomStep(std::mt19937& rng) {
  Step s;
  const int r = static_cast<int>(rng() % 100);
  if (r < 18)
    s.op = Op::kAdd;
  else if (r < 22)
    s.op = Op::kOtherAdd;
  else if (r < 26)
    s.op = Op::kOtherDelete;
  else if (r < 36)
    s.op = Op::kSkip;
  else if (r < 50)
    s.op = Op::kNext;
  else if (r < 58)
    s.op = Op::kPrevious;
  else if (r < 64)
    s.op = Op::kKeyPosition;
  else
    s.op = static_cast<Op>(rng() % static_cast<int>(Op::kCount));
  s.key = static_cast<int>(rng() % kNumKeys);
  s.number = s.op == Op::kSkip ? kSkips[rng() % (sizeof kSkips / sizeof kSkips[0])]
                               : static_cast<int32_t>(rng() % 40);
  s.name = static_cast<int>(rng() % (sizeof kNames / sizeof kNames[0]));
  s.code = static_cast<int>(rng() % 5) - 2;
  s.tag = static_cast<int>(rng() % (sizeof kTags / sizeof kTags[0]));
  return s;
}

// One table: the file the sequence reads through and another opener.
struct Table {
  std::unique_ptr<File> f, other;
  std::string key_position;  // the last key POSITION answer, for RESET
  explicit Table(const std::string& name) {
    f = memtest::DeclareAndOpen(Decl(name));
    other = memtest::Declare(Decl(name));
    if (other) other->Open(memtest::kReadWriteShared);
  }
};

void FillRow(File* f, const Step& s) {
  f->SetField("ID", s.number);
  f->SetField("NAME", kNames[s.name]);
  f->SetField("CODE", s.code);
  f->SetField("TAG", kTags[s.tag]);
}

// Runs one statement; the answer as text, with what the file shows after.
std::string Run(Table& t, const Step& s) {
  File& f = *t.f;
  FileKey* key = f.KeyAt(s.key);
  Result r;
  switch (s.op) {
    case Op::kAdd:
      FillRow(&f, s);
      r = f.Add();
      break;
    case Op::kPut:
      f.SetField("NAME", kNames[s.name]);
      f.SetField("CODE", s.code);
      f.SetField("TAG", kTags[s.tag]);
      r = f.Put();
      break;
    case Op::kDelete:
      r = f.Delete();
      break;
    case Op::kOtherAdd:
      FillRow(t.other.get(), s);
      r = t.other->Add();
      break;
    case Op::kOtherDelete:
      t.other->SetField("ID", s.number);
      r = t.other->GetByKey(t.other->KeyAt(0));
      if (r.ok()) r = t.other->Delete();
      break;
    case Op::kBuild:
      r = f.BuildKey(f.KeyAt(3));
      break;
    case Op::kGetRow:
      r = f.Get(s.number);
      break;
    case Op::kGetByKey:
      FillRow(&f, s);
      r = f.GetByKey(key);
      break;
    case Op::kSetFile:
      r = f.Set();
      break;
    case Op::kSetFileByKey:
      FillRow(&f, s);
      r = f.SetByKey(key);
      break;
    case Op::kSetFileFrom:
      r = f.SetFrom(s.number);
      break;
    case Op::kSetKey:
      r = f.Set(key);
      break;
    case Op::kSetKeyByValue:
      FillRow(&f, s);
      r = f.SetByValue(key);
      break;
    case Op::kSetKeyFrom:
      r = f.SetFromEntry(key, s.number);
      break;
    case Op::kSetKeyByValueFrom:
      FillRow(&f, s);
      r = f.SetByValueFrom(key, s.number);
      break;
    case Op::kResetKey:
      r = f.Reset(key, t.key_position);
      break;
    case Op::kGetByKeyPosition:
      r = f.GetByPosition(key, t.key_position);
      break;
    case Op::kNext:
      r = f.Next();
      break;
    case Op::kPrevious:
      r = f.Previous();
      break;
    case Op::kSkip:
      r = f.Skip(s.number);
      break;
    case Op::kKeyPosition: {
      // Every key's position of the current row (the current key's among
      // them); the chosen key's is kept for RESET.
      std::string all;
      for (int k = 0; k < kNumKeys; ++k) {
        Result p = f.Position(f.KeyAt(k));
        all += std::to_string(p.code) + ":" + p.text + ";";
        if (k == s.key) t.key_position = p.text, r = p;
      }
      r.text = all;
      break;
    }
    case Op::kCount:
      break;
  }
  std::ostringstream o;
  o << "code " << r.code << " value " << r.value << " text " << testing::PrintToString(r.text)
    << " | ID " << f.Field("ID") << " NAME " << f.Field("NAME") << " CODE " << f.Field("CODE")
    << " TAG " << f.Field("TAG") << " | pointer " << f.Pointer().value;
  for (int k = 0; k < kNumKeys; ++k) o << " kp" << k << " " << f.KeyPointer(f.KeyAt(k)).value;
  return o.str();
}

// Index of the first statement after which the two tables differ or the
// jumping one does not verify; -1 when none. *why gets the difference.
int FirstMismatch(const std::vector<Step>& seq, std::string* why) {
  Table jumping(memtest::FreshName("SKIPJ"));   // the shortcuts
  Table stepping(memtest::FreshName("SKIPS"));  // the plain paths
  if (!jumping.f || !stepping.f || !jumping.other || !stepping.other) {
    *why = "tables not made";
    return 0;
  }
  for (size_t i = 0; i < seq.size(); ++i) {
    mem_cursor_reference_paths = false;
    const std::string a = Run(jumping, seq[i]);
    mem_cursor_reference_paths = true;
    const std::string b = Run(stepping, seq[i]);
    mem_cursor_reference_paths = false;
    if (a != b) {
      *why = "jumping:  " + a + "\nstepwise: " + b;
      return static_cast<int>(i);
    }
    const std::string problems = memtest::ContentProblems(*jumping.f);
    if (!problems.empty()) {
      *why = "does not verify: " + problems;
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Drops statements one at a time while the sequence still fails.
std::vector<Step> Shrink(std::vector<Step> seq) {
  std::string why;
  int end = FirstMismatch(seq, &why);
  if (end < 0) return seq;
  seq.resize(end + 1);
  for (size_t i = 0; i < seq.size();) {
    std::vector<Step> shorter = seq;
    shorter.erase(shorter.begin() + static_cast<long>(i));
    int at = FirstMismatch(shorter, &why);
    if (at >= 0) {
      shorter.resize(at + 1);
      seq = shorter;
    } else {
      ++i;
    }
  }
  return seq;
}

int EnvInt(const char* name, int fallback) {
  const char* v = getenv(name);
  return v != nullptr && *v != '\0' ? atoi(v) : fallback;
}

TEST(CursorShortcutModel, AgreesWithThePlainPaths) {
  ASSERT_NE(memtest::UseLinkedDriver(), 0);
  const int sequences = EnvInt("MEM_MODEL_SEQUENCES", 40);
  const int seed0 = EnvInt("MEM_MODEL_SEED", 1);
  for (int n = 0; n < sequences; ++n) {
    std::mt19937 rng(static_cast<uint32_t>(seed0 + n));
    std::vector<Step> seq;
    for (int i = 0; i < 300; ++i) seq.push_back(RandomStep(rng));
    std::string why;
    if (FirstMismatch(seq, &why) < 0) continue;
    std::vector<Step> small = Shrink(seq);
    FirstMismatch(small, &why);
    std::string text;
    for (const Step& s : small) text += "  " + Describe(s) + "\n";
    FAIL() << "seed " << seed0 + n << ", shrunk to " << small.size() << " statements:\n"
           << text << why;
  }
}

}  // namespace
