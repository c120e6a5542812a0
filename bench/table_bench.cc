// Table workloads through the runtime's program API (runtime file statement
// -> MEMORY -> frame -> handler) side by side with the same work in SQLite
// in memory, in one process.
//
// Record {LONG ID, STRING(20) NAME, LONG DATE, REAL AMOUNT}; keys: ID
// unique, NAME with duplicates, case-insensitive. SQLite: see
// table_bench_sqlite.cc.
//
// Method:
//   - each repetition starts from empty tables and runs the workloads in a
//     fixed sequence (ADD, scans, reads, PUT, BUILD, DELETE), each workload
//     on both engines one after the other, the engine that goes first
//     alternating from one repetition to the next;
//   - every row read is checked against the rows the data says the table
//     holds (ID, name, date, amount; the place in NAME order for ordered
//     reads; every row once for full scans), so both engines read the same;
//     a failed statement or a wrong row ends the program with status 1.
//     Between rows of equal NAME the order is each engine's own, so ordered
//     reads are checked by name, place and row, not by which of the equal
//     rows comes first;
//   - the ratio ours / SQLite is taken within each repetition; a figure's
//     median, min and max are over the repetitions;
//   - heap per row: the bytes in use in the process heap (glibc's
//     mallinfo2, mmapped blocks included) that each engine's table took
//     from its creation through the read workloads, summed over that
//     engine's own calls only, divided by the rows;
//   - threads (ours only): GET by ID from 8 threads at once, each with its
//     own file on the one shared content, and each with a THREADEDCONTENT
//     content of its own; the ratio there is the total rate of all threads
//     over the rate of one thread (higher is better).
//
// Output: a table per size, then "ratio <workload> <rows> <x>" for every
// workload and size (the median ratio), and with --json=path the figures
// for scripts/plot_bench.
//
//   build/bin/table_bench [--sizes=10000,100000,1000000] [--reps=5]
//       [--json=path] [--ops=100000] [--set-ops=1000] [--skip-ops=5]
//       [--trivial-ops=1000000] [--threads=8] [--thread-ops=20000]
//       [--cpu=1] [--thread-cpus=6-13]
#include <sched.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "bench/table_bench.h"

namespace tb {
namespace {

using Clock = std::chrono::steady_clock;

// ---- Flags ------------------------------------------------------------------

struct Flags {
  std::vector<int32_t> sizes = {10000, 100000, 1000000};
  int reps = 5;
  std::string json;
  int64_t ops = 100000;  // GET, PUT, DELETE statements per workload (at most n)
  int64_t set_ops = 1000;
  int64_t skip_ops = 5;
  int64_t trivial_ops = 1000000;
  int threads = 8;
  int64_t thread_ops = 20000;
  int cpu = -1;
  std::vector<int> thread_cpus;
  std::vector<std::string> only;  // workloads to run (ADD always runs); empty: all
};

// "6-13,15" -> 6, 7, ..., 13, 15.
std::vector<int> ParseList(const char* s) {
  std::vector<int> out;
  while (*s) {
    char* end;
    long a = std::strtol(s, &end, 10);
    long b = a;
    if (*end == '-') b = std::strtol(end + 1, &end, 10);
    for (long v = a; v <= b; ++v) out.push_back(static_cast<int>(v));
    s = *end == ',' ? end + 1 : end;
    if (end == s && *s) break;
  }
  return out;
}

[[noreturn]] void Usage(const char* arg) {
  std::fprintf(stderr,
               "table_bench: unknown argument %s\n"
               "usage: table_bench [--sizes=a,b,..] [--reps=N] [--json=path] [--ops=N]\n"
               "  [--set-ops=N] [--skip-ops=N] [--trivial-ops=N] [--threads=N (0: none)]\n"
               "  [--thread-ops=N] [--cpu=C] [--thread-cpus=list] [--only=w1,w2,..]\n",
               arg);
  std::exit(2);
}

Flags ParseFlags(int argc, char** argv) {
  Flags f;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    auto value = [a](const char* name) -> const char* {
      size_t len = std::strlen(name);
      return std::strncmp(a, name, len) == 0 && a[len] == '=' ? a + len + 1 : nullptr;
    };
    const char* v;
    if ((v = value("--sizes"))) {
      f.sizes.clear();
      for (int s : ParseList(v)) f.sizes.push_back(s);
    } else if ((v = value("--reps"))) {
      f.reps = std::atoi(v);
    } else if ((v = value("--json"))) {
      f.json = v;
    } else if ((v = value("--ops"))) {
      f.ops = std::atoll(v);
    } else if ((v = value("--set-ops"))) {
      f.set_ops = std::atoll(v);
    } else if ((v = value("--skip-ops"))) {
      f.skip_ops = std::atoll(v);
    } else if ((v = value("--trivial-ops"))) {
      f.trivial_ops = std::atoll(v);
    } else if ((v = value("--threads"))) {
      f.threads = std::atoi(v);
    } else if ((v = value("--thread-ops"))) {
      f.thread_ops = std::atoll(v);
    } else if ((v = value("--cpu"))) {
      f.cpu = std::atoi(v);
    } else if ((v = value("--thread-cpus"))) {
      f.thread_cpus = ParseList(v);
    } else if ((v = value("--only"))) {
      // For profiling one workload: "get_id,delete"; ADD always runs first.
      for (const char* s = v; *s;) {
        const char* end = std::strchr(s, ',');
        size_t len = end ? static_cast<size_t>(end - s) : std::strlen(s);
        f.only.emplace_back(s, len);
        s += len + (end ? 1 : 0);
      }
    } else {
      Usage(a);
    }
  }
  for (int32_t s : f.sizes) {
    if (s < 2 * kNextRows) {
      std::fprintf(stderr, "table_bench: sizes must be at least %d rows\n", 2 * kNextRows);
      std::exit(2);
    }
  }
  if (f.reps < 1 || f.ops < 1 || f.set_ops < 1 || f.skip_ops < 1 || f.trivial_ops < 1 ||
      f.thread_ops < 1 || f.threads < 0) {
    std::fprintf(stderr, "table_bench: counts must be positive\n");
    std::exit(2);
  }
  return f;
}

int64_t Ops(Work w, const Data& d, const Plan& p) {
  switch (w) {
    case Work::kGetId:
      return static_cast<int64_t>(p.get_ids.size());
    case Work::kGetName:
      return static_cast<int64_t>(p.get_name_ids.size());
    case Work::kSetNext:
      return static_cast<int64_t>(p.set_positions.size());
    case Work::kSkip:
      return std::accumulate(p.skip_counts.begin(), p.skip_counts.end(), int64_t{0});
    case Work::kTrivial:
      return p.trivial_ops;
    case Work::kPut:
      return static_cast<int64_t>(p.put_ids.size());
    case Work::kDelete:
      return static_cast<int64_t>(p.delete_ids.size());
    default:
      return d.n;
  }
}

// ---- Figures --------------------------------------------------------------------

int64_t HeapInUse() {
#if defined(__GLIBC__)
  struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
#else
  return 0;
#endif
}

// The process's resident memory (Linux; 0 elsewhere).
int64_t ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  int got = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return got == 2 ? static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE) : 0;
}

// The heap figure counts what malloc hands out. Memory an engine maps on
// its own would escape it; resident memory that grows well past the heap
// during the adds shows that, and the figure is then marked as too low.
void CheckHeapCoverage(const char* engine, int32_t n, int64_t heap, int64_t resident) {
  if (HeapInUse() == 0) return;  // no heap measure (a sanitizer's allocator)
  if (resident > heap + heap / 4 + (int64_t{4} << 20)) {
    std::fprintf(stderr,
                 "table_bench: %s, %d rows: the adds grew resident memory by %lld bytes but the "
                 "heap by %lld: memory outside malloc is not in the heap figure\n",
                 engine, n, static_cast<long long>(resident), static_cast<long long>(heap));
  }
}

struct Summary {
  double median = 0, min = 0, max = 0;
};

Summary Summarize(std::vector<double> v) {
  Summary s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  s.median = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
  s.min = v.front();
  s.max = v.back();
  return s;
}

// One workload at one size: a figure of each series per repetition.
struct Figure {
  std::string workload, unit, first = "ours", second = "sqlite", ratio_kind = "ours/sqlite";
  int32_t rows = 0;
  std::vector<double> a, b, ratio;
  void Add(double x, double y, bool rate_ratio = false) {
    a.push_back(x);
    b.push_back(y);
    ratio.push_back(rate_ratio ? y / x : x / y);
  }
};

const char* WorkName(Work w) {
  switch (w) {
    case Work::kAdd:
      return "add";
    case Work::kScanNameFirst:
      return "scan_name_first";
    case Work::kScanName:
      return "scan_name";
    case Work::kScanId:
      return "scan_id";
    case Work::kGetId:
      return "get_id";
    case Work::kGetName:
      return "get_name";
    case Work::kSetNext:
      return "set_next100";
    case Work::kSkip:
      return "skip";
    case Work::kTrivial:
      return "trivial";
    case Work::kPut:
      return "put_name";
    case Work::kBuild:
      return "build_name";
    case Work::kDelete:
      return "delete";
  }
  return "?";
}

const char* WorkUnit(Work w) {
  switch (w) {
    case Work::kSkip:
      return "ns/row skipped";
    case Work::kSetNext:
      return "ns/(SET+100 NEXT)";
    case Work::kAdd:
    case Work::kScanNameFirst:
    case Work::kScanName:
    case Work::kScanId:
    case Work::kBuild:
      return "ns/row";
    default:
      return "ns/statement";
  }
}

constexpr Work kSequence[] = {Work::kAdd,     Work::kScanNameFirst, Work::kScanName, Work::kScanId,
                              Work::kGetId,   Work::kGetName,       Work::kSetNext,  Work::kSkip,
                              Work::kTrivial, Work::kPut,           Work::kBuild,    Work::kDelete};

bool Selected(Work w, const Flags& flags) {
  if (w == Work::kAdd || flags.only.empty()) return true;
  return std::find(flags.only.begin(), flags.only.end(), WorkName(w)) != flags.only.end();
}

[[noreturn]] void Mismatch(const char* engine, Work w, int32_t n, int rep,
                           const std::string& what) {
  std::fprintf(stderr, "table_bench: %s, %s at %d rows (repetition %d): %s\n", engine, WorkName(w),
               n, rep + 1, what.c_str());
  std::exit(1);
}

// Runs every repetition of one size; returns its figures in output order.
std::vector<Figure> RunSize(int32_t n, const Flags& flags) {
  Data d(n);
  const Plan plan = MakePlan(d, flags.ops, flags.set_ops, flags.skip_ops, flags.trivial_ops);
  std::map<Work, Figure> by_work;
  Figure heap, shared, own;
  heap.workload = "heap";
  heap.unit = "bytes/row";
  shared.workload = "threads_shared_get";
  own.workload = "threads_own_get";
  for (Figure* f : {&shared, &own}) {
    f->unit = "ns/GET (total)";
    f->first = "ours_" + std::to_string(flags.threads) + "_threads";
    f->second = "ours_1_thread";
    f->ratio_kind = "rate of all threads / rate of one";
  }
  std::unique_ptr<ThreadBench> threads;
  if (flags.threads > 0) {
    threads = std::make_unique<ThreadBench>(d, flags.threads, flags.thread_cpus, flags.thread_ops);
  }
  const size_t room = std::max({static_cast<size_t>(n), plan.get_ids.size(),
                                plan.set_positions.size() * kNextRows, plan.skip_counts.size()});
  Reads reads[2];
  for (Reads& r : reads) r.Reset(room);
  std::unique_ptr<Engine> ours = MakeOurs(), lite = MakeSqlite();

  for (int rep = 0; rep < flags.reps; ++rep) {
    std::fprintf(stderr, "table_bench: %d rows, repetition %d of %d\n", n, rep + 1, flags.reps);
    d.ResetNames();
    Engine* order[2] = {ours.get(), lite.get()};
    if (rep % 2) std::swap(order[0], order[1]);
    const std::string table = "TABLEBENCH" + std::to_string(n) + "_" + std::to_string(rep);
    // Signed: a workload may free more than it takes (buffers an earlier
    // one left).
    int64_t heap_taken[2];
    for (int e = 0; e < 2; ++e) {
      int64_t before = HeapInUse();
      order[e]->Open(table);
      heap_taken[e] = HeapInUse() - before;
    }
    for (Work w : kSequence) {
      if (!Selected(w, flags)) continue;
      double seconds[2];
      for (int e = 0; e < 2; ++e) {
        Engine* engine = order[e];
        engine->Before(w);
        reads[e].Reset(room);
        int64_t before = HeapInUse(), resident = w == Work::kAdd ? ResidentBytes() : 0;
        auto start = Clock::now();
        int64_t failed = engine->Run(w, d, plan, &reads[e]);
        seconds[e] = std::chrono::duration<double>(Clock::now() - start).count();
        const int64_t taken = HeapInUse() - before;
        heap_taken[e] += taken;
        if (w == Work::kAdd)
          CheckHeapCoverage(engine->name(), n, taken, ResidentBytes() - resident);
        if (failed != 0) {
          Mismatch(engine->name(), w, n, rep, std::to_string(failed) + " statements failed");
        }
        std::string err = CheckReads(w, d, plan, reads[e], engine->ReadsOnPut());
        if (!err.empty()) Mismatch(engine->name(), w, n, rep, err);
      }
      const int o = order[0] == ours.get() ? 0 : 1;
      Figure& f = by_work[w];
      f.workload = WorkName(w);
      f.unit = WorkUnit(w);
      const double ops = static_cast<double>(Ops(w, d, plan));
      f.Add(seconds[o] * 1e9 / ops, seconds[1 - o] * 1e9 / ops);

      if (w == Work::kAdd) {
        for (Engine* e : order) {
          if (e->Rows() != n) Mismatch(e->name(), w, n, rep, std::to_string(e->Rows()) + " rows");
        }
      } else if (w == Work::kTrivial) {
        // The tables as the reads left them, side indexes included.
        heap.Add(static_cast<double>(heap_taken[o]) / n,
                 static_cast<double>(heap_taken[1 - o]) / n);
        if (threads) {
          double one, all;
          if (!threads->RunShared(table, &one, &all)) {
            Mismatch("ours", w, n, rep, "threads on the shared content failed or read a wrong row");
          }
          shared.Add(all, one, true);
          if (!threads->RunOwn(&one, &all)) {
            Mismatch("ours", w, n, rep, "threads on their own contents failed or read a wrong row");
          }
          own.Add(all, one, true);
        }
      } else if (w == Work::kPut) {
        for (int32_t id : plan.put_ids) {
          std::memcpy(&d.names[static_cast<size_t>(id) * kNameLen], d.NewName(id), kNameLen);
        }
        for (Engine* e : order) {
          std::string err = CheckAfterPut(d, plan, e);
          if (!err.empty()) Mismatch(e->name(), w, n, rep, err);
        }
      } else if (w == Work::kDelete) {
        for (Engine* e : order) {
          std::string err = CheckAfterDelete(d, plan, e);
          if (!err.empty()) Mismatch(e->name(), w, n, rep, err);
        }
      }
    }
    for (Engine* e : order) e->Close();
  }

  std::vector<Figure> out;
  for (Work w : kSequence) {
    if (!Selected(w, flags)) continue;
    out.push_back(by_work[w]);
    // Without a heap measure (a sanitizer's allocator) there is no figure.
    if (w == Work::kTrivial && !heap.b.empty() && heap.b[0] > 0) out.push_back(heap);
  }
  if (threads && !shared.a.empty()) {
    out.push_back(shared);
    out.push_back(own);
  }
  for (Figure& f : out) f.rows = n;
  return out;
}

void PrintTable(const std::vector<Figure>& figures) {
  std::printf("\n%-20s %8s %-19s %28s %28s %24s\n", "workload", "rows", "unit",
              "ours median [min, max]", "other median [min, max]", "ratio median [min, max]");
  for (const Figure& f : figures) {
    Summary a = Summarize(f.a), b = Summarize(f.b), r = Summarize(f.ratio);
    std::printf(
        "%-20s %8d %-19s %10.1f [%7.1f, %7.1f] %10.1f [%7.1f, %7.1f] %7.3f [%6.3f, %6.3f]  %s\n",
        f.workload.c_str(), f.rows, f.unit.c_str(), a.median, a.min, a.max, b.median, b.min, b.max,
        r.median, r.min, r.max, (f.first + " vs " + f.second).c_str());
  }
  std::fflush(stdout);
}

void WriteSummary(FILE* out, const char* key, const std::vector<double>& v) {
  Summary s = Summarize(v);
  std::fprintf(out, "\"%s\": {\"median\": %.6g, \"min\": %.6g, \"max\": %.6g}", key, s.median,
               s.min, s.max);
}

bool WriteJson(const std::string& path, const Flags& flags, const std::vector<Figure>& figures) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  std::fprintf(out, "{\n  \"reps\": %d,\n  \"threads\": %d,\n  \"results\": [\n", flags.reps,
               flags.threads);
  for (size_t i = 0; i < figures.size(); ++i) {
    const Figure& f = figures[i];
    std::fprintf(
        out,
        "    {\"workload\": \"%s\", \"rows\": %d, \"unit\": \"%s\", \"ratio_kind\": \"%s\", "
        "\"series\": {",
        f.workload.c_str(), f.rows, f.unit.c_str(), f.ratio_kind.c_str());
    WriteSummary(out, f.first.c_str(), f.a);
    std::fputs(", ", out);
    WriteSummary(out, f.second.c_str(), f.b);
    std::fputs("}, ", out);
    WriteSummary(out, "ratio", f.ratio);
    std::fprintf(out, "}%s\n", i + 1 < figures.size() ? "," : "");
  }
  std::fputs("  ]\n}\n", out);
  return std::fclose(out) == 0;
}

}  // namespace
}  // namespace tb

int main(int argc, char** argv) {
  using namespace tb;
  const Flags flags = ParseFlags(argc, argv);
  if (flags.cpu >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(flags.cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("table_bench: --cpu");
  }
  // Loads the driver and starts SQLite once, so that neither engine's
  // first table pays for (or counts in its heap) what the process does once.
  for (auto make : {MakeOurs, MakeSqlite}) {
    std::unique_ptr<Engine> engine = make();
    engine->Open("TABLEBENCHWARMUP");
    engine->Close();
  }
  auto start = Clock::now();
  std::vector<Figure> all;
  for (int32_t n : flags.sizes) {
    std::vector<Figure> figures = RunSize(n, flags);
    PrintTable(figures);
    all.insert(all.end(), figures.begin(), figures.end());
  }
  std::printf("\n");
  for (const Figure& f : all) {
    std::printf("ratio %s %d %.3f\n", f.workload.c_str(), f.rows, Summarize(f.ratio).median);
  }
  std::printf("time %.1f s\n", std::chrono::duration<double>(Clock::now() - start).count());
  if (!flags.json.empty() && !WriteJson(flags.json, flags, all)) {
    std::fprintf(stderr, "table_bench: cannot write %s\n", flags.json.c_str());
    return 1;
  }
  return 0;
}
