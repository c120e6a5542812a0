// Table workloads through the full entry path (runtime file statement ->
// MEMORY -> frame -> handler), side by side with the same work in SQLite in
// memory, in one program and one run.
//
// Table: {LONG ID unique key, STRING(20) NAME with a duplicate-allowing key
// on (+NAME, -DATE), LONG DATE, REAL AMOUNT}. For n = 10,000, 100,000 and
// 1,000,000 rows, in this order: ADD in random ID order, GET by the unique
// key, SET by the name key and NEXT through all rows, PUT that changes the
// name, BUILD of the name key over the rows (with the first read in its
// order, so that ordering work left for later is counted), DELETE of every
// row.
//
// SQLite: ":memory:", prepared statements, one transaction per bulk
// workload, INTEGER PRIMARY KEY on id and an index on (name, date DESC).
//
// Output: Google Benchmark's table (time per row), then one line per
// workload and n: "ratio <workload> <n> <ours/sqlite>".
//
//   build/bin/table_bench            (all sizes)
//   build/bin/table_bench --sizes=10000,100000
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/program/program.h"

namespace {

const char* const kWorkloads[] = {"add", "get", "scan", "put", "build", "delete"};

// The rows of one size: IDs in random order, names and dates.
struct Data {
  int n = 0;
  std::vector<int32_t> add_order;  // IDs in the order they are added
  std::vector<int32_t> get_order;  // IDs in the order they are looked up
  std::vector<std::string> names;  // by ID - 1: 20 characters
  std::vector<std::string> new_names;
  std::vector<int32_t> dates;

  explicit Data(int count) : n(count) {
    std::mt19937 rng(12345 + count);
    for (int i = 1; i <= n; ++i) add_order.push_back(i);
    std::shuffle(add_order.begin(), add_order.end(), rng);
    get_order = add_order;
    std::shuffle(get_order.begin(), get_order.end(), rng);
    names.resize(n);
    new_names.resize(n);
    dates.resize(n);
    char buf[32];
    for (int i = 0; i < n; ++i) {
      // Some names repeat, so the name key holds equal values.
      snprintf(buf, sizeof buf, "NAME%08u%08u", static_cast<unsigned>(rng() % (n / 2 + 1)), 0u);
      names[i] = std::string(buf, 20);
      snprintf(buf, sizeof buf, "NEWN%08u%08u", static_cast<unsigned>(rng() % (n / 2 + 1)), 1u);
      new_names[i] = std::string(buf, 20);
      dates[i] = static_cast<int32_t>(rng() % 20000);
    }
  }
};

// ---- The MEMORY driver ----------------------------------------------------

struct Ours {
  std::unique_ptr<orv::File> file;
  FileKey* by_id = nullptr;
  FileKey* by_name = nullptr;
  uint8_t* id = nullptr;
  uint8_t* name = nullptr;
  uint8_t* date = nullptr;
  uint8_t* amount = nullptr;

  explicit Ours(int n) {
    orv::FileDecl d("BENCH");
    d.Name("TABLEBENCH" + std::to_string(n))
        .Create()
        .Long("ID")
        .String("NAME", 20)
        .Long("DATE")
        .Real("AMOUNT")
        .Key("BYID", {"+ID"})
        .Key("BYNAME", {"+NAME", "-DATE"}, orv::kKeyDup);
    orv::Result r = orv::File::Declare(d, &file);
    if (!r.ok()) Fail("declare", r);
    by_id = file->KeyAt("BYID");
    by_name = file->KeyAt("BYNAME");
    id = file->FieldAddress("ID");
    name = file->FieldAddress("NAME");
    date = file->FieldAddress("DATE");
    amount = file->FieldAddress("AMOUNT");
    if ((r = file->Create()).code != 0) Fail("create", r);
    if ((r = file->Open(orv::kOpenReadWrite | orv::kDenyNone)).code != 0) Fail("open", r);
  }
  static void Fail(const char* what, const orv::Result& r) {
    fprintf(stderr, "table_bench: %s failed: %d %s\n", what, r.code, r.message.c_str());
    exit(1);
  }
  // The record buffer is filled in place, as a compiled program does.
  void SetId(int32_t v) { memcpy(id, &v, 4); }
  void Fill(const Data& data, int32_t v) {
    SetId(v);
    memcpy(name, data.names[v - 1].data(), 20);
    memcpy(date, &data.dates[v - 1], 4);
    double a = v * 0.25;
    memcpy(amount, &a, 8);
  }
};

// ---- SQLite ---------------------------------------------------------------

struct Lite {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* scan = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* remove = nullptr;

  Lite() {
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) Fail("open");
    Exec(
        "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, date INTEGER, amount REAL);"
        "CREATE INDEX t_name ON t(name, date DESC);");
    Prepare("INSERT INTO t(id, name, date, amount) VALUES(?, ?, ?, ?)", &insert);
    Prepare("SELECT id, name, date, amount FROM t WHERE id = ?", &select);
    Prepare("SELECT id, name, date, amount FROM t ORDER BY name, date DESC", &scan);
    Prepare("UPDATE t SET name = ? WHERE id = ?", &update);
    Prepare("DELETE FROM t WHERE id = ?", &remove);
  }
  ~Lite() {
    for (sqlite3_stmt* s : {insert, select, scan, update, remove}) sqlite3_finalize(s);
    sqlite3_close(db);
  }
  void Fail(const char* what) {
    fprintf(stderr, "table_bench: sqlite %s: %s\n", what, sqlite3_errmsg(db));
    exit(1);
  }
  void Exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  void Prepare(const char* sql, sqlite3_stmt** s) {
    if (sqlite3_prepare_v2(db, sql, -1, s, nullptr) != SQLITE_OK) Fail(sql);
  }
  void Done(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) Fail("step");
    sqlite3_reset(s);
  }
};

// One engine's table per size, kept from workload to workload.
std::map<int, std::unique_ptr<Data>> g_data;
std::map<int, std::unique_ptr<Ours>> g_ours;
std::map<int, std::unique_ptr<Lite>> g_lite;

const Data& DataFor(int n) {
  auto& d = g_data[n];
  if (!d) d = std::make_unique<Data>(n);
  return *d;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Each workload returns its run time in seconds.
double OursWorkload(const std::string& w, int n) {
  const Data& data = DataFor(n);
  if (w == "add") g_ours[n] = std::make_unique<Ours>(n);
  Ours& t = *g_ours[n];
  orv::File* f = t.file.get();
  int32_t failures = 0;
  auto start = Clock::now();
  if (w == "add") {
    for (int32_t v : data.add_order) {
      t.Fill(data, v);
      failures += f->Add().code != 0;
    }
  } else if (w == "get") {
    for (int32_t v : data.get_order) {
      t.SetId(v);
      failures += f->GetByKey(t.by_id).code != 0;
    }
  } else if (w == "scan") {
    f->Set(t.by_name);
    int rows = 0;
    while (f->Next().code == 0) ++rows;
    failures += rows != n;
  } else if (w == "put") {
    for (int32_t v : data.get_order) {
      t.SetId(v);
      failures += f->GetByKey(t.by_id).code != 0;
      memcpy(t.name, data.new_names[v - 1].data(), 20);
      failures += f->Put().code != 0;
    }
  } else if (w == "build") {
    failures += f->BuildKey(t.by_name).code != 0;
    // The first read in the key's order: whatever ordering work the BUILD
    // left for later is counted here.
    failures += f->Set(t.by_name).code != 0;
    failures += f->Next().code != 0;
  } else if (w == "delete") {
    for (int32_t v : data.get_order) {
      t.SetId(v);
      failures += f->GetByKey(t.by_id).code != 0;
      failures += f->Delete().code != 0;
    }
  }
  double s = Seconds(start);
  if (failures != 0) {
    fprintf(stderr, "table_bench: %s %d: %d statements failed\n", w.c_str(), n, failures);
    exit(1);
  }
  if (w == "delete") g_ours.erase(n);
  return s;
}

double LiteWorkload(const std::string& w, int n) {
  const Data& data = DataFor(n);
  if (w == "add") g_lite[n] = std::make_unique<Lite>();
  Lite& l = *g_lite[n];
  auto start = Clock::now();
  if (w == "add") {
    l.Exec("BEGIN");
    for (int32_t v : data.add_order) {
      sqlite3_bind_int(l.insert, 1, v);
      sqlite3_bind_text(l.insert, 2, data.names[v - 1].data(), 20, SQLITE_STATIC);
      sqlite3_bind_int(l.insert, 3, data.dates[v - 1]);
      sqlite3_bind_double(l.insert, 4, v * 0.25);
      l.Done(l.insert);
    }
    l.Exec("COMMIT");
  } else if (w == "get") {
    l.Exec("BEGIN");
    int64_t sum = 0;
    for (int32_t v : data.get_order) {
      sqlite3_bind_int(l.select, 1, v);
      if (sqlite3_step(l.select) != SQLITE_ROW) l.Fail("get");
      sum += sqlite3_column_int(l.select, 2) + sqlite3_column_bytes(l.select, 1);
      sqlite3_column_double(l.select, 3);
      sqlite3_reset(l.select);
    }
    l.Exec("COMMIT");
    benchmark::DoNotOptimize(sum);
  } else if (w == "scan") {
    l.Exec("BEGIN");
    int rows = 0;
    int64_t sum = 0;
    while (sqlite3_step(l.scan) == SQLITE_ROW) {
      sum += sqlite3_column_int(l.scan, 0) + sqlite3_column_bytes(l.scan, 1) +
             sqlite3_column_int(l.scan, 2);
      sqlite3_column_double(l.scan, 3);
      ++rows;
    }
    sqlite3_reset(l.scan);
    l.Exec("COMMIT");
    if (rows != n) l.Fail("scan");
    benchmark::DoNotOptimize(sum);
  } else if (w == "put") {
    l.Exec("BEGIN");
    for (int32_t v : data.get_order) {
      sqlite3_bind_text(l.update, 1, data.new_names[v - 1].data(), 20, SQLITE_STATIC);
      sqlite3_bind_int(l.update, 2, v);
      l.Done(l.update);
    }
    l.Exec("COMMIT");
  } else if (w == "build") {
    l.Exec("DROP INDEX t_name");
    start = Clock::now();
    l.Exec("BEGIN");
    l.Exec("CREATE INDEX t_name ON t(name, date DESC)");
    l.Exec("COMMIT");
    if (sqlite3_step(l.scan) != SQLITE_ROW) l.Fail("first row");
    sqlite3_reset(l.scan);
  } else if (w == "delete") {
    l.Exec("BEGIN");
    for (int32_t v : data.get_order) {
      sqlite3_bind_int(l.remove, 1, v);
      l.Done(l.remove);
    }
    l.Exec("COMMIT");
  }
  double s = Seconds(start);
  if (w == "delete") g_lite.erase(n);
  return s;
}

// Seconds per row of every finished run, by "engine/workload/n".
std::map<std::string, double> g_per_row;

void Run(benchmark::State& state, bool ours, const std::string& w, int n) {
  const std::string key = std::string(ours ? "ours" : "sqlite") + "/" + w + "/" + std::to_string(n);
  for (auto _ : state) {
    double s = ours ? OursWorkload(w, n) : LiteWorkload(w, n);
    state.SetIterationTime(s);
    g_per_row[key] = s / n;
  }
  state.counters["ns_per_row"] = g_per_row[key] * 1e9;
}

std::vector<int> ParseSizes(int* argc, char** argv) {
  std::vector<int> sizes = {10000, 100000, 1000000};
  for (int i = 1; i < *argc; ++i) {
    if (strncmp(argv[i], "--sizes=", 8) != 0) continue;
    sizes.clear();
    for (char* p = argv[i] + 8; *p;) {
      sizes.push_back(static_cast<int>(strtol(p, &p, 10)));
      if (*p == ',') ++p;
    }
    for (int j = i; j + 1 < *argc; ++j) argv[j] = argv[j + 1];
    --*argc;
    break;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = ParseSizes(&argc, argv);
  for (int n : sizes) {
    for (const char* w : kWorkloads) {
      for (bool ours : {true, false}) {
        std::string name =
            std::string(ours ? "BM_Ours_" : "BM_Sqlite_") + w + "/" + std::to_string(n);
        benchmark::RegisterBenchmark(name.c_str(),
                                     [ours, w, n](benchmark::State& st) { Run(st, ours, w, n); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printf("\nworkload        n   ours ns/row  sqlite ns/row  ours/sqlite\n");
  std::vector<std::string> lines;
  for (int n : sizes) {
    for (const char* w : kWorkloads) {
      std::string key = std::string(w) + "/" + std::to_string(n);
      auto o = g_per_row.find("ours/" + key);
      auto s = g_per_row.find("sqlite/" + key);
      if (o == g_per_row.end() || s == g_per_row.end() || s->second <= 0) continue;
      double ratio = o->second / s->second;
      printf("%-8s %8d %13.1f %14.1f %12.2f\n", w, n, o->second * 1e9, s->second * 1e9, ratio);
      char line[96];
      snprintf(line, sizeof line, "ratio %s %d %.2f", w, n, ratio);
      lines.push_back(line);
    }
  }
  for (const std::string& l : lines) printf("%s\n", l.c_str());
  return 0;
}
