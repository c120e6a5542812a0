// table_bench's checks: every row an engine read against the rows the data
// says its table holds.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/table_bench.h"

namespace tb {
namespace {

// Compares what an engine read, or what its table holds after a workload, with the rows Data and
// Plan predict, and returns the first mismatch as text, or an empty string when there is none.
// CheckReads picks the test for the workload: it counts the rows first, then puts them through
// CheckRow or CheckPlace. CheckAfterPut and CheckAfterDelete query the engine itself. Rows are
// compared with Data::names, so the caller must keep those names in step with the table.
std::string Describe(const Row& r) {
  char buf[96];
  // Names fill all kNameLen bytes and carry no terminating zero, so the precision is what stops
  // the read at the end of the field.
  std::snprintf(buf, sizeof buf, "row {ID %d, NAME '%.*s', DATE %d, AMOUNT %g}", r.id, kNameLen,
                r.name, r.date, r.amount);
  return buf;
}

// "" when the row is one the table holds now, as the data has it.
std::string CheckRow(const Data& d, const Row& r) {
  // The range test comes first because the ID indexes the name and date arrays below, and a scan
  // in CheckReads uses it as an index after this check.
  if (r.id < 1 || r.id > d.n) return Describe(r) + ": no such ID";
  // The name must match byte for byte, letter case included. Amounts are multiples of a quarter,
  // which a double holds exactly (ID 7 gives 1.75), so they can be compared without a tolerance.
  if (std::memcmp(r.name, d.Name(r.id), kNameLen) != 0 || r.date != d.Date(r.id) ||
      r.amount != Data::Amount(r.id)) {
    return Describe(r) + ": the table holds NAME '" + std::string(d.Name(r.id), kNameLen) +
           "' DATE " + std::to_string(d.Date(r.id)) + " for it";
  }
  return "";
}

// The row at place i of a read in NAME order has the name at place `place`.
std::string CheckPlace(const Data& d, const Row& r, int32_t place) {
  std::string e = CheckRow(d, r);
  if (!e.empty()) return e;
  // by_name orders the initial names while CheckRow uses the present ones, so a place can be
  // checked only while the two agree, that is, before the PUTs. Rows with equal folded names may
  // come in either order, since the name is compared and not the ID.
  const char* want = d.InitialName(d.by_name[static_cast<size_t>(place)]);
  if (CompareFolded(r.name, want) != 0) {
    return Describe(r) + " at place " + std::to_string(place) + " in NAME order, where '" +
           std::string(want, kNameLen) + "' belongs";
  }
  return "";
}

std::string Count(const Reads& reads, size_t want) {
  // The length of reads.rows is no guide, as Reset never shrinks it. Rows past the room count as
  // read, so an engine that returns too many is caught.
  if (reads.count == want && reads.overflow == 0) return "";
  return std::to_string(reads.count + reads.overflow) + " rows read, not " + std::to_string(want);
}

// "" when what an engine read in workload w is right.
}  // namespace

std::string CheckReads(Work w, const Data& d, const Plan& p, const Reads& reads,
                       bool reads_on_put) {
  const std::vector<Row>& rows = reads.rows;
  std::string e;
  switch (w) {
    case Work::kAdd:
    case Work::kTrivial:
    case Work::kDelete:
      return "";
    case Work::kScanNameFirst:
    case Work::kScanName:
    case Work::kScanId: {
      if (!(e = Count(reads, static_cast<size_t>(d.n))).empty()) return e;
      std::vector<char> seen(static_cast<size_t>(d.n) + 1, 0);
      for (int32_t i = 0; i < d.n; ++i) {
        const Row& r = rows[static_cast<size_t>(i)];
        if (w == Work::kScanId) {
          e = r.id == i + 1 ? CheckRow(d, r) : Describe(r) + " at place " + std::to_string(i);
        } else {
          e = CheckPlace(d, r, i);
        }
        if (!e.empty()) return e;
        // CheckPlace accepts any row of an equal name, so one row returned twice in place of its
        // twin would pass it. With exactly n rows and no repeat, every ID was read once.
        if (seen[static_cast<size_t>(r.id)]++) return Describe(r) + " read twice";
      }
      return "";
    }
    case Work::kPut:
      // An engine that reads before it writes is checked like GET by ID, but against put_ids.
      // Those reads hold the old names, so this must run before d takes the new ones.
      if (!reads_on_put) return Count(reads, 0);
      [[fallthrough]];
    case Work::kGetId: {
      const std::vector<int32_t>& ids = w == Work::kGetId ? p.get_ids : p.put_ids;
      if (!(e = Count(reads, ids.size())).empty()) return e;
      for (size_t i = 0; i < ids.size(); ++i) {
        if (rows[i].id != ids[i]) return Describe(rows[i]) + " for ID " + std::to_string(ids[i]);
        if (!(e = CheckRow(d, rows[i])).empty()) return e;
      }
      return "";
    }
    case Work::kGetName:
      if (!(e = Count(reads, p.get_name_ids.size())).empty()) return e;
      for (size_t i = 0; i < p.get_name_ids.size(); ++i) {
        const char* want = d.Name(p.get_name_ids[i]);
        if (!(e = CheckRow(d, rows[i])).empty()) return e;
        // Many rows can share a name, so any row with an equal folded name is accepted, not just
        // the one the plan took the name from.
        if (CompareFolded(rows[i].name, want) != 0) {
          return Describe(rows[i]) + " for NAME '" + std::string(want, kNameLen) + "'";
        }
      }
      return "";
    case Work::kSetNext: {
      if (!(e = Count(reads, p.set_positions.size() * kNextRows)).empty()) return e;
      for (size_t j = 0; j < p.set_positions.size(); ++j) {
        std::vector<int32_t> ids;
        for (int k = 0; k < kNextRows; ++k) {
          // The runs lie end to end, so row 5 of run 2 is rows[205]. This layout holds because the
          // count above has ruled out a run that ended early.
          const Row& r = rows[j * kNextRows + static_cast<size_t>(k)];
          if (!(e = CheckPlace(d, r, p.set_positions[j] + k)).empty()) return e;
          ids.push_back(r.id);
        }
        std::sort(ids.begin(), ids.end());
        if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
          return "a row read twice in " + std::to_string(kNextRows) + " NEXT";
        }
      }
      return "";
    }
    case Work::kSkip:
      if (!(e = Count(reads, p.skip_counts.size())).empty()) return e;
      for (size_t j = 0; j < p.skip_counts.size(); ++j) {
        // Places count from 0: skipping k rows and reading the next gives place k, and k = 0 gives
        // the first row.
        if (!(e = CheckPlace(d, rows[j], p.skip_counts[j])).empty()) return e;
      }
      return "";
    case Work::kBuild: {
      if (!(e = Count(reads, 1)).empty()) return e;
      if (!(e = CheckRow(d, rows[0])).empty()) return e;
      // The least name is searched for among the present names, since by_name describes the
      // initial ones. Name(1) exists because CheckRow has just found an ID within 1..n.
      const char* least = d.Name(1);
      for (int32_t id = 2; id <= d.n; ++id) {
        if (CompareFolded(d.Name(id), least) < 0) least = d.Name(id);
      }
      if (CompareFolded(rows[0].name, least) != 0) {
        return Describe(rows[0]) + " first in NAME order, where '" + std::string(least, kNameLen) +
               "' belongs";
      }
      return "";
    }
  }
  return "";
}

// After the PUTs: a sample of the moved rows has the new name in the
// table, and the NAME order the scans check is again the initial one once
// the next repetition starts from fresh tables.
std::string CheckAfterPut(const Data& d, const Plan& p, Engine* e) {
  // The step thins large plans: 2500 IDs give a step of 2 and 1250 rows checked, while fewer than
  // 2000 IDs are all checked.
  for (size_t i = 0; i < p.put_ids.size(); i += std::max<size_t>(1, p.put_ids.size() / 1000)) {
    Row r;
    if (!e->GetRow(p.put_ids[i], &r)) return "ID " + std::to_string(p.put_ids[i]) + " is gone";
    std::string err = CheckRow(d, r);
    if (!err.empty()) return err;
  }
  return "";
}

std::string CheckAfterDelete(const Data& d, const Plan& p, Engine* e) {
  int64_t rows = e->Rows();
  // This relies on the deleted IDs being distinct. It is not negative, so an engine that reports
  // -1 rows for a failure cannot match it.
  int64_t want = d.n - static_cast<int64_t>(p.delete_ids.size());
  if (rows != want) return std::to_string(rows) + " rows left, not " + std::to_string(want);
  size_t step = std::max<size_t>(1, p.delete_ids.size() / 1000);
  for (size_t i = 0; i < p.delete_ids.size(); i += step) {
    Row r;
    if (e->GetRow(p.delete_ids[i], &r)) return Describe(r) + " is still there after its DELETE";
  }
  return "";
}

}  // namespace tb
