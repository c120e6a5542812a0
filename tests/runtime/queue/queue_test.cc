// Behaviour of the host queue that the driver relies on: orders, equal
// entries, error 30, positions, the string stack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/queue/queue.h"
#include "tests/runtime/queue/queue_fixture.h"

namespace queue_test {
namespace {

const char kKeyOrder[] = "+NAME";
const char kKeyOrderById[] = "+NAME,+__FILE__ID__";
const char kIdOrder[] = "+__FILE__ID__";

std::vector<int32_t> Ids(TestQueue<KeyEntry>& q) {
  std::vector<int32_t> ids;
  for (const KeyEntry& e : q.All()) ids.push_back(int32_t{e.file_id});
  return ids;
}

TEST(QueueTest, BadDescriptionIsRefused) {
  uint8_t junk[32] = {1, 2, 3};
  EXPECT_EQ(Orv$NEWqueue(junk), nullptr);
  EXPECT_EQ(Orv$NEWqueue(nullptr), nullptr);
}

TEST(QueueTest, TableQueueKeepsNumberOrderAndSteps) {
  TestQueue<TableRow> q(TableDescription());
  ASSERT_NE(q.get(), nullptr);
  uint8_t* buffer = q.get()->buffer;
  for (int32_t id : {3, 1, 2, 5, 4}) {
    TableRow r{id, {'r', 'o', 'w'}};
    ASSERT_EQ(q.AddByNumber(r), 0);
    EXPECT_EQ(q.Buffer().id, id);
  }
  EXPECT_EQ(q.Records(), 5);
  // The add of 4 went between 3 and 5 and is current there.
  EXPECT_EQ(q.Pointer(), 4);
  for (int32_t p = 1; p <= 5; ++p) {
    ASSERT_EQ(q.At(p), 0);
    EXPECT_EQ(q.Buffer().id, p);
    EXPECT_EQ(q.Pointer(), p);
  }
  for (int32_t p = 5; p >= 1; --p) {
    ASSERT_EQ(q.At(p), 0);
    EXPECT_EQ(q.Buffer().id, p);
  }
  ASSERT_EQ(q.GetNumber(4), 0);
  EXPECT_EQ(q.Pointer(), 4);
  EXPECT_EQ(q.get()->buffer, buffer);
  EXPECT_TRUE(q.Verify());
}

TEST(QueueTest, FailedCallsSetThirtyAndChangeNothing) {
  TestQueue<KeyEntry> q(KeyDescription());
  // Nothing current yet: put and delete fail.
  EXPECT_EQ(q.Put(Key(1, 1, "A", 0)), 30);
  EXPECT_EQ(q.Delete(), 30);
  EXPECT_EQ(q.At(1), 30);
  for (int32_t i = 1; i <= 3; ++i) ASSERT_EQ(q.Add(Key(i, 10 * i, "B", i), kKeyOrderById), 0);
  ASSERT_EQ(q.At(2), 0);
  const KeyEntry before = q.Buffer();

  struct Case {
    const char* what;
    int32_t (*call)(TestQueue<KeyEntry>&);
  };
  const Case cases[] = {
      {"position 0", [](TestQueue<KeyEntry>& t) { return t.At(0); }},
      {"position past the end", [](TestQueue<KeyEntry>& t) { return t.At(4); }},
      {"negative position", [](TestQueue<KeyEntry>& t) { return t.At(-1); }},
      {"missing number", [](TestQueue<KeyEntry>& t) { return t.GetNumber(99); }},
      {"missing key",
       [](TestQueue<KeyEntry>& t) {
         t.Buffer().name[0] = 'Z';
         return t.Get(kKeyOrder);
       }},
      {"missing row id",
       [](TestQueue<KeyEntry>& t) {
         t.Buffer().file_id = 7;
         return t.Get(kIdOrder);
       }},
      {"missing on a scan",
       [](TestQueue<KeyEntry>& t) {
         t.Buffer().amount = 77;
         return t.Get("+AMOUNT,+NAME");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    q.Load(before);
    EXPECT_EQ(c.call(q), 30);
    EXPECT_EQ(q.Pointer(), 2);
    EXPECT_EQ(q.Records(), 3);
    EXPECT_EQ(Orv$ERRORCODE(), 0);  // RECORDS succeeded
    ASSERT_EQ(q.At(2), 0);
    EXPECT_EQ(std::memcmp(&q.Buffer(), &before, sizeof before), 0);
  }
  // A failed get leaves the caller's buffer as it was.
  KeyEntry probe = Key(0, 0, "Q", 0);
  q.Load(probe);
  EXPECT_EQ(q.Get(kKeyOrder), 30);
  EXPECT_EQ(std::memcmp(q.get()->buffer, &probe, sizeof probe), 0);
  // Success clears the code again.
  EXPECT_EQ(q.At(1), 0);
  EXPECT_TRUE(q.Verify());
}

TEST(QueueTest, BadOrdersAreRefusedWithSeventySix) {
  TestQueue<KeyEntry> q(KeyDescription());
  ASSERT_EQ(q.Add(Key(1, 1, "A", 0), kKeyOrderById), 0);
  for (const char* order : {"", "+", "+NOPE", "+NAME,", ",+NAME", "+name"}) {
    SCOPED_TRACE(order);
    EXPECT_EQ(q.Add(Key(2, 2, "B", 0), order), 76);
    EXPECT_EQ(q.Get(order), 76);
    EXPECT_EQ(q.Sort(order), 76);
  }
  q.Load(Key(2, 2, "B", 0));
  Orv$ADDqueuekey(q.get(), 9, 0);
  EXPECT_EQ(Orv$ERRORCODE(), 76);
  EXPECT_EQ(q.Records(), 1);
  // Blanks around the parts and a missing sign are accepted.
  q.Load(Key(0, 1, "A", 0));
  EXPECT_EQ(q.Get(" NAME , + __FILE__ID__ "), 0);
}

TEST(QueueTest, EqualEntriesGoAfterAndPrefixGetsFindTheFirst) {
  TestQueue<KeyEntry> q(KeyDescription());
  // Sorted by name and row id; an add by the name alone (a prefix) places
  // the entry by the full order, after entries equal under it.
  ASSERT_EQ(q.Sort(kKeyOrderById), 0);
  ASSERT_EQ(q.Add(Key(1, 50, "M", 0), kKeyOrder), 0);
  ASSERT_EQ(q.Add(Key(2, 20, "M", 0), kKeyOrder), 0);
  ASSERT_EQ(q.Add(Key(3, 90, "A", 0), kKeyOrder), 0);
  ASSERT_EQ(q.Add(Key(4, 70, "M", 0), kKeyOrder), 0);
  EXPECT_EQ(q.Pointer(), 4);
  EXPECT_EQ(Ids(q), (std::vector<int32_t>{90, 20, 50, 70}));
  q.Load(Key(0, 0, "M", 0));
  ASSERT_EQ(q.Get(kKeyOrder), 0);
  EXPECT_EQ(q.Buffer().file_id, 20);
  EXPECT_EQ(q.Pointer(), 2);
  // A descending name is the same field: still the first equal entry.
  q.Load(Key(0, 0, "M", 0));
  ASSERT_EQ(q.Get("-NAME"), 0);
  EXPECT_EQ(q.Pointer(), 2);
  // Gets do not reorder.
  EXPECT_EQ(Ids(q), (std::vector<int32_t>{90, 20, 50, 70}));
  // Equal under the whole sort order: the new entry goes after.
  ASSERT_EQ(q.Add(Key(5, 20, "M", 1), kKeyOrderById), 0);
  EXPECT_EQ(q.Pointer(), 3);
  EXPECT_TRUE(q.Verify());
}

TEST(QueueTest, DescendingOrder) {
  TestQueue<KeyEntry> q(KeyDescription());
  ASSERT_EQ(q.Sort("-AMOUNT,+__FILE__ID__"), 0);
  for (int32_t i = 1; i <= 5; ++i) ASSERT_EQ(q.Add(Key(i, i, "X", i * 10 % 7), "-AMOUNT"), 0);
  std::vector<int32_t> amounts;
  for (const KeyEntry& e : q.All()) amounts.push_back(int32_t{e.amount});
  EXPECT_EQ(amounts, (std::vector<int32_t>{6, 5, 3, 2, 1}));
  Orv$ADDqueuekey(q.get(), 4, 1);  // field 4 (AMOUNT) descending: same place rule
  EXPECT_EQ(Orv$ERRORCODE(), 0);
  EXPECT_TRUE(q.Verify());
}

TEST(QueueTest, SortOrderStaysWhateverTheCallNames) {
  TestQueue<KeyEntry> q(KeyDescription());
  // Entries first go in entry-number order, as a new key queue does.
  for (int32_t i = 1; i <= 6; ++i) {
    ASSERT_EQ(q.AddByNumber(Key(i, 100 - i, i % 2 ? "ODD" : "EVEN", i)), 0);
  }
  // A lookup by row id answers from an index without re-sorting.
  q.Load(Key(0, 97, "", 0));
  ASSERT_EQ(q.Get(kIdOrder), 0);
  EXPECT_EQ(q.Buffer().number, 3);
  EXPECT_EQ(q.Pointer(), 3);
  EXPECT_EQ(Ids(q), (std::vector<int32_t>{99, 98, 97, 96, 95, 94}));

  // Sort by key; the same entry stays current.
  ASSERT_EQ(q.GetNumber(3), 0);
  ASSERT_EQ(q.Sort(kKeyOrderById), 0);
  EXPECT_EQ(q.Buffer().number, 3);
  ASSERT_EQ(q.At(q.Pointer()), 0);
  EXPECT_EQ(q.Buffer().number, 3);
  EXPECT_EQ(Ids(q), (std::vector<int32_t>{94, 96, 98, 95, 97, 99}));
  // Sorting again, or by a prefix, changes nothing.
  ASSERT_EQ(q.Sort(kKeyOrderById), 0);
  ASSERT_EQ(q.Sort(kKeyOrder), 0);
  EXPECT_EQ(Ids(q), (std::vector<int32_t>{94, 96, 98, 95, 97, 99}));

  // An add that names the row id order still goes by the sort order.
  ASSERT_EQ(q.Add(Key(7, 1, "EVEN", 0), kIdOrder), 0);
  EXPECT_EQ(q.Pointer(), 1);
  // Lookups by number and row id go through indexes and report positions
  // in the sort order.
  ASSERT_EQ(q.GetNumber(5), 0);
  EXPECT_EQ(q.Buffer().file_id, 95);
  EXPECT_EQ(q.Pointer(), 5);
  q.Load(Key(0, 99, "", 0));
  ASSERT_EQ(q.Get(kIdOrder), 0);
  EXPECT_EQ(q.Pointer(), 7);
  EXPECT_TRUE(q.Verify());
}

TEST(QueueTest, PutMovesTheEntryAndKeepsItCurrent) {
  TestQueue<KeyEntry> q(KeyDescription());
  ASSERT_EQ(q.Sort(kKeyOrderById), 0);
  const char* names[] = {"B", "D", "F", "H"};
  for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(q.Add(Key(i + 1, i + 1, names[i], 0), kKeyOrder), 0);
  ASSERT_EQ(q.At(1), 0);
  KeyEntry e = q.Buffer();
  std::memcpy(e.name, "G     ", 6);
  ASSERT_EQ(q.Put(e), 0);
  EXPECT_EQ(q.Pointer(), 3);
  ASSERT_EQ(q.At(3), 0);
  EXPECT_EQ(std::string(q.Buffer().name, 1), "G");
  // A put that keeps the key keeps the place and writes the other bytes.
  e = q.Buffer();
  e.amount = 42;
  ASSERT_EQ(q.Put(e), 0);
  EXPECT_EQ(q.Pointer(), 3);
  q.Load(Key(0, 0, "", 42));
  ASSERT_EQ(q.Get("+AMOUNT"), 0);
  EXPECT_EQ(q.Pointer(), 3);
  EXPECT_TRUE(q.Verify());
}

TEST(QueueTest, DeleteLeavesNoCurrentAndFreeKeepsTheOrder) {
  TestQueue<KeyEntry> q(KeyDescription());
  ASSERT_EQ(q.Sort(kKeyOrderById), 0);
  for (int32_t i = 1; i <= 3; ++i) ASSERT_EQ(q.Add(Key(i, i, "N", 0), kKeyOrder), 0);
  ASSERT_EQ(q.Delete(), 0);
  EXPECT_EQ(q.Pointer(), 0);
  EXPECT_EQ(q.Delete(), 30);
  EXPECT_EQ(q.Records(), 2);
  q.Load(Key(0, 2, "", 0));
  ASSERT_EQ(q.Get(kIdOrder), 0);
  Orv$FREEqueue(q.get());
  EXPECT_EQ(q.Records(), 0);
  EXPECT_EQ(q.Pointer(), 0);
  EXPECT_TRUE(q.Verify());
  // Still sorted by name and row id after the free.
  ASSERT_EQ(q.Add(Key(1, 9, "Z", 0), kIdOrder), 0);
  ASSERT_EQ(q.Add(Key(2, 8, "A", 0), kIdOrder), 0);
  EXPECT_EQ(Ids(q), (std::vector<int32_t>{8, 9}));
  q.Load(Key(0, 9, "", 0));
  ASSERT_EQ(q.Get(kIdOrder), 0);
  EXPECT_EQ(q.Pointer(), 2);
  EXPECT_TRUE(q.Verify());
  // Deleting down to nothing and adding again.
  while (q.At(1) == 0) ASSERT_EQ(q.Delete(), 0);
  EXPECT_EQ(q.Records(), 0);
  EXPECT_TRUE(q.Verify());
  ASSERT_EQ(q.Add(Key(3, 5, "K", 0), kKeyOrder), 0);
  EXPECT_EQ(q.Pointer(), 1);
  EXPECT_TRUE(q.Verify());
}

TEST(QueueTest, FreeHandsTheMemoryBack) {
  TestQueue<KeyEntry> q(KeyDescription());
  for (int32_t i = 1; i <= 5000; ++i) ASSERT_EQ(q.Add(Key(i, i, "N", i), kKeyOrderById), 0);
  q.Load(Key(0, 77, "", 0));
  ASSERT_EQ(q.Get(kIdOrder), 0);  // makes the row id map (a leaf number per row id)
  auto* impl = static_cast<orv_queue::Queue*>(q.get());
  orv_queue::QueueMemory full = impl->Memory();
  EXPECT_GT(full.index_bytes, 5000u * sizeof(uint32_t));
  Orv$FREEqueue(q.get());
  orv_queue::QueueMemory empty = impl->Memory();
  EXPECT_EQ(empty.index_bytes, 0u);
  EXPECT_LT(empty.tree_bytes, full.tree_bytes / 10);
  // Indexes and ids work again from nothing.
  ASSERT_EQ(q.Add(Key(1, 3, "N", 0), kIdOrder), 0);
  q.Load(Key(0, 3, "", 0));
  ASSERT_EQ(q.Get(kIdOrder), 0);
  EXPECT_TRUE(q.Verify());
}

// Leaves carry entry ids only once a field index needs them: the first
// get by a field with repeated values moves the entries into a tree with
// ids, and the current entry, the order and later writes carry on.
TEST(QueueTest, IdsComeWithTheFirstFieldIndex) {
  TestQueue<KeyEntry> q(KeyDescription());
  const int32_t n = 3000;
  for (int32_t i = 1; i <= n; ++i) {
    ASSERT_EQ(q.Add(Key(i, n + 1 - i, i % 2 ? "B" : "A", i % 7), kKeyOrderById), 0);
  }
  auto* impl = static_cast<orv_queue::Queue*>(q.get());
  EXPECT_FALSE(impl->Memory().entry_ids);
  ASSERT_EQ(q.At(1234), 0);
  const KeyEntry current = q.Buffer();
  // AMOUNT holds every value many times: no place map, a field index.
  q.Load(Key(0, 0, "", 5));
  ASSERT_EQ(q.Get("+AMOUNT"), 0);
  EXPECT_EQ(int32_t{q.Buffer().amount}, 5);
  EXPECT_TRUE(q.Verify());
  EXPECT_TRUE(impl->Memory().entry_ids);
  // The first holder in the sort order: the lowest file id among the "A"s.
  EXPECT_EQ(q.Buffer().file_id, 7);  // i = 2994
  EXPECT_EQ(std::string(q.Buffer().name, 1), "A");
  ASSERT_EQ(q.At(1234), 0);
  EXPECT_EQ(std::memcmp(&current, &q.Buffer(), sizeof current), 0);
  // Deletes and adds hand ids out and back; a sort by another order keeps
  // them while the index lives.
  ASSERT_EQ(q.Delete(), 0);
  ASSERT_EQ(q.Add(Key(n + 1, n + 1, "C", 5), kKeyOrderById), 0);
  ASSERT_EQ(q.Sort(kIdOrder), 0);
  EXPECT_TRUE(q.Verify());
  q.Load(Key(0, 0, "", 5));
  ASSERT_EQ(q.Get("+AMOUNT"), 0);
  EXPECT_EQ(q.Buffer().file_id, 7);
  EXPECT_EQ(q.Pointer(), 7);
  EXPECT_TRUE(q.Verify());
}

// A field whose values are far apart is looked up through a field index
// (and ids) until the queue is large enough for a place map; the map then
// replaces the index and the leaves drop the ids again.
TEST(QueueTest, IdsGoWithTheLastFieldIndex) {
  TestQueue<KeyEntry> q(KeyDescription());
  auto* impl = static_cast<orv_queue::Queue*>(q.get());
  ASSERT_EQ(q.Add(Key(1, 1000000, "M", 0), kKeyOrderById), 0);
  for (int32_t i = 1; i <= 100; ++i) ASSERT_EQ(q.Add(Key(i + 1, i, "N", 0), kKeyOrderById), 0);
  q.Load(Key(0, 1000000, "", 0));
  ASSERT_EQ(q.Get(kIdOrder), 0);  // too far for a map: an index
  EXPECT_TRUE(impl->Memory().entry_ids);
  ASSERT_EQ(q.Delete(), 0);
  for (int32_t i = 101; i <= 400; ++i) ASSERT_EQ(q.Add(Key(i + 1, i, "N", 0), kKeyOrderById), 0);
  ASSERT_EQ(q.At(250), 0);
  q.Load(Key(0, 250, "", 0));
  ASSERT_EQ(q.Get(kIdOrder), 0);  // dense now: the map, no index, no ids
  EXPECT_EQ(q.Pointer(), 250);
  EXPECT_TRUE(q.Verify());
  EXPECT_FALSE(impl->Memory().entry_ids);
  ASSERT_EQ(q.Delete(), 0);
  ASSERT_EQ(q.Add(Key(500, 250, "A", 0), kKeyOrderById), 0);
  q.Load(Key(0, 250, "", 0));
  ASSERT_EQ(q.Get(kIdOrder), 0);
  EXPECT_EQ(q.Pointer(), 1);
  EXPECT_TRUE(q.Verify());
}

TEST(QueueTest, EveryCallPopsExactlyItsOrderString) {
  TestQueue<KeyEntry> q(KeyDescription());
  Orv$PushString("sentinel", 8);
  const int32_t depth = Orv$StackDepth();
  q.Add(Key(1, 1, "A", 0), kKeyOrderById);
  EXPECT_EQ(Orv$StackDepth(), depth);
  q.Get(kKeyOrder);
  EXPECT_EQ(Orv$StackDepth(), depth);
  q.Get("+NOPE");
  EXPECT_EQ(Orv$StackDepth(), depth);
  q.Sort(kKeyOrderById);
  EXPECT_EQ(Orv$StackDepth(), depth);
  q.AddByNumber(Key(2, 2, "B", 0));
  q.GetNumber(2);
  q.At(1);
  q.Put(q.Buffer());
  q.Delete();
  Orv$RECORDSqueue(q.get());
  Orv$POINTERqueue(q.get());
  EXPECT_EQ(Orv$StackDepth(), depth);
  // A call on no queue pops its string too.
  Orv$PushString(kKeyOrder, 5);
  Orv$GETqueueskey(nullptr);
  EXPECT_EQ(Orv$ERRORCODE(), 30);
  EXPECT_EQ(Orv$StackDepth(), depth);
  char top[16] = {};
  Orv$PopCString(top, sizeof top);
  EXPECT_STREQ(top, "sentinel");
}

TEST(QueueTest, LookupsThatShareNoFieldWithTheSortOrderScan) {
  TestQueue<KeyEntry> q(KeyDescription());
  ASSERT_EQ(q.Sort(kKeyOrderById), 0);
  ASSERT_EQ(q.Add(Key(1, 1, "C", 5), kKeyOrder), 0);
  ASSERT_EQ(q.Add(Key(2, 2, "A", 5), kKeyOrder), 0);
  ASSERT_EQ(q.Add(Key(3, 3, "B", 5), kKeyOrder), 0);
  ASSERT_EQ(q.Add(Key(4, 4, "B", 6), kKeyOrder), 0);
  // The first match in the sort order, not in adding order.
  q.Load(Key(0, 0, "B", 5));
  ASSERT_EQ(q.Get("+AMOUNT,+NAME"), 0);
  EXPECT_EQ(q.Buffer().file_id, 3);
  EXPECT_EQ(q.Pointer(), 2);
  q.Load(Key(0, 0, "", 5));
  ASSERT_EQ(q.Get("+AMOUNT"), 0);  // integer field: through an index
  EXPECT_EQ(q.Pointer(), 1);
  // Leading field shared: search on it, then walk the equal names.
  q.Load(Key(0, 0, "B", 6));
  ASSERT_EQ(q.Get("+NAME,+AMOUNT"), 0);
  EXPECT_EQ(q.Buffer().file_id, 4);
  EXPECT_EQ(q.Pointer(), 3);
  EXPECT_TRUE(q.Verify());
}

// The prefetch hint reads entries near the current one of the key queue
// and the table's place map; it must stay inside both (ASan sees a stray
// read) and change nothing either queue shows, at every position, in both
// directions, across leaf ends, with row ids the table lacks or cannot map.
TEST(QueueTest, PrefetchChangesNothingSeen) {
  TestQueue<TableRow> table(TableDescription());
  TestQueue<KeyEntry> key(KeyDescription());
  constexpr int32_t kRows = 400;
  for (int32_t id = 1; id <= kRows; ++id) {
    ASSERT_EQ(table.AddByNumber(TableRow{id, {'r'}}), 0);
  }
  // A lookup by the number field gives the table its place map.
  ASSERT_EQ(table.GetNumber(7), 0);
  uint32_t seed = 1;
  for (int32_t n = 1; n <= kRows + 20; ++n) {
    seed = seed * 1103515245u + 12345u;
    int32_t file_id = static_cast<int32_t>(seed >> 16) % kRows + 1;
    if (n % 50 == 0) file_id = n % 100 == 0 ? -5 : 1 << 30;  // unmapped row ids
    ASSERT_EQ(key.Add(Key(n, file_id, "n", 0), kKeyOrder), 0);
  }
  const int32_t entries = key.Records();
  for (int32_t p = 1; p <= entries; ++p) {
    ASSERT_EQ(key.At(p), 0);
    ASSERT_EQ(table.GetNumber(p % kRows + 1), 0);
    ASSERT_EQ(table.GetNumber(kRows + 1), 30);  // the error code must stay
    const KeyEntry key_buffer = key.Buffer();
    const TableRow table_buffer = table.Buffer();
    for (int32_t ahead : {1, -1, 2, -2, 9, -40, 5000}) {
      Orv$PREFETCHqueue(key.get(), 2, ahead, table.get(), 1);
      Orv$PREFETCHqueue(key.get(), 3, ahead, table.get(), 1);  // a field no map holds
      Orv$PREFETCHqueue(key.get(), 99, ahead, table.get(), 1);
      Orv$PREFETCHqueue(key.get(), 2, ahead, table.get(), 0);
    }
    EXPECT_EQ(Orv$ERRORCODE(), 30);
    EXPECT_EQ(key.Pointer(), p);
    EXPECT_EQ(table.Pointer(), p % kRows + 1);
    EXPECT_EQ(std::memcmp(&key.Buffer(), &key_buffer, sizeof key_buffer), 0);
    EXPECT_EQ(std::memcmp(&table.Buffer(), &table_buffer, sizeof table_buffer), 0);
  }
  // No current entry, or no queue: nothing to do.
  TestQueue<KeyEntry> empty(KeyDescription());
  ASSERT_EQ(table.GetNumber(kRows + 1), 30);
  Orv$PREFETCHqueue(empty.get(), 2, 1, table.get(), 1);
  Orv$PREFETCHqueue(nullptr, 2, 1, table.get(), 1);
  Orv$PREFETCHqueue(key.get(), 2, 1, nullptr, 1);
  EXPECT_EQ(Orv$ERRORCODE(), 30);
  EXPECT_TRUE(key.Verify());
  EXPECT_TRUE(table.Verify());
}

// MAPqueuekey makes a place map only where the field's values allow one
// (never a hash index); the PREFETCHqueuekey hint answers whether a map is
// there and changes nothing seen, for any value; a repeated value drops
// the map, and gets by the field still answer.
TEST(QueueTest, FieldMapsOnRequestAndTheirHint) {
  TestQueue<KeyEntry> q(KeyDescription());
  for (int32_t n = 1; n <= 300; ++n) ASSERT_EQ(q.Add(Key(n, n, "k", 1000 - n), kKeyOrder), 0);
  EXPECT_EQ(Orv$PREFETCHqueuekey(q.get(), 4, 10, 0), 0);  // no map yet
  EXPECT_EQ(Orv$MAPqueuekey(q.get(), 3), 0);              // a string field
  EXPECT_EQ(Orv$MAPqueuekey(q.get(), 99), 0);
  EXPECT_EQ(Orv$MAPqueuekey(nullptr, 4), 0);
  EXPECT_EQ(Orv$PREFETCHqueuekey(nullptr, 4, 10, 0), 0);
  ASSERT_EQ(q.At(17), 0);
  ASSERT_EQ(q.GetNumber(1 << 20), 30);  // the error code must stay
  const KeyEntry buffer = q.Buffer();
  EXPECT_EQ(Orv$MAPqueuekey(q.get(), 4), 1);
  for (int32_t v : {700, 999, 0, -1, 1 << 30})
    for (int32_t stage : {0, 1}) EXPECT_EQ(Orv$PREFETCHqueuekey(q.get(), 4, v, stage), 1);
  EXPECT_EQ(Orv$ERRORCODE(), 30);
  EXPECT_EQ(q.Pointer(), 17);
  EXPECT_EQ(std::memcmp(&q.Buffer(), &buffer, sizeof buffer), 0);
  EXPECT_TRUE(q.Verify());
  q.Load(Key(0, 0, "", 900));
  ASSERT_EQ(q.Get("+AMOUNT"), 0);
  EXPECT_EQ(q.Buffer().number, 100);
  // A repeated value: the map goes for good.
  ASSERT_EQ(q.Add(Key(301, 301, "k", 900), kKeyOrder), 0);
  EXPECT_EQ(Orv$PREFETCHqueuekey(q.get(), 4, 900, 1), 0);
  EXPECT_EQ(Orv$MAPqueuekey(q.get(), 4), 0);
  q.Load(Key(0, 0, "", 900));
  ASSERT_EQ(q.Get("+AMOUNT"), 0);
  EXPECT_EQ(q.Buffer().number, 100);
  EXPECT_TRUE(q.Verify());
}

// STEPqueue must leave the buffer, the current entry and the error code
// exactly as GETqueueptr(p) and then GETqueueptr(p +- 1) do when the entry
// at p is the expected one, and as GETqueueptr(p) alone otherwise.
TEST(QueueTest, StepIsTheTwoGetsItReplaces) {
  TestQueue<KeyEntry> a(KeyDescription()), b(KeyDescription());
  for (int32_t n = 1; n <= 300; ++n) {
    const KeyEntry e = Key(n, n * 7 % 301, n % 3 ? "b" : "a", n);
    ASSERT_EQ(a.Add(e, kKeyOrderById), 0);
    ASSERT_EQ(b.Add(e, kKeyOrderById), 0);
  }
  const int32_t n = a.Records();
  struct Case {
    int32_t p;
    bool forward;
    bool expected;  // the bytes given are those of the entry at p
    int32_t current;  // where the current entry is before the call (0: none read)
  };
  const Case cases[] = {
      {1, true, true, 1},     {1, false, true, 1},    {n, true, true, n},
      {n, false, true, 7},    {150, true, true, 149}, {150, false, true, 150},
      {150, true, false, 150}, {2, true, false, 9},   {0, true, true, 5},
      {n + 1, true, true, 5}, {-3, false, false, 5},  {40, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " forward " << c.forward);
    if (c.current > 0) {
      ASSERT_EQ(a.At(c.current), 0);
      ASSERT_EQ(b.At(c.current), 0);
    }
    KeyEntry expected = Key(0, -1, "zz", 0);  // no entry's bytes
    if (c.expected && c.p >= 1 && c.p <= n) {
      ASSERT_EQ(b.At(c.p), 0);
      expected = b.Buffer();
    }
    // The reference: the two gets (the second only when the first read
    // the expected entry).
    const int32_t first = b.At(c.p);
    const bool same = first == 0 && std::memcmp(&b.Buffer(), &expected, sizeof expected) == 0;
    int32_t want = first;
    if (same) want = b.At(c.forward ? c.p + 1 : c.p - 1);
    const int32_t matched = Orv$STEPqueue(a.get(), c.p, reinterpret_cast<const uint8_t*>(&expected),
                                          sizeof expected, c.forward ? 1 : 0);
    EXPECT_EQ(matched, same ? 1 : 0);
    EXPECT_EQ(Orv$ERRORCODE(), want);
    EXPECT_EQ(a.Pointer(), b.Pointer());
    EXPECT_EQ(std::memcmp(&a.Buffer(), &b.Buffer(), sizeof(KeyEntry)), 0);
  }
  // A shorter expected run compares only its bytes (a row id); a longer
  // one than the entry never matches.
  ASSERT_EQ(a.At(10), 0);
  const KeyEntry tenth = a.Buffer();
  EXPECT_EQ(Orv$STEPqueue(a.get(), 10, reinterpret_cast<const uint8_t*>(&tenth), 4, 1), 1);
  EXPECT_EQ(a.Pointer(), 11);
  uint8_t longer[sizeof(KeyEntry) + 1] = {};
  std::memcpy(longer, &tenth, sizeof tenth);
  EXPECT_EQ(Orv$STEPqueue(a.get(), 10, longer, sizeof longer, 1), 0);
  EXPECT_EQ(a.Pointer(), 10);
  EXPECT_EQ(Orv$STEPqueue(nullptr, 1, longer, 4, 1), 0);
  EXPECT_EQ(Orv$ERRORCODE(), 30);
  EXPECT_TRUE(a.Verify());
}

#pragma pack(push, 1)
struct BigRow {
  int32_t id;
  char payload[2044];
};
#pragma pack(pop)

// A tree whose leaves pass the slab threshold cuts new leaves from slabs:
// adds, reads, steps, deletes (merges hand blocks back) and adds into the
// freed blocks must work across the switch, and a freed queue gives the
// slabs back to the heap.
TEST(QueueTest, LargeTreesTakeLeavesFromSlabsAndGiveThemBack) {
  TypeDescBuilder builder(1, 1);
  builder.StartGroup(nullptr, nullptr);
  builder.AddSimple(TYPE_LONG, nullptr, nullptr);
  builder.AddField(TYPE_STRING, sizeof(BigRow::payload), "PAYLOAD", 0, nullptr, 0);
  TestQueue<BigRow> q(Finish(builder));
  auto row = [](int32_t id) {
    BigRow r;
    r.id = id;
    std::memset(r.payload, 'a' + id % 26, sizeof r.payload);
    return r;
  };
  // Odd ids in order, so that the leaves fill and the tree grows past the
  // threshold (32 rows of 2 KB a leaf: about 24 MB).
  constexpr int32_t kRows = 24000;
  for (int32_t id = 1; id <= kRows; id += 2) ASSERT_EQ(q.AddByNumber(row(id)), 0);
  auto* impl = static_cast<orv_queue::Queue*>(q.get());
  const size_t grown = impl->Memory().tree_bytes;
  EXPECT_GT(grown, orv_queue::EntryTree::kSlabFrom + orv_queue::EntryTree::kSlabBytes);
  EXPECT_GE(impl->Memory().slab_bytes, orv_queue::EntryTree::kSlabBytes);
  ASSERT_TRUE(q.Verify());
  // Every even id goes in between (splits in the old and the slab part),
  // then every third row goes again (merges).
  for (int32_t id = 2; id <= kRows; id += 2) ASSERT_EQ(q.AddByNumber(row(id)), 0);
  ASSERT_TRUE(q.Verify());
  for (int32_t id = 3; id <= kRows; id += 3) {
    ASSERT_EQ(q.GetNumber(id), 0);
    ASSERT_EQ(q.Delete(), 0);
  }
  ASSERT_TRUE(q.Verify());
  for (int32_t id = 3; id <= kRows; id += 6) ASSERT_EQ(q.AddByNumber(row(id)), 0);
  ASSERT_TRUE(q.Verify());
  // Every row that should be there is, with its bytes, in id order.
  int32_t p = 0, last = 0;
  for (int32_t id = 1; id <= kRows; ++id) {
    const bool present = id % 3 != 0 || id % 6 == 3;
    if (!present) {
      EXPECT_EQ(q.GetNumber(id), 30);
      continue;
    }
    ++p;
    ASSERT_EQ(q.At(p), 0);
    const BigRow want = row(id);
    ASSERT_EQ(std::memcmp(&q.Buffer(), &want, sizeof want), 0) << id;
    ASSERT_GT(id, last);
    last = id;
  }
  EXPECT_EQ(q.Records(), p);
  Orv$FREEqueue(q.get());
  EXPECT_LT(impl->Memory().tree_bytes, grown / 100);
  EXPECT_EQ(impl->Memory().slab_bytes, 0u);
  for (int32_t id = 1; id <= 100; ++id) ASSERT_EQ(q.AddByNumber(row(id)), 0);
  EXPECT_TRUE(q.Verify());
}

}  // namespace
}  // namespace queue_test
