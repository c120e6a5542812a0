// Pieces shared by the files of table_bench: the rows of one size, what a
// repetition asks of the engines, the rows a workload read, and the engines.
//
// An engine runs each workload on its own table; the harness
// (table_bench.cc) times it, measures the heap it took and checks every
// row it read against the rows the data says the table holds.
#ifndef BENCH_TABLE_BENCH_H_
#define BENCH_TABLE_BENCH_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tb {

inline constexpr int kNameLen = 20;    // NAME is STRING(20); every name fills it
inline constexpr int kNextRows = 100;  // rows read after each SET to a name

// The rows of one size. Row ID i (1..n) has Name(i), date(i) and the
// amount i / 4. Names are letters and digits in mixed case, drawn from a
// pool of n / 2: most rows share theirs with another row, often in another
// case, so the case-insensitive NAME key holds many equal values.
struct Data {
  explicit Data(int32_t rows);

  int32_t n;
  std::vector<int32_t> add_order;   // IDs in the order ADD gives them
  std::vector<char> initial_names;  // (n + 1) * kNameLen
  std::vector<char> names;          // the table's names now (PUT changes them)
  std::vector<char> new_names;      // the name PUT gives each row
  std::vector<int32_t> dates;       // by ID
  // IDs in NAME order of the initial names (case folded; ties by ID).
  std::vector<int32_t> by_name;

  const char* Name(int32_t id) const { return &names[static_cast<size_t>(id) * kNameLen]; }
  const char* InitialName(int32_t id) const {
    return &initial_names[static_cast<size_t>(id) * kNameLen];
  }
  const char* NewName(int32_t id) const { return &new_names[static_cast<size_t>(id) * kNameLen]; }
  int32_t Date(int32_t id) const { return dates[static_cast<size_t>(id)]; }
  static double Amount(int32_t id) { return id * 0.25; }
  void ResetNames() { names = initial_names; }
};

// Names compare as the NAME key and SQLite's NOCASE do for letters and
// digits: with ASCII letters folded to one case.
int CompareFolded(const char* a, const char* b);

// What one repetition asks of both engines.
struct Plan {
  std::vector<int32_t> get_ids;        // GET by ID (distinct, random order)
  std::vector<int32_t> get_name_ids;   // GET by NAME: the names of these rows
  std::vector<int32_t> set_positions;  // SET to the name at these places in NAME order
  std::vector<int32_t> skip_counts;    // SET, SKIP(k), NEXT: the row at place k
  std::vector<int32_t> put_ids;        // PUT of a new name (distinct)
  std::vector<int32_t> delete_ids;     // DELETE (distinct)
  int64_t trivial_ops = 0;             // trivial statements
};

// The plan of one size: ops GETs, PUTs and DELETEs (at most n of each),
// set_ops SETs to a name, skip_ops SKIPs and trivial_ops trivial
// statements.
Plan MakePlan(const Data& d, int64_t ops, int64_t set_ops, int64_t skip_ops, int64_t trivial_ops);

struct Row {
  int32_t id;
  int32_t date;
  double amount;
  char name[kNameLen];
};

// The rows a workload read, in order. Room is made before the timing
// starts, so that reading costs a copy and no allocation; rows past the
// room are counted, not kept.
struct Reads {
  std::vector<Row> rows;
  size_t count = 0;
  size_t overflow = 0;
  Row scratch{};

  void Reset(size_t room) {
    if (rows.size() < room) rows.resize(room);
    count = 0;
    overflow = 0;
  }
  Row& Add() {
    if (count < rows.size()) return rows[count++];
    ++overflow;
    return scratch;
  }
};

enum class Work {
  kAdd,            // ADD of every row, in random ID order
  kScanNameFirst,  // the first full scan in NAME order after the adds
  kScanName,       // the same scan again
  kScanId,         // full scan in ID order
  kGetId,          // GET by ID
  kGetName,        // GET by NAME
  kSetNext,        // SET to a NAME, then kNextRows NEXT
  kSkip,           // SET, SKIP(k), NEXT (SQLite: OFFSET k)
  kTrivial,        // a statement that does nothing (SQLite: step of SELECT 1)
  kPut,            // PUT that moves NAME (ours: GET by ID, then PUT)
  kBuild,          // BUILD of the NAME key, then the first row in its order
  kDelete,         // DELETE by ID (ours: GET by ID, then DELETE)
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual const char* name() const = 0;
  // Makes a fresh empty table named table. Exits the program on failure.
  virtual void Open(const std::string& table) = 0;
  // Untimed preparation of a workload (SQLite drops its index before the
  // BUILD).
  virtual void Before(Work) {}
  // Whether the PUT workload reads each row before it writes it (ours: GET
  // then PUT; SQLite's UPDATE reads nothing back).
  virtual bool ReadsOnPut() const { return false; }
  // Runs one workload; returns the number of statements that failed.
  virtual int64_t Run(Work w, const Data& d, const Plan& p, Reads* reads) = 0;
  // Untimed checks: the rows the table holds; the row of an ID (false when
  // there is none).
  virtual int64_t Rows() = 0;
  virtual bool GetRow(int32_t id, Row* out) = 0;
  // Drops the table and everything it holds.
  virtual void Close() = 0;
};

// The checks: "" when right, else what is wrong. CheckReads: the rows an
// engine read in workload w (reads_on_put: Engine::ReadsOnPut). After the
// PUTs (d holding the new names): a sample of the moved rows read back by
// ID. After the DELETEs: the rows left, and a sample of the deleted IDs not
// found.
std::string CheckReads(Work w, const Data& d, const Plan& p, const Reads& reads, bool reads_on_put);
std::string CheckAfterPut(const Data& d, const Plan& p, Engine* e);
std::string CheckAfterDelete(const Data& d, const Plan& p, Engine* e);

std::unique_ptr<Engine> MakeOurs();
std::unique_ptr<Engine> MakeSqlite();

// Threads of GET by ID through our runtime: a pool of worker threads, each
// with a file of its own. Each Run* gives the time per GET with one thread
// (worker 0) and the time per GET of the total with every worker at once.
class ThreadBench {
 public:
  // cpus: the cores worker i runs on (cpus[i % size]); empty: not pinned.
  // Each worker later GETs ops_per_thread rows in a random order of its
  // own. With THREADEDCONTENT each worker first fills a content of its own
  // with the rows of d.
  ThreadBench(const Data& d, int threads, const std::vector<int>& cpus, int64_t ops_per_thread);
  ~ThreadBench();
  ThreadBench(const ThreadBench&) = delete;
  ThreadBench& operator=(const ThreadBench&) = delete;

  // Every worker opens a file of its own on the shared content table (the
  // rows of d with their initial names), GETs, and closes it. False when a
  // statement failed or read a wrong row.
  bool RunShared(const std::string& table, double* one_ns, double* all_ns);
  // Every worker GETs from its own THREADEDCONTENT content.
  bool RunOwn(double* one_ns, double* all_ns);

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace tb

#endif  // BENCH_TABLE_BENCH_H_
