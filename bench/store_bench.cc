// Quick side-by-side of the store's workloads against SQLite :memory:, run
// interleaved and repeated; prints the median time per row and the ratio.
// Workloads: ADD in random ID order, GET by ID, NEXT through the ID key,
// the name key and the file, PUT that moves NAME, BUILD of NAME with the
// first read, DELETE; then the heap per row of each engine after its adds
// (both keys built).
//   ORV_DRIVER_PATH=build/lib taskset -c 3 build/bin/store_bench <rows> <repeats> [get,scanid,...]
#include <malloc.h>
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

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
// mallinfo2 reports mmapped blocks in hblkhd, apart from uordblks, so without the second term
// large allocations would be missing from the figure.
size_t Heap() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// All random input is drawn up front from a seed that depends only on the row count, so both
// engines and every repetition work on identical rows. IDs run from 1 to n, and the row with ID v
// keeps its values at index v - 1.
struct Data {
  int n;
  std::vector<int32_t> add_order, get_order, dates;
  std::vector<std::string> names, new_names;
  explicit Data(int count) : n(count) {
    std::mt19937 rng(12345 + count);
    for (int i = 1; i <= n; ++i) add_order.push_back(i);
    std::shuffle(add_order.begin(), add_order.end(), rng);
    // Shuffled a second time so that reads, puts and deletes do not follow the order the rows were
    // added in.
    get_order = add_order;
    std::shuffle(get_order.begin(), get_order.end(), rng);
    names.resize(n); new_names.resize(n); dates.resize(n);
    char buf[32];
    for (int i = 0; i < n; ++i) {
      // Four letters and two 8-digit groups make exactly the 20 bytes of NAME: 42 gives
      // NAME0000004200000000. With n rows drawing from n / 2 + 1 numbers, duplicate names are
      // common.
      snprintf(buf, sizeof buf, "NAME%08u%08u", static_cast<unsigned>(rng() % (n / 2 + 1)), 0u);
      names[i] = std::string(buf, 20);
      // NEWN sorts after NAME, so a put moves its entry out of the range of the old names.
      snprintf(buf, sizeof buf, "NEWN%08u%08u", static_cast<unsigned>(rng() % (n / 2 + 1)), 1u);
      new_names[i] = std::string(buf, 20);
      dates[i] = static_cast<int32_t>(rng() % 20000);
    }
  }
};

// The order matters: add fills the tables, the scans expect all n rows, and delete empties the
// tables last.
const char* kW[] = {"add", "get", "scanid", "scanname", "scanfile", "put", "build", "delete"};

// One table with its keys and the addresses of its record fields. RunOurs writes a field through
// its address and then calls the statement that uses it.
struct Ours {
  std::unique_ptr<orv::File> file;
  FileKey *by_id, *by_name;
  uint8_t *id, *name, *date, *amount;
  explicit Ours(int n, int rep) {
    orv::FileDecl d("BENCH");
    d.Name("SB" + std::to_string(n) + "_" + std::to_string(rep)).Create().Long("ID").String("NAME", 20)
        .Long("DATE").Real("AMOUNT").Key("BYID", {"+ID"}).Key("BYNAME", {"+NAME", "-DATE"}, orv::kKeyDup);
    if (!orv::File::Declare(d, &file).ok()) abort();
    by_id = file->KeyAt("BYID"); by_name = file->KeyAt("BYNAME");
    id = file->FieldAddress("ID"); name = file->FieldAddress("NAME");
    date = file->FieldAddress("DATE"); amount = file->FieldAddress("AMOUNT");
    if (file->Create().code || file->Open(orv::kOpenReadWrite | orv::kDenyNone).code) abort();
  }
};

// Runs one workload and returns its seconds. Failed statements are only counted while the clock
// runs; a nonzero count ends the program afterwards.
double RunOurs(Ours& t, const Data& d, const std::string& w) {
  orv::File* f = t.file.get();
  int fail = 0;
  auto s = Clock::now();
  if (w == "add") {
    for (int32_t v : d.add_order) {
      memcpy(t.id, &v, 4); memcpy(t.name, d.names[v - 1].data(), 20);
      memcpy(t.date, &d.dates[v - 1], 4); double a = v * 0.25; memcpy(t.amount, &a, 8);
      fail += f->Add().code != 0;
    }
  } else if (w == "get") {
    int64_t sum = 0;
    for (int32_t v : d.get_order) {
      memcpy(t.id, &v, 4);
      fail += f->GetByKey(t.by_id).code != 0;
      int32_t x; memcpy(&x, t.date, 4); sum += x;
    }
    // Using the sum keeps the compiler from dropping the field reads.
    if (sum == 42) puts("");
  } else if (w == "scanid" || w == "scanname" || w == "scanfile") {
    if (w == "scanid") f->Set(t.by_id); else if (w == "scanname") f->Set(t.by_name); else f->Set();
    int rows = 0; int32_t last = 0;
    while (f->Next().code == 0) {
      ++rows;
      int32_t x; memcpy(&x, t.id, 4);
      // IDs start at 1 and are unique, so each must exceed the one before; last = 0 lets the first
      // row pass.
      if (w == "scanid" && x <= last) ++fail;
      last = x;
    }
    // Next ends the loop on any nonzero code, so the row count tells a full scan from one cut
    // short by an error.
    fail += rows != d.n;
  } else if (w == "put") {
    for (int32_t v : d.get_order) {
      memcpy(t.id, &v, 4);
      fail += f->GetByKey(t.by_id).code != 0;
      // The get has loaded the whole row, so only NAME changes and DATE and AMOUNT are put back as
      // they were.
      memcpy(t.name, d.new_names[v - 1].data(), 20);
      fail += f->Put().code != 0;
    }
  } else if (w == "build") {
    fail += f->BuildKey(t.by_name).code != 0;
    // Reading the first row inside the timed part charges the build for any work put off until the
    // key is used.
    fail += f->Set(t.by_name).code != 0;
    fail += f->Next().code != 0;
  } else if (w == "delete") {
    for (int32_t v : d.get_order) {
      memcpy(t.id, &v, 4);
      fail += f->GetByKey(t.by_id).code != 0;
      fail += f->Delete().code != 0;
    }
  }
  double r = Since(s);
  if (fail) { fprintf(stderr, "ours %s: %d failures\n", w.c_str(), fail); exit(1); }
  return r;
}

struct Lite {
  sqlite3* db;
  sqlite3_stmt *ins, *sel, *scanid, *scanname, *upd, *del;
  Lite() {
    sqlite3_open(":memory:", &db);
    // The index on name and descending date mirrors the BYNAME key. The table must exist before
    // the statements below can be prepared.
    Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
         "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, date INTEGER, amount REAL);"
         "CREATE INDEX t_name ON t(name, date DESC);");
    P("INSERT INTO t VALUES(?,?,?,?)", &ins);
    P("SELECT id,name,date,amount FROM t WHERE id=?", &sel);
    P("SELECT id,name,date,amount FROM t ORDER BY id", &scanid);
    P("SELECT id,name,date,amount FROM t ORDER BY name, date DESC", &scanname);
    P("UPDATE t SET name=? WHERE id=?", &upd);
    P("DELETE FROM t WHERE id=?", &del);
  }
  // sqlite3_close refuses to close a connection that still has unfinalized statements, so they go
  // first.
  ~Lite() { for (auto* s : {ins, sel, scanid, scanname, upd, del}) sqlite3_finalize(s); sqlite3_close(db); }
  void Exec(const char* q) { if (sqlite3_exec(db, q, 0, 0, 0)) { fprintf(stderr, "%s\n", sqlite3_errmsg(db)); exit(1); } }
  void P(const char* q, sqlite3_stmt** s) { if (sqlite3_prepare_v2(db, q, -1, s, 0)) exit(1); }
  // For statements that return no rows. The reset is needed before the next values can be bound.
  void Done(sqlite3_stmt* s) { if (sqlite3_step(s) != SQLITE_DONE) exit(1); sqlite3_reset(s); }
};

// Each workload runs in one transaction, so the commit is paid once and falls inside the measured
// time. Any failure it checks for ends the program at once.
double RunLite(Lite& l, const Data& d, const std::string& w) {
  auto s = Clock::now();
  int64_t sum = 0;
  if (w == "build") {
    l.Exec("DROP INDEX t_name");
    // Restarts the clock so that dropping the old index is not timed.
    s = Clock::now();
  }
  l.Exec("BEGIN");
  if (w == "add") {
    for (int32_t v : d.add_order) {
      // SQLITE_STATIC makes SQLite use the bytes in place, which works because the Data strings
      // outlive the step.
      sqlite3_bind_int(l.ins, 1, v); sqlite3_bind_text(l.ins, 2, d.names[v - 1].data(), 20, SQLITE_STATIC);
      sqlite3_bind_int(l.ins, 3, d.dates[v - 1]); sqlite3_bind_double(l.ins, 4, v * 0.25); l.Done(l.ins);
    }
  } else if (w == "get") {
    for (int32_t v : d.get_order) {
      sqlite3_bind_int(l.sel, 1, v);
      if (sqlite3_step(l.sel) != SQLITE_ROW) exit(1);
      sum += sqlite3_column_int(l.sel, 2) + sqlite3_column_bytes(l.sel, 1);
      sqlite3_column_double(l.sel, 3);
      sqlite3_reset(l.sel);
    }
  } else if (w == "scanid" || w == "scanname" || w == "scanfile") {
    // An INTEGER PRIMARY KEY table is stored in ID order, so the file scan and the ID scan are the
    // same statement here.
    sqlite3_stmt* st = w == "scanname" ? l.scanname : l.scanid;
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += sqlite3_column_int(st, 0) + sqlite3_column_bytes(st, 1) + sqlite3_column_int(st, 2);
      sqlite3_column_double(st, 3); ++rows;
    }
    sqlite3_reset(st);
    if (rows != d.n) exit(1);
  } else if (w == "put") {
    for (int32_t v : d.get_order) {
      sqlite3_bind_text(l.upd, 1, d.new_names[v - 1].data(), 20, SQLITE_STATIC);
      sqlite3_bind_int(l.upd, 2, v); l.Done(l.upd);
    }
  } else if (w == "build") {
    l.Exec("CREATE INDEX t_name ON t(name, date DESC)");
    // The statement was prepared before the index was dropped and made again; sqlite3_step
    // recompiles it by itself after a schema change.
    if (sqlite3_step(l.scanname) != SQLITE_ROW) exit(1);
    sqlite3_reset(l.scanname);
  } else if (w == "delete") {
    for (int32_t v : d.get_order) { sqlite3_bind_int(l.del, 1, v); l.Done(l.del); }
  }
  l.Exec("COMMIT");
  if (sum == 42) puts("");
  return Since(s);
}

// Takes a copy, so the caller's order stays. An even count gives the upper middle value: 1, 2, 3,
// 4 gives 3. The list must not be empty.
double Median(std::vector<double> v) { std::sort(v.begin(), v.end()); return v[v.size() / 2]; }

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? atoi(argv[1]) : 1000000;
  int reps = argc > 2 ? atoi(argv[2]) : 3;
  Data d(n);
  std::map<std::string, std::vector<double>> ours, lite, ratio;
  for (int r = 0; r < reps; ++r) {
    auto o = std::make_unique<Ours>(n, r);
    auto l = std::make_unique<Lite>();
    for (const char* w : kW) {
      // The filter is a plain substring test on the third argument; add always runs because the
      // other workloads need its rows.
      if (argc > 3 && std::string(w) != "add" && !strstr(argv[3], w)) continue;
      double a, b;
      // The engine that goes first alternates, so neither always benefits from running second.
      if (r % 2 == 0) { a = RunOurs(*o, d, w); b = RunLite(*l, d, w); }
      else { b = RunLite(*l, d, w); a = RunOurs(*o, d, w); }
      // Seconds become nanoseconds per row: 0.5 s over 1000000 rows is 500. The ratio is taken
      // within the repetition, so its median can differ from the quotient of the two medians.
      ours[w].push_back(a / n * 1e9); lite[w].push_back(b / n * 1e9); ratio[w].push_back(a / b);
    }
  }
  // Heap per row: each engine alone, after its adds.
  if (argc <= 3) {
    size_t h0 = Heap();
    auto o = std::make_unique<Ours>(n, 99);
    RunOurs(*o, d, "add");
    // Reading by name makes sure the name key is in order before the heap is measured; SQLite
    // keeps its index up to date during the inserts.
    RunOurs(*o, d, "scanname");
    size_t h1 = Heap();
    o.reset();
    // A new baseline after our table is freed, so that whatever the heap still holds is not
    // charged to SQLite.
    size_t h2 = Heap();
    auto l = std::make_unique<Lite>();
    RunLite(*l, d, "add");
    size_t h3 = Heap();
    printf("heap per row: ours %.1f B, sqlite %.1f B\n", double(h1 - h0) / n, double(h3 - h2) / n);
  }
  printf("%-9s %10s %10s %8s   (n=%d, median of %d)\n", "workload", "ours ns", "sqlite ns", "ratio", n, reps);
  for (const char* w : kW)
    if (!ours[w].empty()) printf("%-9s %10.1f %10.1f %8.2f\n", w, Median(ours[w]), Median(lite[w]), Median(ratio[w]));
}
