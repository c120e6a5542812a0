// Cost of one entry call through the runtime's statement path: the runtime
// packs the arguments, calls MEMORY, the frame runs the handler and the
// runtime collects the result the program sees.
//
//   BM_EntryNothing   operation 92 (succeeds, does nothing): the frame alone
//   BM_EntryPointer   POINTER (27) on an open file with a current row
//   BM_SqliteSelect1  SQLite's sqlite3_step and sqlite3_reset of a prepared
//                     "SELECT 1" (when the build found SQLite): the same
//                     round trip of a trivial statement in a SQL engine,
//                     measured in the same run
//   BM_EntryAllocs    1000 calls of each, with the operator new calls they
//                     made as counters ("news_92", "news_27"); 0 means the
//                     common path stays off the heap ("news_control", one
//                     long string made, shows the count works)
//
//   build/bin/entry_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "runtime/program/program.h"

#if defined(HAVE_SQLITE3)
#include <sqlite3.h>
#endif

namespace {

// Every operator new of the process counts here.
std::atomic<long> g_news{0};

void* CountedNew(std::size_t n) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

// One open file {LONG ID key, STRING(20) NAME} with a few rows and a
// current row, made once for the whole run.
orv::File* OpenFile() {
  static std::unique_ptr<orv::File> file = [] {
    orv::FileDecl d("Bench");
    d.Name("entry_bench").Create().Long("Id").String("Name", 20).Key("KeyId", {"+Id"});
    std::unique_ptr<orv::File> f;
    orv::Result r = orv::File::Declare(d, &f);
    if (!r.ok() || !f->Create().ok() || !f->Open(orv::kOpenReadWrite | orv::kDenyNone).ok()) {
      std::fprintf(stderr, "entry_bench: cannot open the file: %s\n", r.message.c_str());
      std::exit(1);
    }
    for (int i = 1; i <= 10; ++i) {
      f->SetField("Id", i);
      f->SetField("Name", "name");
      f->Add();
    }
    f->Set();
    f->Next();
    return f;
  }();
  return file.get();
}

void BM_EntryNothing(benchmark::State& state) {
  orv::File* f = OpenFile();
  for (auto _ : state) {
    orv::Result r = f->Op(92);
    benchmark::DoNotOptimize(r.code);
  }
}
BENCHMARK(BM_EntryNothing);

void BM_EntryPointer(benchmark::State& state) {
  orv::File* f = OpenFile();
  if (f->Pointer().value <= 0) state.SkipWithError("no current row");
  for (auto _ : state) {
    orv::Result r = f->Pointer();
    benchmark::DoNotOptimize(r.value);
  }
}
BENCHMARK(BM_EntryPointer);

#if defined(HAVE_SQLITE3)
void BM_SqliteSelect1(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT 1", -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError("sqlite: cannot prepare SELECT 1");
    sqlite3_close(db);
    return;
  }
  // The answer is checked once; the loop checks only that a row came.
  int64_t bad = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == 1 ? 0 : 1;
  sqlite3_reset(stmt);
  for (auto _ : state) {
    if (sqlite3_step(stmt) != SQLITE_ROW) ++bad;
    sqlite3_reset(stmt);
  }
  if (bad != 0) state.SkipWithError("sqlite: SELECT 1 did not answer 1");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteSelect1);
#endif

void BM_EntryAllocs(benchmark::State& state) {
  orv::File* f = OpenFile();
  // Warm up: the thread's string arena, the runtime's per-thread state.
  f->Op(92);
  f->Pointer();
  long news92 = 0, news27 = 0;
  int failures = 0;
  for (auto _ : state) {
    long before = g_news.load(std::memory_order_relaxed);
    for (int i = 0; i < 1000; ++i) failures += f->Op(92).ok() ? 0 : 1;
    long mid = g_news.load(std::memory_order_relaxed);
    for (int i = 0; i < 1000; ++i) failures += f->Pointer().ok() ? 0 : 1;
    long after = g_news.load(std::memory_order_relaxed);
    news92 = mid - before;
    news27 = after - mid;
  }
  if (failures != 0) state.SkipWithError("a call failed");
  // Shows the count works: one long string is one operator new.
  long control = g_news.load(std::memory_order_relaxed);
  {
    std::string s(100, 'x');
    benchmark::DoNotOptimize(s.data());
  }
  state.counters["news_control"] = static_cast<double>(g_news.load() - control);
  state.counters["news_92"] = static_cast<double>(news92);
  state.counters["news_27"] = static_cast<double>(news27);
}
BENCHMARK(BM_EntryAllocs)->Iterations(10);

}  // namespace

void* operator new(std::size_t n) {
  return CountedNew(n);
}
void* operator new[](std::size_t n) {
  return CountedNew(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  g_news.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  g_news.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

BENCHMARK_MAIN();
