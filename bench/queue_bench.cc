// Host queue benchmarks: one key-like queue (entry number, __FILE__ID__, a
// 32-bit key and a 16-byte name; 28 bytes an entry) sorted by
// "+KEY,+__FILE__ID__", at 10,000, 100,000 and 1,000,000 entries.
//
// Every benchmark reports "per_op", the time of one operation; lookups run
// one operation per iteration, so their Time column says the same. Add and
// Delete time n and n / 2 operations per iteration (the rebuild between
// iterations is not timed); Put includes the get by position that makes
// the entry current; Delete includes the get by position of the entry it
// deletes; SortByOwnOrder sorts by the order the queue already has. The
// "tree_B" and "index_B" counters are the bytes per entry of the tree and
// of the two field indexes.
//
// This file also holds the program's main; the key benchmarks of the same
// program live in queue_bench_key.cc.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "host/errors.h"
#include "host/queue.h"
#include "host/records.h"
#include "host/strings.h"
#include "host/typedesc.h"
#include "runtime/queue/queue.h"

namespace {

#pragma pack(push, 1)
struct Entry {
  int32_t number;
  int32_t file_id;
  int32_t key;
  char name[16];
};
#pragma pack(pop)

const char kKeyOrder[] = "+KEY";
const char kKeyOrderById[] = "+KEY,+__FILE__ID__";
const char kIdOrder[] = "+__FILE__ID__";

const std::vector<uint8_t>& Description() {
  static const std::vector<uint8_t> d = [] {
    TypeDescBuilder b(1, 1);
    b.StartGroup(nullptr, nullptr);
    b.AddSimple(TYPE_LONG, nullptr, nullptr);
    b.AddSimple(TYPE_LONG, "__FILE__ID__", nullptr);
    b.AddSimple(TYPE_LONG, "KEY", nullptr);
    b.AddField(TYPE_STRING, 16, "NAME", 0, nullptr, 0);
    b.EndGroup();
    b.EndDeclaration();
    return std::vector<uint8_t>(b.Data(), b.Data() + b.Size());
  }();
  return d;
}

void Push(const char* s) {
  Orv$PushString(s, static_cast<int32_t>(std::strlen(s)));
}

Entry& Buf(OrvQueue* q) {
  return *reinterpret_cast<Entry*>(q->buffer);
}

// A sorted queue of n entries with random keys, numbers and row ids 1..n.
OrvQueue* Build(int32_t n, uint32_t seed) {
  OrvQueue* q = Orv$NEWqueue(Description().data());
  Push(kKeyOrderById);
  Orv$SORTqueueskey(q);
  std::mt19937 rng(seed);
  for (int32_t i = 1; i <= n; ++i) {
    Entry& e = Buf(q);
    e.number = i;
    e.file_id = i;
    e.key = static_cast<int32_t>(rng() >> 1);
    std::memset(e.name, 'x', sizeof e.name);
    Push(kKeyOrder);
    Orv$ADDqueueskey(q);
  }
  return q;
}

// One built queue at a time, shared by the lookup benchmarks of one size.
struct Shared {
  int32_t n = 0;
  OrvQueue* q = nullptr;
  std::vector<int32_t> keys;  // key of entry number i at [i - 1]
};

Shared& Get(int32_t n) {
  static Shared s;
  if (s.n != n) {
    if (s.q != nullptr) Orv$DISPOSEqueue(s.q);
    s.q = Build(n, 7);
    s.n = n;
    s.keys.assign(n, 0);
    for (int32_t p = 1; p <= n; ++p) {
      Orv$GETqueueptr(s.q, p);
      s.keys[Buf(s.q).number - 1] = Buf(s.q).key;
    }
    // Make the two field indexes now, so that no lookup pays for them.
    Buf(s.q).number = 1;
    Orv$GETqueuekey(s.q, 1, 0);
    Buf(s.q).file_id = 1;
    Push(kIdOrder);
    Orv$GETqueueskey(s.q);
  }
  return s;
}

std::vector<int32_t> Probes(int32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int32_t> v(1 << 16);
  for (int32_t& x : v) x = static_cast<int32_t>(rng() % static_cast<uint32_t>(n)) + 1;
  return v;
}

void PerOp(benchmark::State& state, double ops_per_iteration, OrvQueue* q) {
  state.counters["per_op"] =
      benchmark::Counter(ops_per_iteration, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
  if (q != nullptr) {
    orv_queue::QueueMemory m = static_cast<orv_queue::Queue*>(q)->Memory();
    if (m.entries > 0) {
      state.counters["tree_B"] = static_cast<double>(m.tree_bytes) / m.entries;
      state.counters["index_B"] = static_cast<double>(m.index_bytes) / m.entries;
    }
  }
}

void BM_QueueAdd(benchmark::State& state) {
  int32_t n = static_cast<int32_t>(state.range(0));
  uint32_t seed = 1;
  OrvQueue* last = nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    if (last != nullptr) Orv$DISPOSEqueue(last);
    state.ResumeTiming();
    last = Build(n, seed++);
  }
  PerOp(state, n, last);
  Orv$DISPOSEqueue(last);
}

void BM_QueueLookupByOrder(benchmark::State& state) {
  Shared& s = Get(static_cast<int32_t>(state.range(0)));
  std::vector<int32_t> probes = Probes(s.n, 11);
  size_t i = 0;
  for (auto _ : state) {
    Buf(s.q).key = s.keys[probes[i++ & 0xFFFF] - 1];
    Push(kKeyOrder);
    Orv$GETqueueskey(s.q);
    benchmark::DoNotOptimize(Orv$ERRORCODE());
  }
  PerOp(state, 1, s.q);
}

void BM_QueueLookupByNumber(benchmark::State& state) {
  Shared& s = Get(static_cast<int32_t>(state.range(0)));
  std::vector<int32_t> probes = Probes(s.n, 12);
  size_t i = 0;
  for (auto _ : state) {
    Buf(s.q).number = probes[i++ & 0xFFFF];
    Orv$GETqueuekey(s.q, 1, 0);
    benchmark::DoNotOptimize(Orv$POINTERqueue(s.q));
  }
  PerOp(state, 1, s.q);
}

void BM_QueueLookupByFileId(benchmark::State& state) {
  Shared& s = Get(static_cast<int32_t>(state.range(0)));
  std::vector<int32_t> probes = Probes(s.n, 13);
  size_t i = 0;
  for (auto _ : state) {
    Buf(s.q).file_id = probes[i++ & 0xFFFF];
    Push(kIdOrder);
    Orv$GETqueueskey(s.q);
    benchmark::DoNotOptimize(Orv$POINTERqueue(s.q));
  }
  PerOp(state, 1, s.q);
}

void BM_QueuePutMoves(benchmark::State& state) {
  Shared& s = Get(static_cast<int32_t>(state.range(0)));
  std::vector<int32_t> probes = Probes(s.n, 14);
  std::mt19937 rng(15);
  size_t i = 0;
  for (auto _ : state) {
    Orv$GETqueueptr(s.q, probes[i++ & 0xFFFF]);
    Entry& e = Buf(s.q);
    e.key = static_cast<int32_t>(rng() >> 1);
    s.keys[e.number - 1] = e.key;
    Orv$PUTqueuekey(s.q, 1, 0);
  }
  PerOp(state, 1, s.q);
}

void BM_QueueDelete(benchmark::State& state) {
  int32_t n = static_cast<int32_t>(state.range(0));
  int32_t deletes = n / 2;
  std::vector<int32_t> probes = Probes(n, 16);
  OrvQueue* q = nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    if (q != nullptr) Orv$DISPOSEqueue(q);
    q = Build(n, 17);
    state.ResumeTiming();
    for (int32_t k = 0; k < deletes; ++k) {
      int32_t left = n - k;
      Orv$GETqueueptr(q, (probes[k & 0xFFFF] - 1) % left + 1);
      Orv$DELETEqueue(q);
    }
  }
  PerOp(state, deletes, q);
  Orv$DISPOSEqueue(q);
}

void BM_QueueScanByPosition(benchmark::State& state) {
  Shared& s = Get(static_cast<int32_t>(state.range(0)));
  int32_t p = 0;
  for (auto _ : state) {
    if (++p > s.n) p = 1;
    Orv$GETqueueptr(s.q, p);
    benchmark::DoNotOptimize(Buf(s.q).key);
  }
  PerOp(state, 1, s.q);
}

// Sorting by the order the queue already has: O(1) whatever n.
void BM_QueueSortByOwnOrder(benchmark::State& state) {
  Shared& s = Get(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    Push(kKeyOrderById);
    Orv$SORTqueueskey(s.q);
    benchmark::DoNotOptimize(Orv$ERRORCODE());
  }
  PerOp(state, 1, s.q);
}

#define QUEUE_SIZES ->Arg(10000)->Arg(100000)->Arg(1000000)

BENCHMARK(BM_QueueAdd) QUEUE_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueLookupByOrder) QUEUE_SIZES;
BENCHMARK(BM_QueueLookupByNumber) QUEUE_SIZES;
BENCHMARK(BM_QueueLookupByFileId) QUEUE_SIZES;
BENCHMARK(BM_QueuePutMoves) QUEUE_SIZES;
BENCHMARK(BM_QueueDelete) QUEUE_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueScanByPosition) QUEUE_SIZES;
BENCHMARK(BM_QueueSortByOwnOrder) QUEUE_SIZES;

}  // namespace

BENCHMARK_MAIN();
