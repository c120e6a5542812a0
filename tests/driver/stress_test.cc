// Many threads on shared and per-thread contents for a bounded time, with
// an expected-state model: every statement's result is checked against
// what the thread's own model says (or, where another thread's statements
// decide it, against the results some serial order could give), and at the
// end the rows and keys of every content against what each worker owns.
//
// Workers (cycled over the threads):
//   owner      a file of its own on the shared content: its own rows (ADD,
//              PUT, DELETE, GET, NEXT and SKIP over its key range, BLOBs),
//              rows of a contended pool every worker adds and deletes,
//              CLOSE/OPEN, snapshots (also across a CLOSE), COPY with a
//              check of the copy, BUILD of a key and of a dynamic index,
//              a content all of them create and drop under one name;
//   thread     the same through a THREAD file (one FileObject per thread)
//              without THREADEDCONTENT, so on the same shared content;
//   private    short-lived threads, each with a THREAD file and
//              THREADEDCONTENT: a content of its own under a name all of
//              them use, checked exactly, left behind when the thread
//              ends (sometimes with the file still open, released later
//              by the worker's own thread);
//   shared     several threads on one FileObject: cursor, snapshots, BLOB
//              writes, PUT, CLOSE/OPEN and COPY on a content of fixed rows.
// A watchdog fails the run with each thread's last statement when a thread
// makes no progress for a while (a deadlock or a lost wake-up).
//
// MEM_STRESS_THREADS (at least 16) and MEM_STRESS_SECONDS size the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/write_objects.h"
#include "host/properties.h"
#include "host/result_codes.h"
#include "runtime/program/program.h"
#include "store/mem_index.h"
#include "store/mem_table.h"
#include "tests/support/test_file.h"

namespace {

using Clock = std::chrono::steady_clock;
using orv::File;
using orv::FileDecl;
using orv::Result;

constexpr int kBlob = 1;                                  // memo number of the BLOB
const std::string kBlobSize = std::to_string(PROP_SIZE);  // a BLOB's size
constexpr int32_t kPoolIds = 64;                          // pool rows have ids 1..64
constexpr size_t kMaxOwnRows = 150;
constexpr int kSharedRows = 32;

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}
double EnvDouble(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atof(v) : fallback;
}

FileDecl StressDecl(const std::string& name, bool thread, const std::string& driver_string) {
  FileDecl d("STRESS");
  d.Name(name).Driver("MEMORY", driver_string).Create();
  if (thread) d.Thread();
  d.Long("ID").Long("OWNER").Long("VAL").String("NAME", 12);
  d.Key("KeyId", {"+ID"});
  d.Key("KeyOwner", {"+OWNER", "+ID"}, orv::kKeyDup);
  d.DynamicIndex("DynIdx");
  d.Blob("Data");
  return d;
}

// ---- The watchdog ------------------------------------------------------------

// What the watchdog sees of one thread: the statement it runs or ran last
// and how many it has finished.
struct Progress {
  std::string who;
  std::atomic<const char*> last{"(none yet)"};
  std::atomic<uint64_t> done{0};
  std::atomic<bool> finished{false};
};

class Watchdog {
 public:
  Watchdog(std::vector<Progress>* threads, double stall_seconds)
      : threads_(threads), stall_(stall_seconds), thread_([this] { Run(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  void Run() {
    std::vector<uint64_t> seen(threads_->size(), 0);
    std::vector<Clock::time_point> since(threads_->size(), Clock::now());
    std::unique_lock<std::mutex> lock(mu_);
    while (!cv_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; })) {
      const Clock::time_point now = Clock::now();
      bool stalled = false;
      for (size_t i = 0; i < threads_->size(); ++i) {
        Progress& p = (*threads_)[i];
        const uint64_t d = p.done.load();
        if (d != seen[i] || p.finished.load()) {
          seen[i] = d;
          since[i] = now;
        } else if (std::chrono::duration<double>(now - since[i]).count() > stall_) {
          stalled = true;
        }
      }
      if (!stalled) continue;
      std::fprintf(stderr, "stress: no progress for %.0f s; last statement of each thread:\n",
                   stall_);
      for (Progress& p : *threads_) {
        std::fprintf(stderr, "  %-12s %s%s (%llu done)\n", p.who.c_str(), p.last.load(),
                     p.finished.load() ? " [finished]" : "",
                     static_cast<unsigned long long>(p.done.load()));
      }
      std::fflush(stderr);
      std::_Exit(1);
    }
  }

  std::vector<Progress>* threads_;
  double stall_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

// ---- A worker's statements -----------------------------------------------------

// Runs statements on one file for one thread: tells the watchdog about
// each, and collects what went wrong.
class Runner {
 public:
  Runner(Progress* progress, std::vector<std::string>* failures)
      : progress_(progress), failures_(failures) {}

  template <typename F>
  Result Run(const char* what, F&& statement) {
    progress_->last.store(what);
    Result r = statement();
    progress_->done.fetch_add(1);
    last_code_ = r.code;
    return r;
  }

  // The code the thread's last statement left: the snapshot statements
  // keep the thread's error state, so SAVE and FREE answer it again.
  int32_t last_code() const { return last_code_; }

  // r must have one of the codes allowed.
  bool Expect(const char* what, const Result& r, std::initializer_list<int32_t> allowed = {0}) {
    for (int32_t c : allowed) {
      if (r.code == c) return true;
    }
    Fail(std::string(what) + " answered " + std::to_string(r.code) + " " + r.message + " " +
         r.file_error);
    return false;
  }
  void Fail(const std::string& what) {
    if (failures_->size() < 20) failures_->push_back(progress_->who + ": " + what);
  }

 private:
  Progress* progress_;
  std::vector<std::string>* failures_;
  int32_t last_code_ = 0;
};

struct Row {
  int32_t val = 0;
  std::string name;
  std::string blob;
};

std::string RandomBytes(std::mt19937& rng, size_t max) {
  std::string s(rng() % (max + 1), '\0');
  for (char& c : s) c = static_cast<char>('a' + rng() % 26);
  return s;
}

std::string BlobOf(File& f) {
  return f.BlobRead(kBlob, 0, 4095).text;
}

// ---- Owner workers: own rows and the pool on the shared content ---------------

struct OwnerTotals {
  int64_t pool_adds = 0;
  int64_t pool_deletes = 0;
};

class OwnerWorker {
 public:
  OwnerWorker(int owner, File* file, File* copy_file, Runner* run, uint32_t seed)
      : owner_(owner), f_(*file), copy_(*copy_file), run_(*run), rng_(seed) {
    key_id_ = f_.KeyAt("KeyId");
    key_owner_ = f_.KeyAt("KeyOwner");
    dyn_ = f_.KeyAt("DynIdx");
  }

  void Step() {
    const unsigned pick = rng_() % 100;
    if (pick < 16) {
      mine_.size() < kMaxOwnRows ? AddOwn() : DeleteOwn();
    } else if (pick < 28) {
      GetOwn();
    } else if (pick < 38) {
      PutOwn();
    } else if (pick < 44) {
      DeleteOwn();
    } else if (pick < 52) {
      ScanOwn();
    } else if (pick < 56) {
      SkipOwn();
    } else if (pick < 64) {
      PoolAdd();
    } else if (pick < 70) {
      PoolDelete();
    } else if (pick < 75) {
      PoolPut();
    } else if (pick < 79) {
      CloseOpen();
    } else if (pick < 86) {
      Snapshot(false);
    } else if (pick < 89) {
      Snapshot(true);
    } else if (pick < 91) {
      Copy();
    } else if (pick < 93) {
      run_.Expect("BUILD key", run_.Run("BUILD key", [&] { return f_.BuildKey(key_owner_); }));
    } else if (pick < 95) {
      BuildDynamic();
    } else if (pick < 97) {
      Transient();
    } else {
      // Reads that others' writes decide: only the codes are known.
      run_.Expect("RECORDS", run_.Run("RECORDS", [&] { return f_.Records(); }));
      run_.Expect("SET", run_.Run("SET", [&] { return f_.Set(key_id_); }));
      for (int i = 0; i < 3; ++i) {
        run_.Expect("NEXT", run_.Run("NEXT", [&] { return f_.Next(); }), {0, ERR_END_OF_ROWS});
      }
    }
  }

  const std::map<int32_t, Row>& mine() const { return mine_; }
  const OwnerTotals& totals() const { return totals_; }
  int owner() const { return owner_; }

 private:
  int32_t PickMine() {
    auto it = mine_.begin();
    std::advance(it, rng_() % mine_.size());
    return it->first;
  }

  void Fill(int32_t id, int32_t owner, const Row& row) {
    f_.SetField("ID", id);
    f_.SetField("OWNER", owner);
    f_.SetField("VAL", row.val);
    f_.SetField("NAME", row.name);
  }

  bool SetBlob(const std::string& bytes) {
    if (!run_.Expect("BLOB size", run_.Run("BLOB size", [&] {
          return f_.BlobPropSet(kBlob, kBlobSize, "0");
        }))) {
      return false;
    }
    if (bytes.empty()) return true;
    return run_.Expect("BLOB write", run_.Run("BLOB write", [&] {
      return f_.BlobWrite(kBlob, 0, static_cast<int32_t>(bytes.size()) - 1, bytes);
    }));
  }

  // The buffer holds own row id as the model has it.
  void CheckBuffer(const char* what, int32_t id) {
    const Row& row = mine_.at(id);
    if (f_.FieldAsNumber("ID") != id || f_.FieldAsNumber("OWNER") != owner_ ||
        f_.FieldAsNumber("VAL") != row.val || f_.Field("NAME") != row.name) {
      run_.Fail(std::string(what) + ": row " + std::to_string(id) + " reads Id " + f_.Field("ID") +
                " Owner " + f_.Field("OWNER") + " Val " + f_.Field("VAL") + " Name " +
                f_.Field("NAME"));
      return;
    }
    const std::string blob = BlobOf(f_);
    if (blob != row.blob) {
      run_.Fail(std::string(what) + ": row " + std::to_string(id) + " BLOB '" + blob + "' not '" +
                row.blob + "'");
    }
  }

  bool GetById(const char* what, int32_t id, std::initializer_list<int32_t> allowed = {0}) {
    f_.SetField("ID", id);
    Result r = run_.Run(what, [&] { return f_.GetByKey(key_id_); });
    return run_.Expect(what, r, allowed) && r.ok();
  }

  void AddOwn() {
    const int32_t id = owner_ * 1000000 + ++next_;
    Row row{static_cast<int32_t>(rng_() % 1000), "n" + std::to_string(rng_() % 100),
            RandomBytes(rng_, 48)};
    if (!run_.Expect("CLEAR", run_.Run("CLEAR", [&] { return f_.Clear(); }))) return;
    Fill(id, owner_, row);
    if (!SetBlob(row.blob)) return;
    if (run_.Expect("ADD own", run_.Run("ADD own", [&] { return f_.Add(); }))) mine_[id] = row;
  }

  void GetOwn() {
    if (mine_.empty()) return;
    const int32_t id = PickMine();
    if (GetById("GET own", id)) CheckBuffer("GET own", id);
  }

  void PutOwn() {
    if (mine_.empty()) return;
    const int32_t id = PickMine();
    if (!GetById("GET own for PUT", id)) return;
    Row row = mine_[id];
    row.val = static_cast<int32_t>(rng_() % 1000);
    row.name = "p" + std::to_string(rng_() % 100);
    f_.SetField("VAL", row.val);
    f_.SetField("NAME", row.name);
    if (rng_() % 2 && SetBlob(RandomBytes(rng_, 48))) row.blob = BlobOf(f_);
    if (run_.Expect("PUT own", run_.Run("PUT own", [&] { return f_.Put(); }))) mine_[id] = row;
  }

  void DeleteOwn() {
    if (mine_.empty()) return;
    const int32_t id = PickMine();
    if (!GetById("GET own for DELETE", id)) return;
    if (run_.Expect("DELETE own", run_.Run("DELETE own", [&] { return f_.Delete(); }))) {
      mine_.erase(id);
    }
  }

  // Positions before this owner's first row in KeyOwner order.
  bool SetOwnRange(const char* what) {
    f_.SetField("OWNER", owner_);
    f_.SetField("ID", 0);
    return run_.Expect(what, run_.Run(what, [&] { return f_.SetByValue(key_owner_); }));
  }

  // Reads one row past the set position; false at the end of own rows.
  bool NextOwn(const char* what, int32_t* id) {
    Result r = run_.Run(what, [&] { return f_.Next(); });
    if (!run_.Expect(what, r, {0, ERR_END_OF_ROWS}) || !r.ok()) return false;
    if (f_.FieldAsNumber("OWNER") != owner_) return false;
    *id = static_cast<int32_t>(f_.FieldAsNumber("ID"));
    return true;
  }

  void ScanOwn() {
    if (!SetOwnRange("SET own range")) return;
    std::vector<int32_t> seen;
    int32_t id = 0;
    while (NextOwn("NEXT own", &id)) {
      seen.push_back(id);
      if (!mine_.count(id)) {
        run_.Fail("NEXT own read row " + std::to_string(id) + " that is not there");
        return;
      }
      CheckBuffer("NEXT own", id);
    }
    std::vector<int32_t> expected;
    for (const auto& [k, v] : mine_) expected.push_back(k);
    if (seen != expected) {
      run_.Fail("NEXT over own rows read " + std::to_string(seen.size()) + " rows, not " +
                std::to_string(expected.size()));
    }
  }

  void SkipOwn() {
    if (!SetOwnRange("SET own range for SKIP")) return;
    const size_t k = rng_() % (mine_.size() + 2);
    Result r = run_.Run("SKIP own", [&] { return f_.Skip(static_cast<int32_t>(k)); });
    if (!run_.Expect("SKIP own", r, {0, ERR_END_OF_ROWS})) return;
    int32_t id = 0;
    const bool read = r.ok() && NextOwn("NEXT after SKIP", &id);
    if (k < mine_.size()) {
      auto it = mine_.begin();
      std::advance(it, k);
      if (!read || id != it->first) {
        run_.Fail("SKIP " + std::to_string(k) + " then NEXT read " + std::to_string(id) +
                  ", not own row " + std::to_string(it->first));
      }
    } else if (read) {
      run_.Fail("SKIP past own rows still read own row " + std::to_string(id));
    }
  }

  void PoolAdd() {
    const int32_t id = 1 + static_cast<int32_t>(rng_() % kPoolIds);
    if (!run_.Expect("CLEAR", run_.Run("CLEAR", [&] { return f_.Clear(); }))) return;
    Fill(id, 0, Row{owner_, "pool", ""});
    Result r = run_.Run("ADD pool", [&] { return f_.Add(); });
    if (run_.Expect("ADD pool", r, {0, ERR_DUPLICATE_KEY}) && r.ok()) ++totals_.pool_adds;
  }

  // A pool row that another file deletes between this file's GET and its
  // DELETE or PUT is gone: that statement answers record not found.
  void PoolDelete() {
    if (!GetById("GET pool", 1 + static_cast<int32_t>(rng_() % kPoolIds),
                 {0, ERR_RECORD_NOT_FOUND}))
      return;
    if (f_.FieldAsNumber("OWNER") != 0)
      run_.Fail("GET pool read a row of owner " + f_.Field("OWNER"));
    Result r = run_.Run("DELETE pool", [&] { return f_.Delete(); });
    if (run_.Expect("DELETE pool", r, {0, ERR_RECORD_NOT_FOUND}) && r.ok()) ++totals_.pool_deletes;
  }

  void PoolPut() {
    if (!GetById("GET pool", 1 + static_cast<int32_t>(rng_() % kPoolIds),
                 {0, ERR_RECORD_NOT_FOUND}))
      return;
    f_.SetField("VAL", owner_);
    // Deleted and added again under the same id by others meanwhile: the
    // new row holds the id.
    run_.Expect("PUT pool", run_.Run("PUT pool", [&] { return f_.Put(); }),
                {0, ERR_RECORD_NOT_FOUND, ERR_DUPLICATE_KEY});
  }

  void CloseOpen() {
    run_.Expect("CLOSE", run_.Run("CLOSE", [&] { return f_.Close(); }));
    run_.Expect("OPEN", run_.Run("OPEN", [&] { return f_.Open(memtest::kReadWriteShared); }));
  }

  // Save on an own row, move on (and maybe CLOSE), restore: the file is
  // open again with the saved row in its buffer.
  void Snapshot(bool across_close) {
    if (mine_.empty()) return;
    const int32_t id = PickMine();
    if (!GetById("GET own for SAVE", id)) return;
    Result saved = run_.Run("SAVE", [&] { return f_.SaveState(); });
    if (!run_.Expect("SAVE", saved)) return;
    if (across_close) {
      run_.Expect("CLOSE before RESTORE",
                  run_.Run("CLOSE before RESTORE", [&] { return f_.Close(); }));
    } else {
      GetOwn();
      ScanOwn();
    }
    if (run_.Expect("RESTORE", run_.Run("RESTORE", [&] { return f_.RestoreState(saved.value); }))) {
      CheckBuffer("RESTORE", id);
    }
    run_.Expect("FREE", run_.Run("FREE", [&] { return f_.FreeState(saved.value); }));
    // The restored file reads on from the saved row.
    run_.Expect("NEXT after RESTORE", run_.Run("NEXT after RESTORE", [&] { return f_.Next(); }),
                {0, ERR_END_OF_ROWS});
  }

  // COPY takes the content as one statement sees it: the copy holds
  // exactly this worker's rows of that moment, and its keys agree.
  void Copy() {
    const std::string name = memtest::FreshName("STRESS_COPY_" + std::to_string(owner_));
    if (!run_.Expect("COPY", run_.Run("COPY", [&] { return f_.Copy(name); }))) return;
    copy_.SetName(name);
    if (!run_.Expect("OPEN copy",
                     run_.Run("OPEN copy", [&] { return copy_.Open(memtest::kReadWriteShared); })))
      return;
    const intptr_t rows = run_.Run("RECORDS copy", [&] { return copy_.Records(); }).value;
    for (const char* k : {"KeyId", "KeyOwner"}) {
      const intptr_t n =
          run_.Run("RECORDS copy key", [&] { return copy_.KeyRecords(copy_.KeyAt(k)); }).value;
      if (n != rows)
        run_.Fail(std::string("copy: key ") + k + " has " + std::to_string(n) + " entries for " +
                  std::to_string(rows) + " rows");
    }
    copy_.SetField("OWNER", owner_);
    copy_.SetField("ID", 0);
    run_.Expect("SET copy",
                run_.Run("SET copy", [&] { return copy_.SetByValue(copy_.KeyAt("KeyOwner")); }));
    size_t seen = 0;
    for (;;) {
      Result r = run_.Run("NEXT copy", [&] { return copy_.Next(); });
      if (!run_.Expect("NEXT copy", r, {0, ERR_END_OF_ROWS}) || !r.ok()) break;
      if (copy_.FieldAsNumber("OWNER") != owner_) break;
      auto it = mine_.find(static_cast<int32_t>(copy_.FieldAsNumber("ID")));
      if (it == mine_.end() || copy_.FieldAsNumber("VAL") != it->second.val ||
          BlobOf(copy_) != it->second.blob) {
        run_.Fail("copy holds row " + copy_.Field("ID") + " otherwise than the source");
      }
      ++seen;
    }
    if (seen != mine_.size()) {
      run_.Fail("copy holds " + std::to_string(seen) + " own rows, not " +
                std::to_string(mine_.size()));
    }
    run_.Expect("CLOSE copy", run_.Run("CLOSE copy", [&] { return copy_.Close(); }));
    // Renamed while other threads make and drop copies of their own in the
    // same registry, then removed under the new name.
    const std::string renamed = memtest::FreshName(name);
    run_.Expect("RENAME copy", run_.Run("RENAME copy", [&] { return copy_.Rename(renamed); }));
    copy_.SetName(renamed);
    run_.Expect("REMOVE copy", run_.Run("REMOVE copy", [&] { return copy_.Remove(); }));
  }

  // A content every owner makes, fills and lets go under one name: the
  // final release of the last holder drops it while others create and
  // open it again. Held by another file, CREATE answers 5; dropped before
  // the OPEN, OPEN answers 2. An OPEN that meets another file's CREATE
  // half-way answers 5 as well: CREATE holds the content (denying all)
  // for the time of its statement.
  void Transient() {
    auto t = memtest::Declare(StressDecl("STRESS_TRANSIENT", false, ""));
    if (!t) return;
    run_.Expect("CREATE transient", run_.Run("CREATE transient", [&] { return t->Create(); }),
                {0, ERR_REFUSED});
    Result open = run_.Run("OPEN transient", [&] { return t->Open(memtest::kReadWriteShared); });
    if (!run_.Expect("OPEN transient", open, {0, ERR_NO_SUCH_CONTENT, ERR_REFUSED}) || !open.ok())
      return;
    t->SetField("ID", owner_ * 1000000 + ++next_);
    t->SetField("OWNER", owner_);
    run_.Expect("ADD transient", run_.Run("ADD transient", [&] { return t->Add(); }));
    run_.Expect("RECORDS transient", run_.Run("RECORDS transient", [&] { return t->Records(); }));
    // The final release comes with the end of t.
  }

  // A dynamic index belongs to this file: built from the rows of the
  // moment, read while others go on writing.
  void BuildDynamic() {
    if (!run_.Expect("BUILD dynamic", run_.Run("BUILD dynamic", [&] {
          return f_.BuildIndex(dyn_, "+OWNER,-ID");
        }))) {
      return;
    }
    run_.Expect("SET dynamic", run_.Run("SET dynamic", [&] { return f_.Set(dyn_); }));
    for (int i = 0; i < 4; ++i) {
      run_.Expect("NEXT dynamic", run_.Run("NEXT dynamic", [&] { return f_.Next(); }),
                  {0, ERR_END_OF_ROWS, ERR_RECORD_NOT_FOUND});
    }
  }

  const int owner_;
  File& f_;
  File& copy_;
  Runner& run_;
  std::mt19937 rng_;
  FileKey* key_id_;
  FileKey* key_owner_;
  FileKey* dyn_;
  std::map<int32_t, Row> mine_;
  int32_t next_ = 0;
  OwnerTotals totals_;
};

// ---- Private workers: THREADEDCONTENT, one content per short-lived thread ------

// A file that outlives its thread, open, and the rows its content holds.
struct Kept {
  std::unique_ptr<File> file;
  intptr_t rows = 0;
};

// One short-lived thread: its own content under the shared name, checked
// exactly; returns the file when it is to outlive the thread.
Kept PrivateLife(const std::string& name, Runner& run, uint32_t seed, Clock::time_point deadline) {
  std::mt19937 rng(seed);
  auto f = memtest::Declare(StressDecl(name, true, "/THREADEDCONTENT"));
  if (!f) return {};
  // A new thread finds no content under the name: the others' are theirs.
  run.Expect("OPEN fresh thread",
             run.Run("OPEN fresh thread", [&] { return f->Open(memtest::kReadWriteShared); }),
             {ERR_NO_SUCH_CONTENT});
  run.Expect("CREATE", run.Run("CREATE", [&] { return f->Create(); }));
  run.Expect("OPEN", run.Run("OPEN", [&] { return f->Open(memtest::kReadWriteExclusive); }));
  FileKey* key_id = f->KeyAt("KeyId");
  std::map<int32_t, std::string> rows;  // id -> BLOB
  int32_t next = 0;
  for (int i = 0; i < 200 && Clock::now() < deadline; ++i) {
    const unsigned pick = rng() % 10;
    if (pick < 4 || rows.empty()) {
      const int32_t id = ++next;
      const std::string blob = RandomBytes(rng, 32);
      f->SetField("ID", id);
      f->SetField("OWNER", 1);
      run.Expect("BLOB size",
                 run.Run("BLOB size", [&] { return f->BlobPropSet(kBlob, kBlobSize, "0"); }));
      if (!blob.empty()) {
        run.Expect("BLOB write", run.Run("BLOB write", [&] {
          return f->BlobWrite(kBlob, 0, static_cast<int32_t>(blob.size()) - 1, blob);
        }));
      }
      if (run.Expect("ADD", run.Run("ADD", [&] { return f->Add(); }))) rows[id] = blob;
      continue;
    }
    auto it = rows.begin();
    std::advance(it, rng() % rows.size());
    f->SetField("ID", it->first);
    if (!run.Expect("GET", run.Run("GET", [&] { return f->GetByKey(key_id); }))) continue;
    if (BlobOf(*f) != it->second) run.Fail("private row " + std::to_string(it->first) + " BLOB");
    if (pick < 6) {
      if (run.Expect("DELETE", run.Run("DELETE", [&] { return f->Delete(); }))) rows.erase(it);
    } else if (pick < 8) {
      Result saved = run.Run("SAVE", [&] { return f->SaveState(); });
      run.Expect("SAVE", saved);
      run.Expect("CLOSE", run.Run("CLOSE", [&] { return f->Close(); }));
      run.Expect("RESTORE", run.Run("RESTORE", [&] { return f->RestoreState(saved.value); }));
      if (f->FieldAsNumber("ID") != it->first) run.Fail("private RESTORE lost the row");
      run.Expect("FREE", run.Run("FREE", [&] { return f->FreeState(saved.value); }));
    } else if (pick < 9) {
      run.Expect("BUILD", run.Run("BUILD", [&] { return f->Build(); }));
    } else {
      // APPEND leaves the keys to a BUILD; EMPTY now and then starts over.
      const int32_t id = ++next;
      f->SetField("ID", id);
      f->SetField("OWNER", 1);
      run.Expect("BLOB size",
                 run.Run("BLOB size", [&] { return f->BlobPropSet(kBlob, kBlobSize, "0"); }));
      if (run.Expect("APPEND", run.Run("APPEND", [&] { return f->Append(); }))) rows[id] = "";
      run.Expect("BUILD", run.Run("BUILD", [&] { return f->Build(); }));
      if (rng() % 8 == 0 && run.Expect("EMPTY", run.Run("EMPTY", [&] { return f->Empty(); }))) {
        rows.clear();
      }
    }
  }
  // Exactly the model's rows, in key order.
  std::vector<int32_t> seen;
  run.Expect("SET", run.Run("SET", [&] { return f->Set(key_id); }));
  for (;;) {
    Result r = run.Run("NEXT", [&] { return f->Next(); });
    if (!run.Expect("NEXT", r, {0, ERR_END_OF_ROWS}) || !r.ok()) break;
    seen.push_back(static_cast<int32_t>(f->FieldAsNumber("ID")));
  }
  std::vector<int32_t> expected;
  for (const auto& [id, blob] : rows) expected.push_back(id);
  if (seen != expected) {
    run.Fail("private content holds " + std::to_string(seen.size()) + " rows, not " +
             std::to_string(expected.size()));
  }
  if (rng() % 3 == 0) return {std::move(f), static_cast<intptr_t>(rows.size())};
  run.Expect("CLOSE", run.Run("CLOSE", [&] { return f->Close(); }));
  return {};  // released here; the content stays with the thread
}

void PrivateWorker(int index, Progress* progress, std::vector<std::string>* failures,
                   Clock::time_point deadline) {
  Runner run(progress, failures);
  const std::string name = "STRESS_PRIVATE";
  uint32_t seed = 7000 + index;
  while (Clock::now() < deadline) {
    std::promise<Kept> handed;
    std::future<Kept> got = handed.get_future();
    std::thread life([&] { handed.set_value(PrivateLife(name, run, seed++, deadline)); });
    // The file is used and released here while its thread ends and tears
    // its registry down: the file's hold keeps the content alive.
    Kept kept = got.get();
    if (kept.file) {
      Result r = run.Run("RECORDS at thread end", [&] { return kept.file->Records(); });
      if (run.Expect("RECORDS at thread end", r) && r.value != kept.rows) {
        run.Fail("a file kept past its thread sees " + std::to_string(r.value) + " rows, not " +
                 std::to_string(kept.rows));
      }
      kept.file.reset();
    }
    life.join();
  }
}

// ---- Shared-file workers: several threads on one FileObject -------------------

// Each statement's result is one that some serial order of the threads'
// statements gives: another thread may have closed the file, moved its
// cursor or restored a snapshot in between.
void SharedFileWorker(File* shared, int index, Progress* progress,
                      std::vector<std::string>* failures, Clock::time_point deadline) {
  Runner run(progress, failures);
  std::mt19937 rng(9100 + index);
  File& f = *shared;
  FileKey* key_id = f.KeyAt("KeyId");
  auto helper = memtest::Declare(StressDecl("STRESS_SHARED_HELPER", false, ""));
  struct Saved {
    intptr_t handle;
    int32_t code;  // the error state it keeps
  };
  std::vector<Saved> handles;
  while (Clock::now() < deadline) {
    switch (rng() % 12) {
      case 0:
        run.Expect("SET", run.Run("SET", [&] { return f.Set(key_id); }), {0, ERR_NOT_OPEN});
        break;
      case 1:
      case 2:
        run.Expect("NEXT", run.Run("NEXT", [&] { return f.Next(); }),
                   {0, ERR_END_OF_ROWS, ERR_NOT_OPEN});
        break;
      case 3:
        run.Expect("PREVIOUS", run.Run("PREVIOUS", [&] { return f.Previous(); }),
                   {0, ERR_END_OF_ROWS, ERR_NOT_OPEN});
        break;
      case 4:
        run.Expect("SKIP", run.Run("SKIP", [&] { return f.Skip(2); }),
                   {0, ERR_END_OF_ROWS, ERR_NOT_OPEN});
        break;
      case 5: {
        Result r = run.Run("RECORDS", [&] { return f.Records(); });
        if (run.Expect("RECORDS", r, {0, ERR_NOT_OPEN}) && r.ok() && r.value != kSharedRows) {
          run.Fail("RECORDS answered " + std::to_string(r.value));
        }
        Result p = run.Run("POINTER", [&] { return f.Pointer(); });
        if (run.Expect("POINTER", p, {0, ERR_NOT_OPEN}) && p.ok() &&
            (p.value < 0 || p.value > kSharedRows)) {
          run.Fail("POINTER answered " + std::to_string(p.value));
        }
        break;
      }
      case 6: {
        Result r = run.Run("BLOB write", [&] {
          return f.BlobWrite(kBlob, 0, 5, "file" + std::to_string(index) + "!");
        });
        run.Expect("BLOB write", r);
        // The buffer may hold another row than the current one (a restore
        // without the record, a read that failed): PUT then gives the
        // current row that row's id, a duplicate.
        run.Expect("PUT", run.Run("PUT", [&] { return f.Put(); }),
                   {0, ERR_RECORD_NOT_FOUND, ERR_NOT_OPEN, ERR_DUPLICATE_KEY});
        break;
      }
      case 7: {
        // SAVE keeps the error state: it answers what came before it.
        const int32_t before = run.last_code();
        Result r = run.Run("SAVE", [&] { return f.SaveState(); });
        if (r.value == 0 || r.code != before) {
          run.Fail("SAVE answered " + std::to_string(r.code) + " after " + std::to_string(before) +
                   ", handle " + std::to_string(r.value));
        } else {
          handles.push_back({r.value, before});
        }
        break;
      }
      case 8:
        if (!handles.empty()) {
          const Saved h = handles.back();
          // Restoring reopens the file, whatever the other thread did, and
          // brings back the error state of the save; a restore that cannot
          // read the record again answers that.
          run.Expect("RESTORE",
                     run.Run("RESTORE", [&] { return f.RestoreState(h.handle, rng() % 2); }),
                     {h.code, ERR_RECORD_NOT_FOUND});
          if (rng() % 2) {
            const int32_t before = run.last_code();
            run.Expect("FREE", run.Run("FREE", [&] { return f.FreeState(h.handle); }), {before});
            handles.pop_back();
          }
        }
        break;
      case 9:
        run.Expect("CLOSE", run.Run("CLOSE", [&] { return f.Close(); }));
        break;
      case 10:
        run.Expect("OPEN", run.Run("OPEN", [&] { return f.Open(memtest::kReadWriteShared); }),
                   {0, ERR_FILE_IS_OPEN});
        break;
      default: {
        const std::string name = memtest::FreshName("STRESS_SHARED_COPY");
        if (run.Expect("COPY", run.Run("COPY", [&] { return f.Copy(name); }))) {
          helper->SetName(name);
          Result r = run.Run("OPEN copy", [&] { return helper->Open(memtest::kReadWriteShared); });
          if (run.Expect("OPEN copy", r) &&
              run.Run("RECORDS copy", [&] { return helper->Records(); }).value != kSharedRows) {
            run.Fail("the copy of the shared file's content lost rows");
          }
          run.Expect("CLOSE copy", run.Run("CLOSE copy", [&] { return helper->Close(); }));
          run.Expect("REMOVE copy", run.Run("REMOVE copy", [&] { return helper->Remove(); }));
        }
        break;
      }
    }
  }
  for (const Saved& h : handles) {
    const int32_t before = run.last_code();
    run.Expect("FREE", run.Run("FREE", [&] { return f.FreeState(h.handle); }), {before});
  }
}

// ---- The final checks ------------------------------------------------------------

// Every key of the file's content holds exactly the table's rows, and the
// store's own checks pass.
void CheckKeys(File& f, const std::string& what) {
  const intptr_t rows = f.Records().value;
  for (const char* k : {"KeyId", "KeyOwner"}) {
    EXPECT_EQ(rows, f.KeyRecords(f.KeyAt(k)).value) << what << " key " << k;
  }
  Drv_FCB* fcb = f.fcb();
  ASSERT_NE(fcb, nullptr);
  EXPECT_TRUE(static_cast<MemTable*>(mem_table(fcb))->Verify()) << what;
  for (uint32_t i = 0; i < fcb->nkeys; ++i) {
    if (mem_index(&fcb->keys[i]) == nullptr) continue;
    EXPECT_TRUE(static_cast<MemIndex*>(mem_index(&fcb->keys[i]))->Verify()) << what << " " << i;
  }
}

enum class Kind { kOwner, kThread, kPrivate, kShared };

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kOwner:
      return "owner";
    case Kind::kThread:
      return "thread";
    case Kind::kPrivate:
      return "private";
    default:
      return "shared";
  }
}

TEST(FileThreadsStress, SharedAndPrivateContentsMatchTheModel) {
  const int nthreads = std::max(16, EnvInt("MEM_STRESS_THREADS", 16));
  const double seconds = EnvDouble("MEM_STRESS_SECONDS", 1.0);
  const std::string pool_name = memtest::FreshName("STRESS_POOL");
  const std::string shared_name = memtest::FreshName("STRESS_SHARED");

  // The shared content, held open by the checker for the whole run.
  auto checker = memtest::Declare(StressDecl(pool_name, false, ""));
  ASSERT_TRUE(checker->Create().ok());
  ASSERT_TRUE(checker->Open(memtest::kReadWriteShared).ok());
  // The shared file's content: fixed rows 1..kSharedRows.
  auto shared = memtest::Declare(StressDecl(shared_name, false, ""));
  ASSERT_TRUE(shared->Create().ok());
  ASSERT_TRUE(shared->Open(memtest::kReadWriteShared).ok());
  for (int i = 1; i <= kSharedRows; ++i) {
    shared->SetField("ID", i);
    shared->SetField("OWNER", 0);
    ASSERT_TRUE(shared->Add().ok());
  }

  // Kinds in turn: two owners, a thread file, a private, a shared-file
  // thread (every shared-file thread runs on the one FileObject: three of
  // them with 16 threads).
  std::vector<Kind> kinds;
  const Kind cycle[] = {Kind::kOwner, Kind::kOwner, Kind::kThread, Kind::kPrivate, Kind::kShared};
  for (int t = 0; t < nthreads; ++t) kinds.push_back(cycle[t % 5]);

  std::vector<Progress> progress(nthreads);
  std::vector<std::vector<std::string>> failures(nthreads);
  std::vector<std::unique_ptr<OwnerWorker>> owners(nthreads);
  for (int t = 0; t < nthreads; ++t) progress[t].who = KindName(kinds[t]) + std::to_string(t);

  // Slow builds (the sanitizers on two cores) get more time per statement.
  Watchdog watchdog(&progress, EnvDouble("MEM_STRESS_STALL_SECONDS", 20.0));
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  std::vector<std::thread> threads;
  int shared_index = 0;
  for (int t = 0; t < nthreads; ++t) {
    Progress* p = &progress[t];
    std::vector<std::string>* fail = &failures[t];
    switch (kinds[t]) {
      case Kind::kOwner:
      case Kind::kThread:
        threads.emplace_back([&, t, p, fail] {
          const bool thread_file = kinds[t] == Kind::kThread;
          auto f = memtest::Declare(StressDecl(pool_name, thread_file, ""));
          auto copy = memtest::Declare(StressDecl("STRESS_COPY", false, ""));
          Runner run(p, fail);
          if (f && copy && run.Expect("OPEN", run.Run("OPEN", [&] {
                return f->Open(memtest::kReadWriteShared);
              }))) {
            owners[t] = std::make_unique<OwnerWorker>(t + 1, f.get(), copy.get(), &run, 100 + t);
            while (Clock::now() < deadline) owners[t]->Step();
            run.Expect("CLOSE", run.Run("CLOSE", [&] { return f->Close(); }));
          }
          p->finished = true;
        });
        break;
      case Kind::kPrivate:
        threads.emplace_back([&, t, p, fail] {
          PrivateWorker(t, p, fail, deadline);
          p->finished = true;
        });
        break;
      case Kind::kShared:
        threads.emplace_back([&, t, p, fail, i = shared_index++] {
          SharedFileWorker(shared.get(), i, p, fail, deadline);
          p->finished = true;
        });
        break;
    }
  }
  for (std::thread& t : threads) t.join();
  uint64_t statements = 0;
  for (int t = 0; t < nthreads; ++t) {
    statements += progress[t].done;
    for (const std::string& s : failures[t]) ADD_FAILURE() << s;
  }
  std::printf("stress: %d threads, %.1f s, %llu statements\n", nthreads, seconds,
              static_cast<unsigned long long>(statements));

  // The shared content: each owner's rows exactly as its model has them;
  // the pool's rows as many as were added and not deleted, each id once.
  int64_t pool_expected = 0;
  size_t own_expected = 0;
  FileKey* key_owner = checker->KeyAt("KeyOwner");
  for (int t = 0; t < nthreads; ++t) {
    if (!owners[t]) continue;
    const OwnerWorker& w = *owners[t];
    pool_expected += w.totals().pool_adds - w.totals().pool_deletes;
    own_expected += w.mine().size();
    checker->SetField("OWNER", w.owner());
    checker->SetField("ID", 0);
    ASSERT_TRUE(checker->SetByValue(key_owner).ok());
    auto it = w.mine().begin();
    while (checker->Next().ok() && checker->FieldAsNumber("OWNER") == w.owner()) {
      const int32_t id = static_cast<int32_t>(checker->FieldAsNumber("ID"));
      if (it == w.mine().end() || it->first != id) {
        ADD_FAILURE() << progress[t].who << ": the content holds row " << id
                      << " its owner does not have";
        break;
      }
      EXPECT_EQ(it->second.val, checker->FieldAsNumber("VAL")) << progress[t].who << " row " << id;
      EXPECT_EQ(it->second.name, checker->Field("NAME")) << progress[t].who << " row " << id;
      EXPECT_EQ(it->second.blob, BlobOf(*checker)) << progress[t].who << " row " << id;
      ++it;
    }
    EXPECT_TRUE(it == w.mine().end()) << progress[t].who << ": rows missing from the content";
  }
  checker->SetField("OWNER", 0);
  checker->SetField("ID", 0);
  ASSERT_TRUE(checker->SetByValue(key_owner).ok());
  std::set<int32_t> pool;
  while (checker->Next().ok() && checker->FieldAsNumber("OWNER") == 0) {
    EXPECT_TRUE(pool.insert(static_cast<int32_t>(checker->FieldAsNumber("ID"))).second);
  }
  EXPECT_EQ(pool_expected, static_cast<int64_t>(pool.size()));
  EXPECT_EQ(static_cast<intptr_t>(own_expected + pool.size()), checker->Records().value);
  CheckKeys(*checker, "shared content");

  // The shared file's content keeps its rows and keys.
  shared->Close();  // a shared-file thread may have closed it last
  ASSERT_TRUE(shared->Open(memtest::kReadWriteShared).ok());
  EXPECT_EQ(kSharedRows, shared->Records().value);
  CheckKeys(*shared, "shared file content");
}

}  // namespace
