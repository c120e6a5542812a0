// SQLite's side of table_bench, set up as a performance-minded user would:
// ":memory:", journal_mode=OFF, synchronous=OFF, every statement prepared
// once and kept, one transaction per workload, id INTEGER PRIMARY KEY (the
// table is stored in id order) and an index on name COLLATE NOCASE.
//
// Each query is checked once, when it is prepared, to search or scan
// through the key it is meant for, without a sort of its own: another plan
// would measure a mistake in this program rather than SQLite.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/table_bench.h"

namespace tb {
namespace {

// Carries out the table_bench workloads on one in-memory SQLite database, using statements that
// Open prepares and Close finalizes. Run picks the case for a workload, binds the parameters,
// steps the statement and resets it so that it can be bound again on the next turn. Rows pass
// through Read into the caller's Reads, while failures inside a workload are counted and returned.
// Open has to come first, and Before must precede Run for kBuild, because that case creates an
// index that must not exist yet. A setup error ends the process instead.
class Lite : public Engine {
 public:
  ~Lite() override { Close(); }
  const char* name() const override { return "sqlite"; }

  void Open(const std::string&) override {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) Fail("open");
    Exec("PRAGMA journal_mode=OFF");
    Exec("PRAGMA synchronous=OFF");
    Exec(
        "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE, date INTEGER, "
        "amount REAL)");
    // The index has to exist before the Prepare calls below, since the plans checked for the name
    // queries mention t_name.
    Exec(kCreateIndex);
    Prepare("INSERT INTO t(id, name, date, amount) VALUES(?1, ?2, ?3, ?4)", &insert_);
    Prepare("SELECT id, name, date, amount FROM t WHERE id = ?1", &get_id_, kById);
    Prepare("SELECT id, name, date, amount FROM t WHERE name = ?1 ORDER BY name LIMIT 1",
            &get_name_, kByName);
    Prepare("SELECT id, name, date, amount FROM t ORDER BY name", &scan_name_, kInName);
    // A walk through t_name also begins with "SCAN t", but it would need a sort to give id order,
    // and Prepare refuses that.
    Prepare("SELECT id, name, date, amount FROM t ORDER BY id", &scan_id_, "SCAN t");
    // The limit has to agree with kNextRows, which Run compares with the number of rows read.
    Prepare("SELECT id, name, date, amount FROM t WHERE name >= ?1 ORDER BY name LIMIT 100",
            &set_next_, kByName);
    Prepare("SELECT id, name, date, amount FROM t ORDER BY name LIMIT 1 OFFSET ?1", &skip_,
            kInName);
    Prepare("SELECT 1", &select1_);
    Prepare("UPDATE t SET name = ?1 WHERE id = ?2", &update_, kById);
    Prepare("DELETE FROM t WHERE id = ?1", &delete_, kById);
    Prepare("SELECT count(*) FROM t", &count_);
    Prepare("BEGIN", &begin_);
    Prepare("COMMIT", &commit_);
  }

  void Before(Work w) override {
    // Without the drop, the CREATE INDEX in Run would fail because t_name exists. SQLite
    // recompiles the prepared name queries by itself when the schema has changed.
    if (w == Work::kBuild) Exec("DROP INDEX t_name");
  }

  int64_t Run(Work w, const Data& d, const Plan& p, Reads* reads) override {
    int64_t failed = 0;
    // One explicit transaction spans the whole workload; otherwise each INSERT, UPDATE or DELETE
    // would commit on its own.
    if (w != Work::kTrivial) Step(begin_);
    switch (w) {
      case Work::kAdd:
        for (int32_t id : d.add_order) {
          sqlite3_bind_int(insert_, 1, id);
          // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, so the name's
          // bytes must stay unchanged until the step is done.
          sqlite3_bind_text(insert_, 2, d.Name(id), kNameLen, SQLITE_STATIC);
          sqlite3_bind_int(insert_, 3, d.Date(id));
          sqlite3_bind_double(insert_, 4, Data::Amount(id));
          failed += !Step(insert_);
        }
        break;
      case Work::kScanNameFirst:
      case Work::kScanName:
      case Work::kScanId: {
        sqlite3_stmt* s = w == Work::kScanId ? scan_id_ : scan_name_;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) Read(s, reads);
        // The loop ends on an error as well as at the end of the table; only SQLITE_DONE means
        // that the scan was complete.
        failed += rc != SQLITE_DONE;
        sqlite3_reset(s);
        break;
      }
      case Work::kGetId:
        for (int32_t id : p.get_ids) {
          sqlite3_bind_int(get_id_, 1, id);
          failed += !ReadOne(get_id_, reads);
        }
        break;
      case Work::kGetName:
        for (int32_t id : p.get_name_ids) {
          sqlite3_bind_text(get_name_, 1, d.Name(id), kNameLen, SQLITE_STATIC);
          failed += !ReadOne(get_name_, reads);
        }
        break;
      case Work::kSetNext:
        for (int32_t place : p.set_positions) {
          // A place is a position in name order, not an id: if by_name[5] is 42, place 5 binds the
          // name of row 42.
          sqlite3_bind_text(set_next_, 1, d.Name(d.by_name[place]), kNameLen, SQLITE_STATIC);
          int rows = 0;
          while (sqlite3_step(set_next_) == SQLITE_ROW) {
            Read(set_next_, reads);
            ++rows;
          }
          failed += rows != kNextRows;
          sqlite3_reset(set_next_);
        }
        break;
      case Work::kSkip:
        for (int32_t k : p.skip_counts) {
          // The offset counts the rows passed over, so k = 0 reads the first row by name and k = 3
          // the fourth.
          sqlite3_bind_int(skip_, 1, k);
          failed += !ReadOne(skip_, reads);
        }
        break;
      case Work::kTrivial:
        for (int64_t i = 0; i < p.trivial_ops; ++i) {
          failed += sqlite3_step(select1_) != SQLITE_ROW || sqlite3_column_int(select1_, 0) != 1;
          sqlite3_reset(select1_);
        }
        break;
      case Work::kPut:
        for (int32_t id : p.put_ids) {
          sqlite3_bind_text(update_, 1, d.NewName(id), kNameLen, SQLITE_STATIC);
          sqlite3_bind_int(update_, 2, id);
          // An UPDATE that matches no row still ends with SQLITE_DONE, so the change count is what
          // reveals a missing id.
          failed += !Step(update_) || sqlite3_changes(db_) != 1;
        }
        break;
      case Work::kBuild:
        // Called directly rather than through Exec, so that a failure is counted and does not end
        // the process.
        failed += sqlite3_exec(db_, kCreateIndex, nullptr, nullptr, nullptr) != SQLITE_OK;
        // Takes just the first row in name order, which needs the new index; ReadOne's reset then
        // abandons the rest of the scan.
        failed += !ReadOne(scan_name_, reads);
        break;
      case Work::kDelete:
        for (int32_t id : p.delete_ids) {
          sqlite3_bind_int(delete_, 1, id);
          failed += !Step(delete_) || sqlite3_changes(db_) != 1;
        }
        break;
    }
    if (w != Work::kTrivial) failed += !Step(commit_);
    return failed;
  }

  int64_t Rows() override {
    // count(*) gives one row even for an empty table, so any other result is an error.
    if (sqlite3_step(count_) != SQLITE_ROW) Fail("count");
    int64_t rows = sqlite3_column_int64(count_, 0);
    sqlite3_reset(count_);
    return rows;
  }

  // Returns false for an id that is not in the table and leaves *out untouched. It shares get_id_
  // with the kGetId workload.
  bool GetRow(int32_t id, Row* out) override {
    Reads one;
    one.Reset(1);
    sqlite3_bind_int(get_id_, 1, id);
    if (!ReadOne(get_id_, &one)) return false;
    *out = one.rows[0];
    return true;
  }

  // Statements go before the connection, because sqlite3_close refuses while any are left.
  // Finalizing or closing null does nothing, so the destructor may call this again after an
  // explicit Close.
  void Close() override {
    for (sqlite3_stmt** s : {&insert_, &get_id_, &get_name_, &scan_name_, &scan_id_, &set_next_,
                             &skip_, &select1_, &update_, &delete_, &count_, &begin_, &commit_}) {
      sqlite3_finalize(*s);
      *s = nullptr;
    }
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  static constexpr const char* kCreateIndex = "CREATE INDEX t_name ON t(name COLLATE NOCASE)";
  // The plans the statements must have.
  static constexpr const char* kById = "SEARCH t USING INTEGER PRIMARY KEY";
  static constexpr const char* kByName = "SEARCH t USING INDEX t_name";
  static constexpr const char* kInName = "SCAN t USING INDEX t_name";

  [[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "table_bench: sqlite: %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "");
    std::exit(1);
  }
  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  // plan: what the statement's plan must hold (a search or scan through
  // the key it is meant for), and it must not sort on its own.
  void Prepare(const char* sql, sqlite3_stmt** s, const char* plan_step = nullptr) {
    if (sqlite3_prepare_v2(db_, sql, -1, s, nullptr) != SQLITE_OK) Fail(sql);
    if (!plan_step) return;
    std::string explain = std::string("EXPLAIN QUERY PLAN ") + sql;
    sqlite3_stmt* plan = nullptr;
    if (sqlite3_prepare_v2(db_, explain.c_str(), -1, &plan, nullptr) != SQLITE_OK) Fail(sql);
    std::string steps;
    while (sqlite3_step(plan) == SQLITE_ROW) {
      // Column 3 of EXPLAIN QUERY PLAN holds the readable text of a step.
      const unsigned char* detail = sqlite3_column_text(plan, 3);
      steps += detail ? reinterpret_cast<const char*>(detail) : "";
      steps += "; ";
    }
    sqlite3_finalize(plan);
    // A substring is enough because SQLite appends the constraint, as in "SEARCH t USING INTEGER
    // PRIMARY KEY (rowid=?)". "TEMP B-TREE" in any step reveals a sort.
    if (steps.find(plan_step) == std::string::npos ||
        steps.find("TEMP B-TREE") != std::string::npos) {
      std::fprintf(stderr, "table_bench: sqlite plans \"%s\" as %s, not %s\n", sql, steps.c_str(),
                   plan_step);
      std::exit(1);
    }
  }
  // Runs a statement that returns no rows.
  bool Step(sqlite3_stmt* s) {
    bool ok = sqlite3_step(s) == SQLITE_DONE;
    // The reset keeps the bindings but ends the execution; binding to a statement that is still
    // running would be refused.
    sqlite3_reset(s);
    return ok;
  }
  // Reads the one row a query returns.
  bool ReadOne(sqlite3_stmt* s, Reads* reads) {
    bool ok = sqlite3_step(s) == SQLITE_ROW;
    if (ok) Read(s, reads);
    sqlite3_reset(s);
    return ok;
  }
  // What a program does with the row it read: takes its columns.
  static void Read(sqlite3_stmt* s, Reads* reads) {
    Row& row = reads->Add();
    row.id = sqlite3_column_int(s, 0);
    const unsigned char* name = sqlite3_column_text(s, 1);
    // Asked for after sqlite3_column_text, so that the count belongs to the UTF-8 text just
    // fetched.
    int bytes = sqlite3_column_bytes(s, 1);
    if (bytes > kNameLen) bytes = kNameLen;
    // Short names are padded with blanks to kNameLen, without a terminator: "ab" becomes a, b and
    // then spaces. A NULL name stays all blanks.
    std::memset(row.name, ' ', kNameLen);
    // The copy is made here because SQLite's pointer is good only until the next step or reset.
    if (name) std::memcpy(row.name, name, static_cast<size_t>(bytes));
    row.date = sqlite3_column_int(s, 2);
    row.amount = sqlite3_column_double(s, 3);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* get_id_ = nullptr;
  sqlite3_stmt* get_name_ = nullptr;
  sqlite3_stmt* scan_name_ = nullptr;
  sqlite3_stmt* scan_id_ = nullptr;
  sqlite3_stmt* set_next_ = nullptr;
  sqlite3_stmt* skip_ = nullptr;
  sqlite3_stmt* select1_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
};

}  // namespace

// Lite is local to this file, so this is how other code obtains one. The database does not exist
// until Open is called.
std::unique_ptr<Engine> MakeSqlite() {
  return std::make_unique<Lite>();
}

}  // namespace tb
