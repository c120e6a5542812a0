// The compiled comparison of orders and the keyed sort agree with the
// definition (every part through Orv$CompareField), and lookups by the
// sort field find the first equal entry whether its values are unique or
// not.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "runtime/queue/queue.h"
#include "runtime/queue/queue_order.h"
#include "runtime/queue/queue_sort.h"
#include "tests/runtime/queue/queue_fixture.h"

namespace {

using orv_queue::FieldTable;
using orv_queue::Order;
using orv_queue::OrderCache;
using orv_queue::SortItem;
using queue_test::TestQueue;

#pragma pack(push, 1)
struct Mixed {
  int32_t number;
  int32_t a;   // LONG
  int16_t b;   // SHORT
  uint16_t c;  // USHORT
  uint8_t d;   // BYTE
  uint32_t e;  // ULONG
  char s[12];  // STRING(12)
  double r;    // REAL
  char z[6];   // CSTRING(6)
  int32_t t;   // DATE
};
#pragma pack(pop)

std::vector<uint8_t> MixedDescription() {
  TypeDescBuilder b(1, 1);
  b.StartGroup(nullptr, nullptr);
  b.AddSimple(TYPE_LONG, nullptr, nullptr);
  b.AddSimple(TYPE_LONG, "A", nullptr);
  b.AddSimple(TYPE_SHORT, "B", nullptr);
  b.AddSimple(TYPE_USHORT, "C", nullptr);
  b.AddSimple(TYPE_BYTE, "D", nullptr);
  b.AddSimple(TYPE_ULONG, "E", nullptr);
  b.AddField(TYPE_STRING, 12, "S", 0, nullptr, 0);
  b.AddSimple(TYPE_REAL, "R", nullptr);
  b.AddField(TYPE_CSTRING, 6, "Z", 0, nullptr, 0);
  b.AddSimple(TYPE_DATE, "T", nullptr);
  return queue_test::Finish(b);
}

// Values crowd around the extremes and repeat, so that ties, sign bits
// and shared string prefixes all occur.
Mixed RandomMixed(std::mt19937& rng) {
  auto pick = [&](std::initializer_list<int64_t> v) {
    return *(v.begin() + static_cast<std::ptrdiff_t>(rng() % v.size()));
  };
  Mixed m{};
  m.number = static_cast<int32_t>(rng());
  m.a =
      static_cast<int32_t>(pick({INT32_MIN, -1, 0, 1, 7, INT32_MAX, static_cast<int32_t>(rng())}));
  m.b = static_cast<int16_t>(pick({INT16_MIN, -1, 0, 1, INT16_MAX, static_cast<int16_t>(rng())}));
  m.c = static_cast<uint16_t>(pick({0, 1, 0x8000, 0xFFFF, static_cast<uint16_t>(rng())}));
  m.d = static_cast<uint8_t>(pick({0, 0x7F, 0x80, 0xFF, static_cast<uint8_t>(rng())}));
  m.e = static_cast<uint32_t>(pick({0, 1, 0x80000000u, 0xFFFFFFFFu, static_cast<int64_t>(rng())}));
  const char* stems[] = {"PREFIX-AB", "PREFIX-A", "PREFIX-\xE9", "PREFIX-ZZZZZ"};
  std::memset(m.s, ' ', sizeof m.s);
  const char* stem = stems[rng() % 4];
  std::memcpy(m.s, stem, std::strlen(stem));
  m.s[11] = static_cast<char>('0' + rng() % 3);
  m.r = static_cast<double>(pick({-2, 0, 3})) * 0.5;
  std::memset(m.z, 0, sizeof m.z);
  m.z[0] = static_cast<char>('a' + rng() % 3);
  m.t = static_cast<int32_t>(pick({-5, 0, 20000, static_cast<int32_t>(rng())}));
  return m;
}

class OrderFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fields_.Load(description_.data())); }
  const Order* Parse(const char* s) { return cache_.ForString(s, std::strlen(s)); }

  std::vector<uint8_t> description_ = MixedDescription();
  FieldTable fields_;
  OrderCache cache_{&fields_};
};

const char* const kOrders[] = {
    "+A",       "-A",          "+B",       "-B",    "+C",       "+D",       "-D",    "+E",
    "-E",       "+S",          "-S",       "+R",    "+Z",       "+T",       "-T",    "+S,-A",
    "-S,+B,+C", "+B,+C,+D,+E", "-D,-C,+A", "+R,+A", "+A,-B,+S", "+T,+S,-E", "+Z,+S",
};

TEST_F(OrderFixture, CompiledCompareAgreesWithTheDefinition) {
  std::mt19937 rng(7);
  std::vector<Mixed> v;
  for (int i = 0; i < 400; ++i) v.push_back(RandomMixed(rng));
  for (const char* text : kOrders) {
    const Order* o = Parse(text);
    ASSERT_NE(o, nullptr) << text;
    for (int k = 0; k < 4000; ++k) {
      const auto* x = reinterpret_cast<const uint8_t*>(&v[rng() % v.size()]);
      const auto* y = reinterpret_cast<const uint8_t*>(&v[rng() % v.size()]);
      ASSERT_EQ(o->Compare(x, y), o->CompareGeneric(x, y)) << text;
      for (size_t m = 0; m <= o->Size(); ++m) {
        ASSERT_EQ(o->Compare(x, y, m), o->CompareGeneric(x, y, m)) << text << " " << m;
      }
    }
  }
}

TEST_F(OrderFixture, KeyedSortIsTheStableSortOfTheDefinition) {
  std::mt19937 rng(11);
  for (size_t n : {1u, 2u, 17u, 3000u}) {
    std::vector<Mixed> v;
    for (size_t i = 0; i < n; ++i) v.push_back(RandomMixed(rng));
    for (const char* text : kOrders) {
      const Order* o = Parse(text);
      std::vector<SortItem> items;
      for (size_t i = 0; i < n; ++i) {
        items.push_back(SortItem{0, 0, reinterpret_cast<const uint8_t*>(&v[i]),
                                 static_cast<uint32_t>(i), static_cast<uint32_t>(i)});
      }
      std::vector<SortItem> expected = items;
      std::stable_sort(expected.begin(), expected.end(), [o](const SortItem& a, const SortItem& b) {
        return o->CompareGeneric(a.entry, b.entry) < 0;
      });
      orv_queue::SortItems(*o, &items);
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(items[i].seq, expected[i].seq) << text << " " << i;
    }
  }
}

// A string whose entries all share their first bytes, and one where they
// share all of them: the key skips what they share.
TEST_F(OrderFixture, KeyedSortWithSharedStringPrefixes) {
  const char* stem = "PREFIX-SAME";
  for (bool vary : {true, false}) {
    std::mt19937 rng(3);
    std::vector<Mixed> v(500);
    for (auto& m : v) {
      m = Mixed{};
      std::memset(m.s, ' ', sizeof m.s);
      std::memcpy(m.s, stem, std::strlen(stem));
      if (vary && rng() % 2) m.s[11] = static_cast<char>('A' + rng() % 26);
      m.a = static_cast<int32_t>(rng() % 5) - 2;
    }
    const Order* o = Parse("-S,+A");
    std::vector<SortItem> items;
    for (uint32_t i = 0; i < v.size(); ++i) {
      items.push_back(SortItem{0, 0, reinterpret_cast<const uint8_t*>(&v[i]), i, i});
    }
    std::vector<SortItem> expected = items;
    std::stable_sort(expected.begin(), expected.end(), [o](const SortItem& a, const SortItem& b) {
      return o->CompareGeneric(a.entry, b.entry) < 0;
    });
    orv_queue::SortItems(*o, &items);
    for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(items[i].seq, expected[i].seq) << i;
  }
}

// A queue sorted by an integer field: its lookups go through a hash index
// while the values are unique, and must still find the first equal entry
// once a value repeats.
TEST(QueueSortFieldLookup, FirstEqualEntryWithUniqueThenRepeatedValues) {
  TestQueue<Mixed> q(MixedDescription());
  auto row = [](int32_t number, int32_t a) {
    Mixed m{};
    m.number = number;
    m.a = a;
    return m;
  };
  for (int32_t i = 1; i <= 200; ++i) ASSERT_EQ(q.Add(row(i, i * 10), "+A"), 0);
  q.Load(row(0, 700));
  ASSERT_EQ(q.Get("+A"), 0);
  EXPECT_EQ(q.Buffer().number, 70);
  EXPECT_EQ(q.Pointer(), 70);
  q.Load(row(0, 705));
  EXPECT_EQ(q.Get("+A"), 30);
  // Two more holders of 700 go after the first one.
  ASSERT_EQ(q.Add(row(201, 700), "+A"), 0);
  ASSERT_EQ(q.Add(row(202, 700), "+A"), 0);
  for (int round = 0; round < 2; ++round) {
    q.Load(row(0, 700));
    ASSERT_EQ(q.Get("+A"), 0);
    EXPECT_EQ(q.Buffer().number, 70);
    EXPECT_EQ(q.Pointer(), 70);
  }
  // Deleting the first holder leaves the next one first.
  ASSERT_EQ(q.Delete(), 0);
  q.Load(row(0, 700));
  ASSERT_EQ(q.Get("+A"), 0);
  EXPECT_EQ(q.Buffer().number, 201);
  q.Load(row(0, 2000));
  ASSERT_EQ(q.Get("+A"), 0);
  EXPECT_EQ(q.Pointer(), 201);
  EXPECT_TRUE(q.Verify());
}

// A table-like queue (sorted by its number field, unique): gets by number
// through the index across deletes, a put and a free.
TEST(QueueSortFieldLookup, NumberFieldAcrossDeletesAndFree) {
  TestQueue<Mixed> q(MixedDescription());
  auto row = [](int32_t number) {
    Mixed m{};
    m.number = number;
    return m;
  };
  for (int32_t i = 1; i <= 500; ++i) ASSERT_EQ(q.AddByNumber(row(i)), 0);
  for (int32_t i = 2; i <= 500; i += 2) {
    ASSERT_EQ(q.GetNumber(i), 0);
    ASSERT_EQ(q.Delete(), 0);
  }
  for (int32_t i = 1; i <= 500; ++i) {
    ASSERT_EQ(q.GetNumber(i), i % 2 ? 0 : 30) << i;
    if (i % 2) {
      EXPECT_EQ(q.Pointer(), (i + 1) / 2);
    }
  }
  ASSERT_EQ(q.GetNumber(301), 0);
  Mixed m = q.Buffer();
  m.a = 5;
  ASSERT_EQ(q.Put(m), 0);
  ASSERT_EQ(q.GetNumber(301), 0);
  EXPECT_EQ(q.Buffer().a, 5);
  EXPECT_TRUE(q.Verify());
  Orv$FREEqueue(q.get());
  EXPECT_EQ(q.GetNumber(1), 30);
  ASSERT_EQ(q.AddByNumber(row(1)), 0);
  ASSERT_EQ(q.GetNumber(1), 0);
  EXPECT_TRUE(q.Verify());
}

}  // namespace
