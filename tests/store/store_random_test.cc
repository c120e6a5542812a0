// Thousands of mixed writes and reads on a table and one key, checked
// against a sorted std::vector, and the table's and the key's Verify,
// after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "store/mem_index.h"
#include "store/mem_table.h"
#include "tests/store/store_fixture.h"

namespace {

using store_test::FileFixture;

// One key entry of the model: K ascending, V descending, then row id.
struct Entry {
  std::string k;
  int32_t v;
  int32_t row;
};
// The V test is reversed because the key has V descending: A/2 sorts before A/1. Entries equal
// here form the run that lower_bound and upper_bound delimit.
bool KeyLess(const Entry& a, const Entry& b) {  // components only
  if (a.k != b.k) return a.k < b.k;
  return a.v > b.v;
}
// Row ids rise within equal components, even though V falls. Ids are unique, so no two stored
// entries tie and the sorted order is fully determined.
bool FullLess(const Entry& a, const Entry& b) {
  if (KeyLess(a, b)) return true;
  if (KeyLess(b, a)) return false;
  return a.row < b.row;
}

// Holds a table, one index on it and the model. Neither object updates the other here: each write
// in the test has to reach table_, index_ and rows_, or the later comparisons fail.
class RandomStore : public ::testing::Test {
 protected:
  RandomStore() {
    kcb_ = file_.AddKey({1, -2}, KEY_DUPLICATES);
    EXPECT_EQ(NewMemTable(&file_.fcb, &table_if_), 0);
    EXPECT_EQ(NewMemIndex(kcb_, &index_if_), 0);
    table_ = static_cast<MemTable*>(table_if_);
    index_ = static_cast<MemIndex*>(index_if_);
    row_ = table_->NewRowBuffer(&file_.fcb);
    kv_ = index_->NewKeyValue(kcb_);
    old_ = index_->NewKeyValue(kcb_);
  }
  ~RandomStore() override {
    row_->Release();
    kv_->Release();
    old_->Release();
    index_->Release();
    table_->Release();
  }
  void SetRecord(const std::string& k, int32_t v) {
    file_.SetString(0, k);
    file_.SetLong(1, v);
  }
  // The components start at byte 8 of the key buffer: three bytes of K, then V at 8 + 3 = 11. K is
  // blank-padded, so "B  " is cut back to "B" to match the model.
  std::string KOf(IMemKeyValue* kv) {
    std::string s(reinterpret_cast<char*>(kv->Buffer() + 8), 3);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  int32_t VOf(IMemKeyValue* kv) { return MemReadInt32(kv->Buffer() + 11); }
  std::vector<Entry> Sorted() {
    std::vector<Entry> e;
    for (auto& [row, kvp] : rows_) e.push_back({kvp.first, kvp.second, row});
    std::sort(e.begin(), e.end(), FullLess);
    return e;
  }

  FileFixture file_{{{TYPE_STRING, 3, "K"}, {TYPE_LONG, 4, "V"}}};
  Drv_KCB* kcb_;
  IMemTable* table_if_;
  IMemIndex* index_if_;
  MemTable* table_;
  MemIndex* index_;
  IMemRowBuffer* row_;
  IMemKeyValue* kv_;
  IMemKeyValue* old_;
  std::map<int32_t, std::pair<std::string, int32_t>> rows_;  // the model
};

TEST_F(RandomStore, AgainstASortedVector) {
  std::mt19937 rng(12345);
  // Yields 0 to n - 1; n must not be 0. With the fixed seed, each run draws the same sequence.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* keys[] = {"A", "B", "BA", "C", "D"};
  auto random_row = [&]() -> int32_t {
    if (rows_.empty()) return 0;
    auto it = rows_.begin();
    std::advance(it, pick(static_cast<int>(rows_.size())));
    return it->first;
  };

  for (int step = 0; step < 4000; step++) {
    SCOPED_TRACE(step);
    // What the step before left (a step may end early with continue).
    ASSERT_TRUE(table_->Verify());
    ASSERT_TRUE(index_->Verify());
    int op = pick(10);
    // Below five rows every step adds, so the branches after this one have rows to choose from.
    // Five keys and four values (-1 to 2) give only 20 combinations, which makes duplicates
    // common.
    if (op < 3 || rows_.size() < 5) {  // add
      std::string k = keys[pick(5)];
      int32_t v = pick(4) - 1;
      SetRecord(k, v);
      row_->LoadFromRecord(&file_.fcb);
      ASSERT_EQ(table_->Add(row_), 0);
      int32_t id = row_->Number();
      kv_->BuildFromRecord(kcb_, id);
      ASSERT_EQ(index_->Add(kv_), 0);
      rows_[id] = {k, v};
    } else if (op < 5) {  // put
      int32_t id = random_row();
      std::string k = keys[pick(5)];
      int32_t v = pick(4) - 1;
      // Makes the row current for Put. The fetched contents are then overwritten from the record,
      // while the row keeps its id.
      ASSERT_EQ(table_->GetById(row_, id, true), 0);
      SetRecord(k, v);
      row_->LoadFromRecord(&file_.fcb);
      ASSERT_EQ(table_->Put(row_), 0);
      // Positions the index on the row's old entry, which PutCurrent replaces. If the same K and V
      // were drawn again, the entry is already right and stays untouched.
      ASSERT_EQ(index_->FindByRowId(old_, id), 0);
      old_->CopyInto(kv_);
      kv_->BuildFromRecord(kcb_, id);
      if (kv_->Compare(old_) != 0) {
        ASSERT_EQ(index_->PutCurrent(kv_), 0);
      }
      rows_[id] = {k, v};
    } else if (op < 6) {  // delete
      int32_t id = random_row();
      ASSERT_EQ(table_->GetById(row_, id, true), 0);
      ASSERT_EQ(table_->DeleteCurrent(), 0);
      // DeleteCurrent works on the current entry, so the index needs its own lookup; the table's
      // position does not carry over.
      ASSERT_EQ(index_->FindByRowId(old_, id), 0);
      ASSERT_EQ(index_->DeleteCurrent(), 0);
      rows_.erase(id);
    } else if (op < 8) {  // seek / find
      std::vector<Entry> e = Sorted();
      // The row runs from 0 to one past the last id given out, so it can also name a deleted row
      // or none.
      Entry probe{keys[pick(5)], pick(4) - 1, pick(table_->rowNumber() + 2)};
      bool forward = pick(2), by_record = pick(2);
      SetRecord(probe.k, probe.v);
      kv_->BuildFromRecord(kcb_, probe.row);
      int32_t rc = index_->Seek(kv_, forward, by_record);
      // Reference answer.
      auto eq_lo = std::lower_bound(e.begin(), e.end(), probe, KeyLess);
      auto eq_hi = std::upper_bound(e.begin(), e.end(), probe, KeyLess);
      bool has_equal = eq_lo != eq_hi;
      long want = -1;
      int32_t want_rc = 0;
      // With no equal entry the row id plays no part: the answer is the nearest neighbour in the
      // direction, or 33 off either end.
      if (!has_equal) {
        if (forward) {
          want = eq_hi - e.begin();
          if (eq_hi == e.end()) want_rc = 33;
        } else {
          want = (eq_lo - e.begin()) - 1;
          if (want < 0) want_rc = 33;
        }
      } else if (by_record) {
        // With A/1 on rows 2 and 5, probing row 3 gives row 5 forward and row 2 backward. Probing
        // row 6 forward leaves the run for the next key value; running out of entries here is 30,
        // not 33.
        auto lb = std::lower_bound(e.begin(), e.end(), probe, FullLess);
        if (forward) {
          want = lb - e.begin();
          if (lb == e.end()) want_rc = 30;
        } else {
          // lb is never less than the probe, so if the probe is not less than lb either, they are
          // the same entry.
          bool exact = lb != e.end() && !FullLess(probe, *lb);
          want = exact ? lb - e.begin() : (lb - e.begin()) - 1;
          if (want < 0) want_rc = 30;
        }
      } else {
        // Without the row id, forward takes the first entry of the equal run and backward the
        // last.
        want = forward ? eq_lo - e.begin() : (eq_hi - e.begin()) - 1;
      }
      ASSERT_EQ(rc, want_rc) << probe.k << " " << probe.v << " row " << probe.row
                             << (forward ? " fwd" : " back") << (by_record ? " by row" : "");
      if (rc == 0) {
        EXPECT_EQ(kv_->RowId(), e[static_cast<size_t>(want)].row);
        // Pointer counts from 1, the vector from 0.
        EXPECT_EQ(index_->Pointer(), want + 1);
      }
      // Find: the first entry with equal components.
      kv_->BuildFromRecord(kcb_, probe.row);
      // The key was rebuilt because a successful Seek leaves the found entry in kv_. Find ignores
      // the probe's row id and does not fall back to a neighbour.
      rc = index_->Find(kv_);
      if (has_equal) {
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(kv_->RowId(), eq_lo->row);
      } else {
        EXPECT_EQ(rc, 30);
      }
    } else if (op < 9) {  // table locate
      // Ranges from -1 to one past the last id given out.
      int32_t id = pick(table_->rowNumber() + 3) - 1;
      bool forward = pick(2);
      int32_t rc = table_->Locate(row_, id, forward, true);
      if (rows_.empty()) {
        EXPECT_NE(rc, 0);
        continue;
      }
      int32_t want = 0, want_rc = 0;
      if (id <= 0) {
        want = forward ? rows_.begin()->first : rows_.rbegin()->first;
      } else if (rows_.count(id)) {
        want = id;
      } else if (forward) {
        // With rows 2 and 4 left, id 3 gives 4, and id 5 also gives 4: forward past the end
        // settles on the last row without an error.
        auto it = rows_.upper_bound(id);
        want = it == rows_.end() ? rows_.rbegin()->first : it->first;
      } else {
        // The id is absent, so the row before this position is the nearest lower one: with rows 2
        // and 4, id 3 gives 2 and id 1 gives 33.
        auto it = rows_.lower_bound(id);
        if (it == rows_.begin())
          want_rc = 33;
        else
          want = std::prev(it)->first;
      }
      ASSERT_EQ(rc, want_rc);
      if (rc == 0) {
        EXPECT_EQ(row_->Number(), want);
      }
    } else {  // a full scan through Step in key order
      std::vector<Entry> e = Sorted();
      int32_t rc = index_->FirstLast(kv_, true);
      size_t i = 0;
      IMemKeyValue* cursor = old_;
      while (rc == 0) {
        ASSERT_LT(i, e.size());
        EXPECT_EQ(kv_->RowId(), e[i].row);
        EXPECT_EQ(KOf(kv_), e[i].k);
        EXPECT_EQ(VOf(kv_), e[i].v);
        // Step writes its result into kv_, so the entry it starts from is passed as a separate
        // copy.
        kv_->CopyInto(cursor);
        rc = index_->Step(kv_, index_->Pointer(), cursor, true);
        i++;
      }
      // Catches a scan that stops early; the bound check inside the loop catches one that runs too
      // long.
      EXPECT_EQ(i, e.size());
    }
    ASSERT_EQ(table_->Records(), static_cast<int32_t>(rows_.size()));
    ASSERT_EQ(index_->Records(), static_cast<int32_t>(rows_.size()));
  }
  // The loop verifies at the start of each step, so the last step's result is checked here.
  EXPECT_TRUE(table_->Verify());
  EXPECT_TRUE(index_->Verify());
}

}  // namespace
