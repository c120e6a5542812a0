// One key (MemIndex) of n entries on a 32-bit field: random-order add,
// lookup by key (Find), lookup by row id (FindByRowId), PutCurrent that
// moves an entry, delete, and a full scan in key order (Step). Every
// benchmark reports per_op, the time of one operation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "store/mem_index.h"

namespace {

// A file with one LONG field V and a unique ascending key on it.
class KeyBench {
 public:
  explicit KeyBench(int32_t n) : n_(n) {
    memset(&fcb_, 0, sizeof fcb_);
    memset(&fld_, 0, sizeof fld_);
    memset(&kcb_, 0, sizeof kcb_);
    fld_.type = TYPE_LONG;
    fld_.size = 4;
    fld_.elements = 1;
    fld_.name = const_cast<char*>("V");
    fcb_.record = record_;
    fcb_.record_len = 4;
    fcb_.fields = &fld_;
    fcb_.nfields = 1;
    comp_.field = &fld_;
    comp_.descending = 0;
    kcb_.file = &fcb_;
    kcb_.components = &comp_;
    kcb_.ncomponents = 1;
    NewMemIndex(&kcb_, &index_);
    kv_ = index_->NewKeyValue(&kcb_);
    cursor_ = index_->NewKeyValue(&kcb_);
    // Row i + 1 has the value values_[i]: distinct, in random order.
    values_.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) values_[static_cast<size_t>(i)] = i * 2;
    std::shuffle(values_.begin(), values_.end(), rng_);
  }
  ~KeyBench() {
    kv_->Release();
    cursor_->Release();
    index_->Release();
  }

  // Empties the key and adds all n rows in random key order.
  void Fill() {
    index_->Free();
    index_->FirstLast(kv_, true);  // in key order from the first add on
    for (int32_t i = 0; i < n_; i++) Add(i + 1, values_[static_cast<size_t>(i)]);
  }
  void Add(int32_t row, int32_t value) {
    Build(row, value);
    index_->Add(kv_);
  }
  void Build(int32_t row, int32_t value) {
    memcpy(record_, &value, 4);
    kv_->BuildFromRecord(&kcb_, row);
  }
  int32_t RandomRow() { return static_cast<int32_t>(rng_() % static_cast<uint32_t>(n_)) + 1; }

  int32_t n_;
  std::mt19937 rng_{42};
  std::vector<int32_t> values_;
  uint8_t record_[4];
  Drv_FCB fcb_;
  Drv_FLD fld_;
  Drv_KCOMP comp_;
  Drv_KCB kcb_;
  IMemIndex* index_ = nullptr;
  IMemKeyValue* kv_ = nullptr;
  IMemKeyValue* cursor_ = nullptr;
};

// A filled key per size, kept across benchmarks (every benchmark leaves it
// with the same n entries).
KeyBench& Filled(int32_t n) {
  static std::map<int32_t, std::unique_ptr<KeyBench>> cache;
  auto& b = cache[n];
  if (!b) {
    b = std::make_unique<KeyBench>(n);
    b->Fill();
  }
  return *b;
}

void PerOp(benchmark::State& state, int64_t ops) {
  // Seconds per operation, printed with an SI prefix ("287n" is 287 ns).
  state.counters["per_op"] = benchmark::Counter(
      static_cast<double>(ops), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_KeyAdd(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  KeyBench b(n);
  for (auto _ : state) b.Fill();
  PerOp(state, state.iterations() * n);
}

void BM_KeyFind(benchmark::State& state) {
  KeyBench& b = Filled(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    int32_t row = b.RandomRow();
    b.Build(0, b.values_[static_cast<size_t>(row - 1)]);
    benchmark::DoNotOptimize(b.index_->Find(b.kv_));
  }
  PerOp(state, state.iterations());
}

void BM_KeyFindByRowId(benchmark::State& state) {
  KeyBench& b = Filled(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(b.index_->FindByRowId(b.kv_, b.RandomRow()));
  PerOp(state, state.iterations());
}

// A put that gives a row a new key value (moving its entry), as PUT does:
// find the entry by row id, write the new components over it.
void BM_KeyPutCurrent(benchmark::State& state) {
  KeyBench& b = Filled(static_cast<int32_t>(state.range(0)));
  const int32_t n = b.n_;
  for (auto _ : state) {
    int32_t row = b.RandomRow();
    b.index_->FindByRowId(b.cursor_, row);
    // An odd value never collides with the even ones of other rows.
    int32_t& v = b.values_[static_cast<size_t>(row - 1)];
    v = static_cast<int32_t>(b.rng_() % static_cast<uint32_t>(2 * n)) | 1;
    b.cursor_->CopyInto(b.kv_);
    b.Build(row, v);
    benchmark::DoNotOptimize(b.index_->PutCurrent(b.kv_));
  }
  PerOp(state, state.iterations());
}

// Deletes batches of entries (found by row id, as DELETE does) and puts
// them back with the clock stopped.
void BM_KeyDelete(benchmark::State& state) {
  KeyBench& b = Filled(static_cast<int32_t>(state.range(0)));
  const int32_t batch = 1000;
  std::vector<int32_t> rows;
  int64_t ops = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rows.clear();
    for (int32_t i = 0; i < batch; i++) rows.push_back(b.RandomRow());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    state.ResumeTiming();
    for (int32_t row : rows) {
      b.index_->FindByRowId(b.kv_, row);
      b.index_->DeleteCurrent();
    }
    ops += static_cast<int64_t>(rows.size());
    state.PauseTiming();
    for (int32_t row : rows) b.Add(row, b.values_[static_cast<size_t>(row - 1)]);
    state.ResumeTiming();
  }
  PerOp(state, ops);
}

// Reading the key in order: each step follows the entry last read.
void BM_KeyScan(benchmark::State& state) {
  KeyBench& b = Filled(static_cast<int32_t>(state.range(0)));
  int32_t rc = b.index_->FirstLast(b.kv_, true);
  for (auto _ : state) {
    if (rc != 0) rc = b.index_->FirstLast(b.kv_, true);
    b.kv_->CopyInto(b.cursor_);
    rc = b.index_->Step(b.kv_, b.index_->Pointer(), b.cursor_, true);
  }
  PerOp(state, state.iterations());
}

#define KEY_SIZES ->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_KeyAdd) KEY_SIZES->Iterations(3);
BENCHMARK(BM_KeyFind) KEY_SIZES;
BENCHMARK(BM_KeyFindByRowId) KEY_SIZES;
BENCHMARK(BM_KeyPutCurrent) KEY_SIZES;
BENCHMARK(BM_KeyDelete) KEY_SIZES;
BENCHMARK(BM_KeyScan) KEY_SIZES;

}  // namespace

// The queue benchmarks of this program bring the usual main; this one
// serves only when the key benchmarks are built alone.
__attribute__((weak)) int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
