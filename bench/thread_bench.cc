// GET by ID from several threads at once, through the program API.
//
//   BM_SharedGet    every thread has a THREAD file of its own on one content
//                   that all of them share (the process-wide registry): the
//                   content lock is the one thing they must take in turn
//   BM_ThreadedGet  THREAD files with "THREADEDCONTENT": each thread has a
//                   content of its own, so nothing needs to be shared
//
// Each runs with 1 and 8 threads; the rate to compare is items_per_second
// (all threads together, real time). Every GET checks the row it read.
//
//   build/bin/thread_bench [--rows=100000]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/program/program.h"

namespace {

int g_rows = 100000;

struct Table {
  std::unique_ptr<orv::File> file;
  FileKey* by_id = nullptr;
  uint8_t* id = nullptr;
  uint8_t* amount = nullptr;

  static void Fail(const char* what, const orv::Result& r) {
    std::fprintf(stderr, "thread_bench: %s failed: %d %s\n", what, r.code, r.message.c_str());
    std::exit(1);
  }

  // A THREAD file on the content "name"; threaded selects a content of the
  // calling thread's own.
  Table(const std::string& name, bool threaded) {
    orv::FileDecl d("TB");
    d.Name(name)
        .Driver("MEMORY", threaded ? "THREADEDCONTENT" : "")
        .Create()
        .Thread()
        .Long("ID")
        .String("NAME", 20)
        .Real("AMOUNT")
        .Key("BYID", {"+ID"});
    orv::Result r = orv::File::Declare(d, &file);
    if (!r.ok()) Fail("declare", r);
    by_id = file->KeyAt("BYID");
    id = file->FieldAddress("ID");
    amount = file->FieldAddress("AMOUNT");
  }

  void Open() {
    orv::Result r = file->Open(orv::kOpenReadWrite | orv::kDenyNone);
    if (!r.ok()) Fail("open", r);
  }

  void CreateAndFill() {
    orv::Result r = file->Create();
    if (!r.ok()) Fail("create", r);
    Open();
    for (int32_t v = 1; v <= g_rows; ++v) {
      std::memcpy(id, &v, 4);
      const double a = v * 0.5;
      std::memcpy(amount, &a, 8);
      if (!(r = file->Add()).ok()) Fail("add", r);
    }
  }

  // GET of row v by the ID key; false when the row read is not row v.
  bool Get(int32_t v) {
    std::memcpy(id, &v, 4);
    if (!file->Get(by_id).ok()) return false;
    double a;
    std::memcpy(&a, amount, 8);
    return a == v * 0.5;
  }
};

// A cheap per-thread sequence of ids over [1, g_rows].
struct Ids {
  uint64_t x;
  explicit Ids(uint64_t seed) : x(seed * 0x9E3779B97F4A7C15ull + 1) {}
  int32_t Next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return static_cast<int32_t>(x % static_cast<uint64_t>(g_rows)) + 1;
  }
};

void RunGets(benchmark::State& state, Table& t) {
  Ids ids(static_cast<uint64_t>(state.thread_index()) + 1);
  int64_t bad = 0;
  for (auto _ : state) {
    if (!t.Get(ids.Next())) ++bad;
  }
  if (bad != 0) state.SkipWithError("a GET read the wrong row");
  state.SetItemsProcessed(state.iterations());
}

void BM_SharedGet(benchmark::State& state) {
  // The content is made once, by a file that stays open for the whole
  // program, so that it outlives every benchmark thread.
  static Table* const maker = [] {
    auto* t = new Table("THREADBENCH_SHARED", false);
    t->CreateAndFill();
    return t;
  }();
  (void)maker;
  Table t("THREADBENCH_SHARED", false);
  t.Open();
  RunGets(state, t);
}
BENCHMARK(BM_SharedGet)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

void BM_ThreadedGet(benchmark::State& state) {
  // Each benchmark thread makes and fills its own content; it ends with
  // the thread.
  Table t("THREADBENCH_OWN", true);
  t.CreateAndFill();
  RunGets(state, t);
}
BENCHMARK(BM_ThreadedGet)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rows=", 7) == 0) g_rows = std::atoi(argv[i] + 7);
  }
  if (g_rows < 1) g_rows = 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
