// MemIndex: find, seek and locate over duplicates, orders, layouts.
#include "store/mem_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/compare.h"
#include "host/errors.h"
#include "tests/store/store_fixture.h"

namespace {

using store_test::FieldSpec;
using store_test::FileFixture;

// A file with a 4-byte string K, a long V and a type 20 P; one key on it.
class IndexTest : public ::testing::Test {
 protected:
  void MakeKey(std::vector<int> comps, uint8_t attrs) {
    kcb_ = file_.AddKey(std::move(comps), attrs);
    ASSERT_EQ(NewMemIndex(kcb_, &index_if_), 0);
    index_ = static_cast<MemIndex*>(index_if_);
    kv_ = index_->NewKeyValue(kcb_);
    probe_ = index_->NewKeyValue(kcb_);
  }
  ~IndexTest() override {
    if (kv_) kv_->Release();
    if (probe_) probe_->Release();
    if (index_) index_->Release();
  }
  // Adds an entry for row id with K = k and V = v.
  void Add(const char* k, int32_t row, int32_t v = 0) {
    file_.SetString(0, k);
    file_.SetLong(1, v);
    kv_->BuildFromRecord(kcb_, row);
    ASSERT_EQ(index_->Add(kv_), 0);
  }
  // Builds the probe for K = k, V = v with that row id.
  IMemKeyValue* Probe(const char* k, int32_t row, int32_t v = 0) {
    file_.SetString(0, k);
    file_.SetLong(1, v);
    probe_->BuildFromRecord(kcb_, row);
    return probe_;
  }

  FileFixture file_{{{TYPE_STRING, 4, "K"}, {TYPE_LONG, 4, "V"}, {TYPE_PSTRING, 6, "P"}}};
  Drv_KCB* kcb_ = nullptr;
  IMemIndex* index_if_ = nullptr;
  MemIndex* index_ = nullptr;
  IMemKeyValue* kv_ = nullptr;
  IMemKeyValue* probe_ = nullptr;
};

TEST_F(IndexTest, OrderStringsUseGeneratedNames) {
  MakeKey({1, -2}, 0);
  EXPECT_STREQ(index_->keyOrder().Text(), "+__K1__,-__K2__");
  EXPECT_STREQ(index_->keyOrderById().Text(), "+__K1__,-__K2__,+__FILE__ID__");
  EXPECT_STREQ(index_->idOrder().Text(), "+__FILE__ID__");
  EXPECT_EQ(index_->row_length(), 8u + 4 + 4);
  EXPECT_EQ(kv_->Size(), index_->row_length());
}

TEST_F(IndexTest, FindAndSeekOverDuplicates) {
  MakeKey({1}, KEY_DUPLICATES);
  Add("B", 1);
  Add("A", 9);
  Add("A", 2);
  Add("C", 3);
  Add("A", 5);
  struct Case {
    const char* what;
    const char* key;
    int32_t row;
    bool forward, by_record;
    int32_t rc, expect_row;
  } cases[] = {
      {"seek fwd", "A", 0, true, false, 0, 2},
      {"seek back", "A", 0, false, false, 0, 9},
      {"by row exact fwd", "A", 5, true, true, 0, 5},
      {"by row exact back", "A", 5, false, true, 0, 5},
      {"by row between fwd", "A", 6, true, true, 0, 9},
      {"by row between back", "A", 6, false, true, 0, 5},
      {"by row past equal fwd", "A", 10, true, true, 0, 1},  // first of the next key
      {"by row before equal back", "B", 0, false, true, 0, 9},
      {"by row past the end fwd", "C", 4, true, true, 30, -1},
      {"by row before the start back", "A", 1, false, true, 30, -1},
      {"missing key fwd", "AB", 0, true, false, 0, 1},
      {"missing key back", "AB", 0, false, false, 0, 9},
      {"above every key fwd", "D", 0, true, false, 33, -1},
      {"below every key back", "0", 0, false, false, 33, -1},
      {"below every key fwd", "0", 0, true, false, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IMemKeyValue* p = Probe(c.key, c.row);
    EXPECT_EQ(index_->Seek(p, c.forward, c.by_record), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(p->RowId(), c.expect_row);
    }
  }
  ASSERT_EQ(index_->Find(Probe("A", 0)), 0);
  EXPECT_EQ(probe_->RowId(), 2);
  EXPECT_EQ(index_->Find(Probe("Z", 0)), 30);
  EXPECT_TRUE(index_->Verify());
}

// Free leaves the emptied queue in row-id order, so the entries added next
// lie in row-id order whatever their entry numbers and keys; Verify takes
// that order until the first read in key order sorts the queue.
TEST_F(IndexTest, VerifyTakesTheRowIdOrderThatFreeLeaves) {
  MakeKey({1}, KEY_DUPLICATES);
  Add("X", 7);
  ASSERT_EQ(index_->Free(), 0);
  Add("A", 3);  // entry 1
  Add("C", 2);  // entry 2
  Add("B", 1);  // entry 3, first by row id
  ASSERT_EQ(index_->GetByNumber(kv_, 3), 0);
  EXPECT_EQ(index_->Pointer(), 1);
  EXPECT_TRUE(index_->Verify());
  ASSERT_EQ(index_->FirstLast(kv_, true), 0);
  EXPECT_EQ(kv_->RowId(), 3);  // in key order now: A, B, C
  EXPECT_EQ(index_->orderState(), 3);
  EXPECT_TRUE(index_->Verify());
}

TEST_F(IndexTest, SeekBackByRowDoesNotStopOnAnotherKeysRowId) {
  // The entry after the equal ones has the probe's row id but another key.
  MakeKey({1}, KEY_DUPLICATES);
  Add("A", 5);
  Add("B", 7);
  ASSERT_EQ(index_->Seek(Probe("A", 7), false, true), 0);
  EXPECT_EQ(probe_->RowId(), 5);
}

TEST_F(IndexTest, ManyDuplicatesFindTheFirst) {
  MakeKey({1}, KEY_DUPLICATES);
  for (int i = 1; i <= 300; i++) Add(i % 3 ? "M" : (i % 2 ? "A" : "Z"), i);
  ASSERT_EQ(index_->Find(Probe("M", 0)), 0);
  EXPECT_EQ(probe_->RowId(), 1);
  ASSERT_EQ(index_->Seek(Probe("M", 0), false, false), 0);
  EXPECT_EQ(probe_->RowId(), 299);
  ASSERT_EQ(index_->Seek(Probe("M", 150), true, true), 0);
  EXPECT_EQ(probe_->RowId(), 151);
  EXPECT_TRUE(index_->Verify());
}

TEST_F(IndexTest, PutCurrentMovesTheEntry) {
  MakeKey({1}, 0);
  Add("A", 1);
  Add("B", 2);
  Add("C", 3);
  ASSERT_EQ(index_->FirstLast(kv_, true), 0);  // sorts
  ASSERT_EQ(index_->FindByRowId(kv_, 1), 0);
  EXPECT_EQ(index_->orderState(), 2);
  int32_t number = kv_->Number();
  IMemKeyValue* p = Probe("D", 1);
  ASSERT_EQ(index_->PutCurrent(p), 0);
  ASSERT_EQ(index_->FirstLast(kv_, false), 0);
  EXPECT_EQ(kv_->RowId(), 1);
  EXPECT_EQ(kv_->Number(), number);
  EXPECT_EQ(index_->orderState(), 3);
  EXPECT_EQ(index_->FindByRowId(kv_, 42), 30);
  EXPECT_TRUE(index_->Verify());
}

TEST_F(IndexTest, DescendingLongFirstIsTheGreatest) {
  MakeKey({-2}, KEY_DUPLICATES);
  const int32_t values[] = {5, -7, 100, 0, 2147483647, -2147483647 - 1};
  for (int i = 0; i < 6; i++) Add("x", i + 1, values[i]);
  ASSERT_EQ(index_->FirstLast(kv_, true), 0);
  EXPECT_EQ(kv_->RowId(), 5);
  ASSERT_EQ(index_->FirstLast(kv_, false), 0);
  EXPECT_EQ(kv_->RowId(), 6);
  EXPECT_TRUE(index_->Verify());
}

TEST_F(IndexTest, CaseInsensitiveKeysStoreUpperCase) {
  MakeKey({1, 3}, KEY_DUPLICATES | KEY_NOCASE);
  file_.SetString(0, "abc");
  uint8_t p[6] = {3, 'x', 'y', 'z', 0, 0};
  file_.SetBytes(2, p, 6);
  kv_->BuildFromRecord(kcb_, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(kv_->Buffer() + 8), 4), "ABC ");
  EXPECT_EQ(kv_->Buffer()[12], 3);  // the length byte is kept
  EXPECT_EQ(std::string(reinterpret_cast<char*>(kv_->Buffer() + 13), 3), "XYZ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file_.at(0)), 3), "abc");  // record unchanged
  ASSERT_EQ(index_->Add(kv_), 0);
  file_.SetString(0, "ABC");
  p[1] = 'X';
  file_.SetBytes(2, p, 6);
  kv_->BuildFromRecord(kcb_, 2);
  ASSERT_EQ(index_->Add(kv_), 0);
  EXPECT_EQ(index_->Records(), 2);
  // A lower-case image set from a position string still finds them.
  memcpy(probe_->Buffer(), kv_->Buffer(), kv_->Size());
  memcpy(probe_->Buffer() + 8, "abc ", 4);
  ASSERT_EQ(index_->Find(probe_), 0);
  EXPECT_EQ(probe_->RowId(), 1);
  ASSERT_EQ(index_->FirstLast(kv_, false), 0);
  EXPECT_EQ(kv_->RowId(), 2);
}

// FindRecord is BuildFromRecord then Find: the same answer and the same key
// value afterwards (the entry found, else the value built with its number
// kept), for keys of one component (looked up by field number, ascending
// and descending) and of two (by order string), with and without case.
TEST(IndexFindRecord, AgreesWithBuildThenFind) {
  struct Shape {
    const char* what;
    std::vector<int> comps;
    uint8_t attrs;
  } shapes[] = {
      {"one string", {1}, 0},
      {"one string, no case", {1}, KEY_NOCASE},
      {"one descending long", {-2}, 0},
      {"two, no case, duplicates", {1, -2}, KEY_NOCASE | KEY_DUPLICATES},
  };
  struct Row {
    const char* k;
    int32_t v;
  } rows[] = {{"b", 2}, {"A", 7}, {"c", -4}, {"a", 7}};
  struct Ask {
    const char* k;
    int32_t v;
  } asks[] = {{"b", 2}, {"a", 7}, {"A", 7}, {"C", -4}, {"zz", 9}, {"b", 3}};
  for (const Shape& shape : shapes) {
    FileFixture file{{{TYPE_STRING, 4, "K"}, {TYPE_LONG, 4, "V"}}};
    Drv_KCB* kcb = file.AddKey(shape.comps, shape.attrs);
    IMemIndex* index = nullptr;
    ASSERT_EQ(NewMemIndex(kcb, &index), 0) << shape.what;
    IMemKeyValue* kv = index->NewKeyValue(kcb);
    IMemKeyValue* ref = index->NewKeyValue(kcb);
    int32_t row = 0;
    for (const Row& r : rows) {
      file.SetString(0, r.k);
      file.SetLong(1, r.v);
      // Unique keys take one entry per value, as ADD would leave them.
      kv->BuildFromRecord(kcb, ++row);
      if ((shape.attrs & KEY_DUPLICATES) || index->Find(kv) != 0) {
        ASSERT_EQ(index->Add(kv), 0);
      }
    }
    for (const Ask& a : asks) {
      file.SetString(0, a.k);
      file.SetLong(1, a.v);
      MemWriteInt32(kv->Buffer(), 77);
      MemWriteInt32(ref->Buffer(), 77);
      ref->BuildFromRecord(kcb, 5);
      const int32_t want = index->Find(ref);
      EXPECT_EQ(index->FindRecord(kv, kcb, 5), want) << shape.what << " " << a.k << a.v;
      EXPECT_EQ(memcmp(kv->Buffer(), ref->Buffer(), kv->Size()), 0)
          << shape.what << " " << a.k << a.v;
    }
    EXPECT_TRUE(static_cast<MemIndex*>(index)->Verify()) << shape.what;
    kv->Release();
    ref->Release();
    index->Release();
  }
}

TEST(IndexCase, GroupComponentsAreStoredUpperCased) {
  // A group compares as a fixed string without case, so it is stored
  // upper-cased like one.
  FileFixture f({{TYPE_GROUP, 0, "G", 1, 1}, {TYPE_STRING, 3, "S"}});
  Drv_KCB* k = f.AddKey({1}, KEY_NOCASE);
  IMemIndex* x = nullptr;
  ASSERT_EQ(NewMemIndex(k, &x), 0);
  IMemKeyValue* kv = x->NewKeyValue(k);
  f.SetString(1, "abc");
  kv->BuildFromRecord(k, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(kv->Buffer() + 8), 3), "ABC");
  kv->Release();
  x->Release();
}

TEST_F(IndexTest, LocateByEntryNumber) {
  MakeKey({1}, 0);
  Add("C", 1);  // entry 1
  Add("A", 2);  // entry 2
  Add("B", 3);  // entry 3
  struct Case {
    int32_t n;
    bool forward;
    int32_t rc, row;
  } cases[] = {{0, true, 0, 2},   {0, false, 0, 1},         {-3, true, 0, 2},
               {3, true, 0, 3},   {2147483647, true, 0, 1}, {2147483647, false, 0, 1},
               {7, true, 30, -1}, {7, false, 30, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << (c.forward ? " fwd" : " back"));
    EXPECT_EQ(index_->Locate(kv_, c.n, c.forward), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(kv_->RowId(), c.row);
    }
  }
}

TEST_F(IndexTest, StepFollowsTheExpectedEntry) {
  MakeKey({1}, KEY_DUPLICATES);
  Add("A", 1);
  Add("B", 2);
  Add("C", 3);
  ASSERT_EQ(index_->FirstLast(kv_, true), 0);
  IMemKeyValue* cursor = index_->NewKeyValue(kcb_);
  ASSERT_EQ(index_->Seek(Probe("B", 2), true, true), 0);
  probe_->CopyInto(cursor);
  int32_t pos = index_->Pointer();
  // An entry inserted before it moves it; the step still follows it.
  Add("0", 4);
  ASSERT_EQ(index_->Step(kv_, pos, cursor, true), 0);
  EXPECT_EQ(kv_->RowId(), 3);
  ASSERT_EQ(index_->Step(kv_, pos, cursor, false), 0);
  EXPECT_EQ(kv_->RowId(), 1);
  // Its entry deleted: the neighbours.
  ASSERT_EQ(index_->FindByRowId(kv_, 2), 0);
  ASSERT_EQ(index_->DeleteCurrent(), 0);
  ASSERT_EQ(index_->Step(kv_, pos, cursor, true), 0);
  EXPECT_EQ(kv_->RowId(), 3);
  ASSERT_EQ(index_->Step(kv_, pos, cursor, false), 0);
  EXPECT_EQ(kv_->RowId(), 1);
  cursor->Release();
}

TEST_F(IndexTest, FreeRestartsEntryNumbersAndCopyKeepsThemUnique) {
  MakeKey({1}, 0);
  Add("A", 1);
  Add("B", 2);
  IMemIndex* copy = nullptr;
  ASSERT_EQ(NewMemIndex(kcb_, &copy), 0);
  index_->CopyAllTo(copy);
  EXPECT_EQ(copy->Records(), 2);
  IMemKeyValue* v = copy->NewKeyValue(kcb_);
  file_.SetString(0, "C");
  v->BuildFromRecord(kcb_, 3);
  ASSERT_EQ(copy->Add(v), 0);
  EXPECT_EQ(v->Number(), 3);
  EXPECT_TRUE(static_cast<MemIndex*>(copy)->Verify());
  v->Release();
  copy->Release();

  ASSERT_EQ(index_->Free(), 0);
  Add("Q", 7);
  EXPECT_EQ(kv_->Number(), 1);
  index_->SetCounterForTest(2147483646);
  file_.SetString(0, "R");
  kv_->BuildFromRecord(kcb_, 8);
  EXPECT_EQ(index_->Add(kv_), 8);
  EXPECT_EQ(index_->Records(), 1);
}

// A key value longer than the key's entries (made for another key) would
// overrun the queue buffer or be cut: every call that copies it in refuses
// it (75 in release builds, an assertion in debug builds).
TEST_F(IndexTest, ImagesLongerThanAnEntryAreRefused) {
  MakeKey({1}, 0);
  Add("A", 1);
  Drv_KCB* wide = file_.AddKey({1, 2});
  IMemIndex* other = nullptr;
  ASSERT_EQ(NewMemIndex(wide, &other), 0);
  IMemKeyValue* big = other->NewKeyValue(wide);
  big->BuildFromRecord(wide, 2);
#ifdef NDEBUG
  EXPECT_EQ(index_->Add(big), ERR_STRUCTURE);
  EXPECT_EQ(index_->Find(big), ERR_STRUCTURE);
  ASSERT_EQ(index_->Find(Probe("A", 1)), 0);
  EXPECT_EQ(index_->PutCurrent(big), ERR_STRUCTURE);
  EXPECT_EQ(index_->Records(), 1);
  EXPECT_EQ(index_->rowNumber(), 1);  // the refused add used no number
  ASSERT_EQ(index_->GetByNumber(kv_, 1), 0);
  EXPECT_EQ(memcmp(kv_->Buffer() + 8, "A   ", 4), 0);
  EXPECT_TRUE(index_->Verify());
#else
  EXPECT_DEATH(index_->Add(big), "longer than the queue's entry");
  EXPECT_DEATH(index_->Find(big), "longer than the queue's entry");
#endif
  big->Release();
  other->Release();
}

TEST_F(IndexTest, CheckLayoutWords) {
  MakeKey({1, -2}, KEY_DUPLICATES);
  struct Case {
    std::vector<int> comps;
    uint8_t attrs;
    const char* word;  // the end of the message; components counted from 1
  } cases[] = {
      {{1, -2}, KEY_DUPLICATES, nullptr},
      {{1}, KEY_DUPLICATES, "\": does not match (FIELDS)"},
      {{1, -2}, 0, "\": does not match (ATTRIBUTES)"},
      {{3, -2}, KEY_DUPLICATES, "\" component 1: does not match (FIELD)"},
      {{1, -3}, KEY_DUPLICATES, "\" component 2: does not match (FIELD)"},
      {{1, 2}, KEY_DUPLICATES, "\" component 2: does not match (ASCENDING)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word ? c.word : "same");
    Drv_KCB* k = file_.AddKey(c.comps, c.attrs);
    Orv$clearerror();
    int32_t rc = index_->CheckLayout(k);
    if (c.word == nullptr) {
      EXPECT_EQ(rc, 0);
    } else {
      EXPECT_EQ(rc, ERR_STRUCTURE);
      std::string text = Orv$FILEERROR();
      EXPECT_TRUE(text.ends_with(c.word)) << text;
    }
  }
}

// Key entries take exactly the layout the images copy, whatever the fields.
TEST(IndexLayout, ComponentsArePlainFieldsOfTheirFullSize) {
  FileFixture f({{TYPE_GROUP, 0, "G", 1, 2},      // 1: group of 8
                 {TYPE_LONG, 4, "A"},             // 2
                 {TYPE_STRING, 4, "A"},           // 3: same label as 2
                 {TYPE_LONG, 4, "O", 1, 0, 2},    // 4: over field 2 (inside nothing)
                 {TYPE_SHORT, 2, "ARR", 3},       // 5: array of 3
                 {TYPE_GROUP, 0, "OG", 1, 1, 1},  // 6: group over group 1
                 {TYPE_STRING, 8, "IN"},          // 7: member of an overlaid group
                 {40, 4, "ODD", 1, 0, 5}});       // 8: a type without a comparison, over 5
  Drv_KCB* k = f.AddKey({2, 3, 4, 5, 7, 8, 1}, 0);
  IMemIndex* x = nullptr;
  ASSERT_EQ(NewMemIndex(k, &x), 0);
  auto* mx = static_cast<MemIndex*>(x);
  EXPECT_EQ(mx->row_length(), 8u + 4 + 4 + 4 + 6 + 8 + 4 + 8);
  const MemKeyComponents* c = mx->components();
  ASSERT_EQ(c->Count(), 7);
  const int16_t types[] = {TYPE_LONG,   TYPE_STRING, TYPE_LONG,  TYPE_STRING,
                           TYPE_STRING, TYPE_STRING, TYPE_STRING};
  uint32_t offset = 0;
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(c->At(i).offset, offset);
    EXPECT_EQ(c->At(i).type, types[i]) << i;
    offset += c->At(i).length;
  }
  // Two entries that differ only in the second "A" are distinguished.
  IMemKeyValue* kv = x->NewKeyValue(k);
  f.SetString(2, "b");
  kv->BuildFromRecord(k, 1);
  ASSERT_EQ(x->Add(kv), 0);
  f.SetString(2, "a");
  kv->BuildFromRecord(k, 2);
  ASSERT_EQ(x->Add(kv), 0);
  ASSERT_EQ(x->FirstLast(kv, true), 0);
  EXPECT_EQ(kv->RowId(), 2);
  EXPECT_TRUE(mx->Verify());
  kv->Release();
  x->Release();
}

// --- component comparison ------------------------------------------------

struct CompareCase {
  const char* what;
  uint8_t type;
  uint32_t size;
  std::vector<uint8_t> a, b;
  int expect;  // sign of a - b
};

std::vector<uint8_t> Float(float v) {
  std::vector<uint8_t> b(4);
  memcpy(b.data(), &v, 4);
  return b;
}
std::vector<uint8_t> Bytes(std::initializer_list<int> l) {
  std::vector<uint8_t> v;
  for (int x : l) v.push_back(static_cast<uint8_t>(x));
  return v;
}

TEST(ComponentCompare, PerType) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const CompareCase cases[] = {
      {"20 shorter prefix", TYPE_PSTRING, 6, Bytes({3, 'a', 'b', 'c', 'x', 'x'}),
       Bytes({5, 'a', 'b', 'c', 'd', 'e'}), -1},
      {"20 length byte past the field", TYPE_PSTRING, 4, Bytes({200, 'a', 'b', 'c'}),
       Bytes({3, 'a', 'b', 'c'}), 0},
      {"19 unterminated", TYPE_CSTRING, 4, Bytes({'a', 'b', 'c', 'd'}), Bytes({'a', 'b', 'c', 'd'}),
       0},
      {"19 terminated earlier", TYPE_CSTRING, 4, Bytes({'a', 'b', 0, 'z'}),
       Bytes({'a', 'b', 'c', 0}), -1},
      {"8 NaN above a number", TYPE_SREAL, 4, Float(nan), Float(1e30f), 1},
      {"8 number below NaN", TYPE_SREAL, 4, Float(1e30f), Float(nan), -1},
      {"8 NaN equals NaN", TYPE_SREAL, 4, Float(nan), Float(nan), 0},
      {"8 minus zero", TYPE_SREAL, 4, Float(-0.0f), Float(0.0f), 0},
      {"3 unsigned", TYPE_USHORT, 2, Bytes({1, 0}), Bytes({0xFF, 0xFF}), -1},
      {"2 signed", TYPE_SHORT, 2, Bytes({1, 0}), Bytes({0xFF, 0xFF}), 1},
      {"18 case", TYPE_STRING, 3, Bytes({'a', 'b', 'c'}), Bytes({'A', 'B', 'C'}), 1},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemKeyComponent asc(c.size, 0, c.type, 0, 0), desc(c.size, 0, c.type, 0, 1);
    EXPECT_EQ(MemCompareComponent(asc, c.a.data(), c.b.data(), false), c.expect);
    EXPECT_EQ(MemCompareComponent(desc, c.a.data(), c.b.data(), false), -c.expect);
  }
  // Types 13 and 14 compare by value, not by their bytes.
  uint8_t x[8], y[8];
  const double values[][2] = {{-2.0, 1.0}, {0.5, 0.25}, {-1.0, -3.0}, {1e10, 2.0}};
  for (const auto& v : values) {
    Orv$bstorefloat(x, v[0]);
    Orv$bstorefloat(y, v[1]);
    MemKeyComponent c14(8, 0, TYPE_BFLOAT8, 0, 0);
    EXPECT_EQ(MemCompareComponent(c14, x, y, false), v[0] < v[1] ? -1 : 1) << v[0];
    Orv$bstorefloat4(x, v[0]);
    Orv$bstorefloat4(y, v[1]);
    MemKeyComponent c13(4, 0, TYPE_BFLOAT4, 0, 0);
    EXPECT_EQ(MemCompareComponent(c13, x, y, false), v[0] < v[1] ? -1 : 1) << v[0];
  }
  MemKeyComponent s(3, 0, TYPE_STRING, 0, 0);
  EXPECT_EQ(MemCompareComponent(s, reinterpret_cast<const uint8_t*>("abc"),
                                reinterpret_cast<const uint8_t*>("ABC"), true),
            0);
}

TEST_F(IndexTest, KeyValueCompareIgnoresRowIds) {
  MakeKey({1}, 0);
  Probe("A", 1);
  file_.SetString(0, "A");
  kv_->BuildFromRecord(kcb_, 2);
  EXPECT_EQ(kv_->Compare(probe_), 0);
  Probe("B", 1);
  EXPECT_EQ(kv_->Compare(probe_), -1);
  EXPECT_EQ(probe_->Compare(kv_), 1);
}

}  // namespace
