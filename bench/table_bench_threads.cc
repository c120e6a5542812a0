// Threads of GET by ID for table_bench: a pool of workers that live as long
// as the size they measure (a THREADEDCONTENT content belongs to its thread
// and ends with it), each with its own files, started together for each
// measurement.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/table_bench.h"
#include "runtime/program/program.h"

namespace tb {

using Clock = std::chrono::steady_clock;

// One worker's file: GET by ID, each row checked against the data's
// initial names (the thread workloads run before any PUT).
struct GetFile {
  std::unique_ptr<orv::File> file;
  FileKey* by_id = nullptr;
  uint8_t* id = nullptr;
  uint8_t* name = nullptr;

  bool Declare(const std::string& table, bool own) {
    orv::FileDecl d("BENCH");
    d.Name(table);
    if (own) d.Thread().Driver("MEMORY", "/THREADEDCONTENT").Create();
    d.Long("ID")
        .String("NAME", kNameLen)
        .Long("DATE")
        .Real("AMOUNT")
        .Key("BYID", {"+ID"})
        .Key("BYNAME", {"+NAME"}, orv::kKeyDup | orv::kKeyNoCase);
    if (!orv::File::Declare(d, &file).ok()) return false;
    by_id = file->KeyAt("BYID");
    id = file->FieldAddress("ID");
    name = file->FieldAddress("NAME");
    return true;
  }
  // Fills the worker's own content with the rows of d.
  bool Fill(const Data& d) {
    if (!file->Create().ok() || !file->Open(orv::kOpenReadWrite | orv::kDenyNone).ok())
      return false;
    uint8_t* date = file->FieldAddress("DATE");
    uint8_t* amount = file->FieldAddress("AMOUNT");
    for (int32_t row : d.add_order) {
      std::memcpy(id, &row, 4);
      std::memcpy(name, d.InitialName(row), kNameLen);
      int32_t v = d.Date(row);
      std::memcpy(date, &v, 4);
      double a = Data::Amount(row);
      std::memcpy(amount, &a, 8);
      if (!file->Add().ok()) return false;
    }
    return true;
  }
  // GETs every ID of ids; returns the GETs that failed or read a wrong row.
  int64_t Gets(const Data& d, const std::vector<int32_t>& ids) {
    int64_t bad = 0;
    for (int32_t row : ids) {
      std::memcpy(id, &row, 4);
      if (!file->GetByKey(by_id).ok()) {
        ++bad;
        continue;
      }
      int32_t got;
      std::memcpy(&got, id, 4);
      bad += got != row || std::memcmp(name, d.InitialName(row), kNameLen) != 0;
    }
    return bad;
  }
};

struct ThreadBench::Pool {
  const Data& data;
  int threads;
  std::vector<std::thread> workers;
  std::vector<std::vector<int32_t>> ids;  // per worker
  std::vector<GetFile> shared, own;       // per worker
  std::vector<Clock::time_point> start, end;
  std::vector<int64_t> bad;

  std::mutex mu;
  std::condition_variable wake, done_cv;
  std::function<int64_t(int)> task;  // runs on worker i; returns its faults
  int active = 0;                    // workers that take part in the task
  uint64_t generation = 0;
  int done = 0;
  bool quit = false;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};

  Pool(const Data& d, int count) : data(d), threads(count) {}

  void Loop(int i, int cpu) {
    if (cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    }
    uint64_t seen = 0;
    for (;;) {
      std::function<int64_t(int)> job;
      int members;
      {
        std::unique_lock<std::mutex> lock(mu);
        wake.wait(lock, [&] { return quit || generation != seen; });
        if (quit) break;
        seen = generation;
        job = task;
        members = active;
      }
      if (i < members) {
        // Start together: the slowest thread to wake decides the start.
        ready.fetch_add(1);
        while (!go.load(std::memory_order_acquire)) {
        }
        start[i] = Clock::now();
        bad[i] = job(i);
        end[i] = Clock::now();
      }
      std::lock_guard<std::mutex> lock(mu);
      if (++done == threads) done_cv.notify_one();
    }
    // Files of a THREAD declaration are released by their own thread.
    shared[i].file.reset();
    own[i].file.reset();
  }

  // Runs job on workers 0..members-1 at once; returns the wall time from
  // the first start to the last end in seconds, or -1 when a worker found
  // a fault.
  double Run(int members, std::function<int64_t(int)> job) {
    {
      std::lock_guard<std::mutex> lock(mu);
      task = std::move(job);
      active = members;
      done = 0;
      ready.store(0);
      go.store(false);
      ++generation;
    }
    wake.notify_all();
    while (ready.load() < members) std::this_thread::yield();
    go.store(true, std::memory_order_release);
    std::unique_lock<std::mutex> lock(mu);
    done_cv.wait(lock, [&] { return done == threads; });
    int64_t faults = 0;
    for (int i = 0; i < members; ++i) faults += bad[i];
    if (faults != 0) return -1;
    auto first = *std::min_element(start.begin(), start.begin() + members);
    auto last = *std::max_element(end.begin(), end.begin() + members);
    return std::chrono::duration<double>(last - first).count();
  }

  // One thread, then all: ns per GET of one thread, and of the total.
  bool Measure(std::vector<GetFile>* files, double* one_ns, double* all_ns) {
    auto gets = [this, files](int i) { return (*files)[i].Gets(data, ids[i]); };
    double one = Run(1, gets);
    double all = Run(threads, gets);
    if (one < 0 || all < 0) return false;
    *one_ns = one * 1e9 / static_cast<double>(ids[0].size());
    *all_ns = all * 1e9 / static_cast<double>(ids[0].size() * static_cast<size_t>(threads));
    return true;
  }
};

ThreadBench::ThreadBench(const Data& d, int threads, const std::vector<int>& cpus,
                         int64_t ops_per_thread)
    : pool_(std::make_unique<Pool>(d, threads)) {
  Pool& p = *pool_;
  p.ids.resize(static_cast<size_t>(threads));
  p.shared.resize(static_cast<size_t>(threads));
  p.own.resize(static_cast<size_t>(threads));
  p.start.resize(static_cast<size_t>(threads));
  p.end.resize(static_cast<size_t>(threads));
  p.bad.resize(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    std::mt19937 rng(777 + static_cast<unsigned>(i));
    auto& v = p.ids[static_cast<size_t>(i)];
    v.resize(static_cast<size_t>(ops_per_thread));
    for (int32_t& id : v) id = static_cast<int32_t>(rng() % static_cast<unsigned>(d.n)) + 1;
  }
  for (int i = 0; i < threads; ++i) {
    int cpu = cpus.empty() ? -1 : cpus[static_cast<size_t>(i) % cpus.size()];
    p.workers.emplace_back([&p, i, cpu] { p.Loop(i, cpu); });
  }
  // Each worker fills a content of its own, all at once (not timed).
  const std::string name = "TBOWN" + std::to_string(d.n);
  double filled = p.Run(threads, [&p, &name](int i) -> int64_t {
    GetFile& f = p.own[static_cast<size_t>(i)];
    return f.Declare(name, true) && f.Fill(p.data) ? 0 : 1;
  });
  if (filled < 0) {
    std::fprintf(stderr, "table_bench: a THREADEDCONTENT content could not be filled\n");
    std::exit(1);
  }
}

ThreadBench::~ThreadBench() {
  {
    std::lock_guard<std::mutex> lock(pool_->mu);
    pool_->quit = true;
  }
  pool_->wake.notify_all();
  for (std::thread& t : pool_->workers) t.join();
}

bool ThreadBench::RunShared(const std::string& table, double* one_ns, double* all_ns) {
  Pool& p = *pool_;
  double opened = p.Run(p.threads, [&p, &table](int i) -> int64_t {
    GetFile& f = p.shared[static_cast<size_t>(i)];
    return f.Declare(table, false) && f.file->Open(orv::kOpenReadOnly | orv::kDenyNone).ok() ? 0
                                                                                             : 1;
  });
  bool ok = opened >= 0 && p.Measure(&p.shared, one_ns, all_ns);
  p.Run(p.threads, [&p](int i) -> int64_t {
    p.shared[static_cast<size_t>(i)].file.reset();
    return 0;
  });
  return ok;
}

bool ThreadBench::RunOwn(double* one_ns, double* all_ns) {
  return pool_->Measure(&pool_->own, one_ns, all_ns);
}

}  // namespace tb
