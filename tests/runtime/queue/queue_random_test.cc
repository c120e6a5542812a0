// Randomised runs of mixed queue calls against a simple model: a vector in
// queue order, searched and changed linearly. Verify() runs after every
// step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/compare.h"
#include "host/errors.h"
#include "host/queue.h"
#include "host/records.h"
#include "host/strings.h"
#include "host/typedesc.h"
#include "runtime/queue/queue.h"

namespace queue_test {
namespace {

// Layout: number (4) | __FILE__ID__ (4) | NAME (name_len) | AMOUNT (4).
// A long name makes small nodes, so that splits, merges and borrows run on
// a tall tree.
class Layout {
 public:
  explicit Layout(uint32_t name_len) : name_len_(name_len) {
    TypeDescBuilder b(1, 1);
    b.StartGroup(nullptr, nullptr);
    b.AddSimple(TYPE_LONG, nullptr, nullptr);
    b.AddSimple(TYPE_LONG, "__FILE__ID__", nullptr);
    b.AddField(TYPE_STRING, name_len, "NAME", 0, nullptr, 0);
    b.AddSimple(TYPE_LONG, "AMOUNT", nullptr);
    b.EndGroup();
    b.EndDeclaration();
    description_.assign(b.Data(), b.Data() + b.Size());
  }
  const uint8_t* Description() const { return description_.data(); }
  uint32_t Length() const { return 12 + name_len_; }

  std::vector<uint8_t> Make(int32_t number, int32_t id, char name, int32_t amount) const {
    std::vector<uint8_t> e(Length(), ' ');
    std::memcpy(e.data(), &number, 4);
    std::memcpy(e.data() + 4, &id, 4);
    e[8] = static_cast<uint8_t>(name);
    std::memcpy(e.data() + 8 + name_len_, &amount, 4);
    return e;
  }
  int32_t Number(const std::vector<uint8_t>& e) const { return Get(e, 0); }
  int32_t Id(const std::vector<uint8_t>& e) const { return Get(e, 4); }
  int32_t Amount(const std::vector<uint8_t>& e) const { return Get(e, 8 + name_len_); }
  void SetAmount(std::vector<uint8_t>* e, int32_t v) const {
    std::memcpy(e->data() + 8 + name_len_, &v, 4);
  }
  void SetName(std::vector<uint8_t>* e, char c) const { (*e)[8] = static_cast<uint8_t>(c); }

  // Comparisons of the model, by the same field comparison as the queue.
  int Field(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, char which) const {
    switch (which) {
      case 'N':
        return Orv$CompareField(TYPE_STRING, a.data() + 8, b.data() + 8, name_len_, 0);
      case 'I':
        return Orv$CompareField(TYPE_LONG, a.data() + 4, b.data() + 4, 4, 0);
      case '#':
        return Orv$CompareField(TYPE_LONG, a.data(), b.data(), 4, 0);
      default:
        return Orv$CompareField(TYPE_LONG, a.data() + 8 + name_len_, b.data() + 8 + name_len_, 4,
                                0);
    }
  }

 private:
  static int32_t Get(const std::vector<uint8_t>& e, size_t at) {
    int32_t v;
    std::memcpy(&v, e.data() + at, 4);
    return v;
  }
  uint32_t name_len_;
  std::vector<uint8_t> description_;
};

// An order of the model: fields ('#' number, 'I' row id, 'N' name, 'A'
// amount) with directions, and its order string.
struct ModelOrder {
  std::string fields;  // e.g. "NI"
  std::string desc;    // '+' or '-' per field
  std::string text;    // "" for the number field
};

const ModelOrder kByNumber{"#", "+", ""};
const ModelOrder kKey{"N", "+", "+NAME"};
const ModelOrder kKeyById{"NI", "++", "+NAME,+__FILE__ID__"};
const ModelOrder kDescKeyById{"NI", "-+", "-NAME,+__FILE__ID__"};
const ModelOrder kById{"I", "+", "+__FILE__ID__"};
const ModelOrder kByAmount{"A", "+", "+AMOUNT"};
const ModelOrder kAmountName{"AN", "++", "+AMOUNT,+NAME"};
const ModelOrder kNameAmount{"NA", "++", "+NAME,+AMOUNT"};

class Model {
 public:
  explicit Model(const Layout* l) : l_(l) {}

  int Compare(const ModelOrder& o, const std::vector<uint8_t>& a,
              const std::vector<uint8_t>& b) const {
    for (size_t i = 0; i < o.fields.size(); ++i) {
      int r = l_->Field(a, b, o.fields[i]);
      if (r != 0) return o.desc[i] == '-' ? -r : r;
    }
    return 0;
  }
  bool Equal(const ModelOrder& o, const std::vector<uint8_t>& a,
             const std::vector<uint8_t>& b) const {
    for (char f : o.fields) {
      if (l_->Field(a, b, f) != 0) return false;
    }
    return true;
  }
  bool IsPrefix(const ModelOrder& o) const {
    return sort_ != nullptr && o.fields.size() <= sort_->fields.size() &&
           sort_->fields.compare(0, o.fields.size(), o.fields) == 0 &&
           sort_->desc.compare(0, o.desc.size(), o.desc) == 0;
  }

  void Add(const std::vector<uint8_t>& e, const ModelOrder& o) {
    if (sort_ == nullptr) sort_ = &o;
    size_t i = 0;
    while (i < v_.size() && Compare(*sort_, v_[i], e) <= 0) ++i;
    v_.insert(v_.begin() + i, e);
    cur_ = static_cast<int>(i);
  }
  // Position (0-based) of the first entry equal under o, or -1.
  int Find(const std::vector<uint8_t>& key, const ModelOrder& o) const {
    for (size_t i = 0; i < v_.size(); ++i) {
      if (Equal(o, v_[i], key)) return static_cast<int>(i);
    }
    return -1;
  }
  void Put(const std::vector<uint8_t>& e) {
    if (Compare(*sort_, v_[cur_], e) == 0) {
      v_[cur_] = e;
      return;
    }
    v_.erase(v_.begin() + cur_);
    cur_ = -1;
    Add(e, *sort_);
  }
  void Delete() {
    v_.erase(v_.begin() + cur_);
    cur_ = -1;
  }
  void Sort(const ModelOrder& o) {
    if (sort_ == nullptr || v_.empty()) {
      if (!IsPrefix(o)) sort_ = &o;
      return;
    }
    if (IsPrefix(o)) return;
    std::vector<uint8_t> current = cur_ >= 0 ? v_[cur_] : std::vector<uint8_t>();
    std::stable_sort(v_.begin(), v_.end(),
                     [&](const auto& a, const auto& b) { return Compare(o, a, b) < 0; });
    sort_ = &o;
    if (cur_ >= 0) {
      cur_ = static_cast<int>(std::find(v_.begin(), v_.end(), current) - v_.begin());
    }
  }

  std::vector<std::vector<uint8_t>> v_;
  int cur_ = -1;
  const ModelOrder* sort_ = nullptr;

 private:
  const Layout* l_;
};

class Runner {
 public:
  Runner(uint32_t name_len, uint32_t seed)
      : layout_(name_len), model_(&layout_), q_(Orv$NEWqueue(layout_.Description())), rng_(seed) {}
  ~Runner() { Orv$DISPOSEqueue(q_); }

  void Load(const std::vector<uint8_t>& e) { std::memcpy(q_->buffer, e.data(), e.size()); }
  std::vector<uint8_t> Buffer() const {
    return std::vector<uint8_t>(q_->buffer, q_->buffer + layout_.Length());
  }
  void PushOrder(const ModelOrder& o) {
    Orv$PushString(o.text.data(), static_cast<int32_t>(o.text.size()));
  }

  int32_t CallAdd(const ModelOrder& o) {
    if (o.text.empty()) {
      Orv$ADDqueuekey(q_, 1, 0);
    } else {
      PushOrder(o);
      Orv$ADDqueueskey(q_);
    }
    return Orv$ERRORCODE();
  }
  int32_t CallGet(const ModelOrder& o) {
    if (o.text.empty()) {
      Orv$GETqueuekey(q_, 1, 0);
    } else {
      PushOrder(o);
      Orv$GETqueueskey(q_);
    }
    return Orv$ERRORCODE();
  }

  int32_t Rand(int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(rng_); }
  char RandName() { return static_cast<char>('A' + Rand(12)); }

  // Number and row id of an entry that exists, or a made-up one.
  std::vector<uint8_t> Probe() {
    if (!model_.v_.empty() && Rand(4) != 0) return model_.v_[Rand(model_.v_.size())];
    return layout_.Make(Rand(next_number_ + 5), Rand(next_id_ + 5), RandName(), Rand(50));
  }

  void Step(const std::vector<const ModelOrder*>& add_orders) {
    int32_t op = Rand(100);
    if (op < 30 || model_.v_.size() < 8) {
      const ModelOrder& o = *add_orders[Rand(add_orders.size())];
      // Row ids mostly grow, as new rows do, but not always.
      int32_t id = Rand(5) == 0 ? Rand(next_id_ + 1) + 1 : ++next_id_;
      std::vector<uint8_t> e = layout_.Make(NextNumber(), id, RandName(), Rand(50));
      Load(e);
      ASSERT_EQ(CallAdd(o), 0);
      model_.Add(e, o);
    } else if (op < 60) {
      static const ModelOrder* const gets[] = {&kByNumber, &kKey,        &kKeyById,   &kById,
                                               &kByAmount, &kAmountName, &kNameAmount};
      const ModelOrder& o = *gets[Rand(7)];
      std::vector<uint8_t> key = Probe();
      Load(key);
      int want = model_.Find(key, o);
      int32_t code = CallGet(o);
      if (want < 0) {
        ASSERT_EQ(code, 30) << o.text;
        ASSERT_EQ(Buffer(), key);
      } else {
        ASSERT_EQ(code, 0) << o.text;
        ASSERT_EQ(Buffer(), model_.v_[want]) << o.text;
        model_.cur_ = want;
      }
    } else if (op < 75) {
      int32_t n = static_cast<int32_t>(model_.v_.size());
      int32_t p;
      int32_t kind = Rand(4);
      if (kind == 0 && model_.cur_ >= 0) {
        p = model_.cur_ + 2;  // the next one
      } else if (kind == 1 && model_.cur_ >= 0) {
        p = model_.cur_;  // the previous one
      } else {
        p = Rand(n + 2);  // 0 and n + 1 fail
      }
      std::vector<uint8_t> before = Buffer();
      Orv$GETqueueptr(q_, p);
      if (p < 1 || p > n) {
        ASSERT_EQ(Orv$ERRORCODE(), 30);
        ASSERT_EQ(Buffer(), before);
      } else {
        ASSERT_EQ(Orv$ERRORCODE(), 0);
        ASSERT_EQ(Buffer(), model_.v_[p - 1]);
        model_.cur_ = p - 1;
      }
    } else if (op < 88) {
      if (model_.cur_ < 0) {
        Orv$PUTqueuekey(q_, 1, 0);
        ASSERT_EQ(Orv$ERRORCODE(), 30);
        return;
      }
      std::vector<uint8_t> e = model_.v_[model_.cur_];
      if (Rand(2) == 0) layout_.SetName(&e, RandName());
      if (renumber_ && Rand(4) == 0) {
        int32_t number = NextNumber();
        std::memcpy(e.data(), &number, 4);
      }
      layout_.SetAmount(&e, Rand(50));
      Load(e);
      Orv$PUTqueuekey(q_, 1, 0);
      ASSERT_EQ(Orv$ERRORCODE(), 0);
      model_.Put(e);
    } else if (op < 98) {
      Orv$DELETEqueue(q_);
      if (model_.cur_ < 0) {
        ASSERT_EQ(Orv$ERRORCODE(), 30);
      } else {
        ASSERT_EQ(Orv$ERRORCODE(), 0);
        model_.Delete();
      }
    } else {
      // Delete a run from the front, as a table's Free with memos does.
      int32_t k = Rand(static_cast<int32_t>(model_.v_.size()) / 3 + 1);
      for (int32_t i = 0; i < k; ++i) {
        Orv$GETqueueptr(q_, 1);
        Orv$DELETEqueue(q_);
        ASSERT_EQ(Orv$ERRORCODE(), 0);
        model_.cur_ = 0;
        model_.Delete();
      }
    }
  }

  void Check() {
    // The current entry read again, before anything works out its position.
    const std::vector<uint8_t> before = Buffer();
    Orv$GETqueuecurrent(q_);
    if (model_.cur_ < 0) {
      ASSERT_EQ(Orv$ERRORCODE(), 30);
      ASSERT_EQ(Buffer(), before);
    } else {
      ASSERT_EQ(Orv$ERRORCODE(), 0);
      ASSERT_EQ(Buffer(), model_.v_[model_.cur_]);
    }
    std::string why;
    ASSERT_TRUE(static_cast<orv_queue::Queue*>(q_)->Verify(&why)) << why;
    ASSERT_TRUE(Orv$VERIFYqueue(q_));
    ASSERT_EQ(Orv$RECORDSqueue(q_), static_cast<int32_t>(model_.v_.size()));
    ASSERT_EQ(Orv$POINTERqueue(q_), model_.cur_ + 1);
  }

  void CheckAll() {
    for (size_t i = 0; i < model_.v_.size(); ++i) {
      Orv$GETqueueptr(q_, static_cast<int32_t>(i + 1));
      ASSERT_EQ(Buffer(), model_.v_[i]) << "position " << i + 1;
    }
    if (!model_.v_.empty()) model_.cur_ = static_cast<int>(model_.v_.size()) - 1;
  }

  // Verify() and the counts after every step; every entry now and then.
  void Run(int steps, const std::vector<const ModelOrder*>& add_orders) {
    for (int i = 0; i < steps; ++i) {
      ASSERT_NO_FATAL_FAILURE(Step(add_orders));
      ASSERT_NO_FATAL_FAILURE(Check()) << "after step " << i;
      if (i % 500 == 0) {
        ASSERT_NO_FATAL_FAILURE(CheckAll());
      }
    }
    ASSERT_NO_FATAL_FAILURE(Check());
    ASSERT_NO_FATAL_FAILURE(CheckAll());
  }

  void Sort(const ModelOrder& o) {
    PushOrder(o);
    Orv$SORTqueueskey(q_);
    ASSERT_EQ(Orv$ERRORCODE(), 0);
    model_.Sort(o);
    ASSERT_NO_FATAL_FAILURE(Check());
  }

  // The next entry number: from the pool while it lasts (numbers in an
  // order of the test's choosing), else one above the last.
  int32_t NextNumber() {
    if (pool_.empty()) return ++next_number_;
    int32_t n = pool_.back();
    pool_.pop_back();
    next_number_ = std::max(next_number_, n);
    return n;
  }

  // Adds n entries by the order, numbered from the pool.
  void Fill(int n, const ModelOrder& o) {
    for (int i = 0; i < n; ++i) {
      std::vector<uint8_t> e = layout_.Make(NextNumber(), ++next_id_, RandName(), Rand(50));
      Load(e);
      ASSERT_EQ(CallAdd(o), 0);
      model_.Add(e, o);
    }
    ASSERT_NO_FATAL_FAILURE(Check());
  }

  std::vector<int32_t> pool_;
  bool renumber_ = false;  // puts may give an entry a new number
  Layout layout_;
  Model model_;
  OrvQueue* q_;
  std::mt19937 rng_;
  int32_t next_number_ = 0;
  int32_t next_id_ = 0;
};

struct RandomCase {
  const char* name;
  uint32_t name_len;
  uint32_t seed;
};

class QueueRandomTest : public ::testing::TestWithParam<RandomCase> {};

// A key-like queue through the life of a driver key: entries first in
// number order with lookups by row id, then sorted by key and row id with
// adds by the key (a prefix) and by row id, a free, a descending re-sort.
TEST_P(QueueRandomTest, KeyQueueAgainstModel) {
  Runner r(GetParam().name_len, GetParam().seed);
  ASSERT_NE(r.q_, nullptr);
  ASSERT_NO_FATAL_FAILURE(r.Run(1500, {&kByNumber}));
  ASSERT_NO_FATAL_FAILURE(r.Sort(kKeyById));
  ASSERT_NO_FATAL_FAILURE(r.Run(4000, {&kKey, &kKeyById, &kById, &kByNumber}));
  Orv$FREEqueue(r.q_);
  r.model_.v_.clear();
  r.model_.cur_ = -1;
  ASSERT_NO_FATAL_FAILURE(r.Check());
  ASSERT_NO_FATAL_FAILURE(r.Run(1500, {&kKey, &kById}));
  ASSERT_NO_FATAL_FAILURE(r.Sort(kDescKeyById));
  ASSERT_NO_FATAL_FAILURE(r.Run(2000, {&kKey, &kById}));
}

// A table-like queue: adds by the number field only (so in ascending
// order), gets by number and by position, deletes.
TEST_P(QueueRandomTest, TableQueueAgainstModel) {
  Runner r(GetParam().name_len, GetParam().seed + 1);
  ASSERT_NO_FATAL_FAILURE(r.Run(6000, {&kByNumber}));
}

// Numbers far apart for the entries there are, then dense, then a few
// negative ones; puts renumber entries. Lookups by number go through a
// hash index while the values are too sparse for a direct map, through the
// map once they are dense enough, and back to the index when a value falls
// outside it; Verify checks the map against the tree after every step, in
// table and in key order.
TEST_P(QueueRandomTest, SparseNumbersAgainstModel) {
  Runner r(GetParam().name_len, GetParam().seed + 2);
  r.renumber_ = true;
  for (int32_t n = 0; n < 60; ++n) r.pool_.push_back(9000 - 7 * n);
  ASSERT_NO_FATAL_FAILURE(r.Run(300, {&kByNumber}));
  r.next_number_ = 0;
  for (int32_t n = 12000; n >= 1; --n) r.pool_.push_back(n);
  ASSERT_NO_FATAL_FAILURE(r.Fill(4000, kByNumber));
  ASSERT_NO_FATAL_FAILURE(r.Run(3000, {&kByNumber}));
  ASSERT_NO_FATAL_FAILURE(r.Sort(kKeyById));
  ASSERT_NO_FATAL_FAILURE(r.Run(2000, {&kKey, &kByNumber}));
  for (int32_t n = 1; n <= 40; ++n) r.pool_.push_back(n % 4 == 0 ? -n : r.next_number_ + n);
  ASSERT_NO_FATAL_FAILURE(r.Run(1500, {&kKey, &kByNumber}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, QueueRandomTest,
                         ::testing::Values(RandomCase{"short", 6, 1}, RandomCase{"tall", 240, 2},
                                           RandomCase{"tall2", 240, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace queue_test
