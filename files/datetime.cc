/*
 * Converts between column numbers, where a date-time group of four consecutive fields counts as
 * one column, and 1-based field numbers. The conversions and the start test share an ascending
 * table of group starts, built on first use and cached in the Drv_FCB. If it cannot be allocated,
 * numbers pass through unchanged and the test answers false.
 */
#include "files/datetime.h"

#include <cstdlib>
#include <vector>

#include "files/blank.h"
#include "host/result_codes.h"

int32_t mem_datetime_table(Drv_FCB* fcb) {
  if (fcb->datetime_table != nullptr) return 0;
  std::vector<int32_t> starts;
  for (uint32_t n = 0; uint64_t{n} + 3 < fcb->nfields;) {
    if (mem_is_datetime_pair(fcb, n)) {
      starts.push_back(static_cast<int32_t>(n + 1));
      // Stepping over all four fields keeps groups from overlapping.
      n += 4;
    } else {
      ++n;
    }
  }
  // An empty table is still made, so that the scan runs once.
  int32_t* table = static_cast<int32_t*>(malloc(starts.empty() ? 1 : starts.size() * 4));
  if (table == nullptr) return ERR_NO_MEMORY;
  for (size_t i = 0; i < starts.size(); ++i) table[i] = starts[i];
  fcb->datetime_table = table;
  fcb->datetime_count = static_cast<uint32_t>(starts.size());
  return 0;
}

int32_t mem_column_to_field(Drv_FCB* fcb, int32_t k) {
  int64_t f = k;
  if (mem_datetime_table(fcb) == 0) {
    // With starts 3 and 8, column 4 becomes field 7, and column 6 becomes 9, then 12.
    for (uint32_t i = 0; i < fcb->datetime_count && fcb->datetime_table[i] < f; ++i) f += 3;
  }
  return f > INT32_MAX ? INT32_MAX : static_cast<int32_t>(f);
}

// With starts 3 and 8, field 9 loses 3, then 1, giving column 5.
int32_t mem_field_to_column(Drv_FCB* fcb, int32_t f) {
  int32_t column = f;
  if (mem_datetime_table(fcb) != 0) return column;
  for (uint32_t i = 0; i < fcb->datetime_count; ++i) {
    const int32_t t = fcb->datetime_table[i];
    if (t >= f) break;
    // The three fields after the pair's string belong to its column.
    column -= f <= t + 3 ? f - t : 3;
  }
  return column;
}

bool mem_datetime_starts_at(Drv_FCB* fcb, int32_t f) {
  if (mem_datetime_table(fcb) != 0) return false;
  for (uint32_t i = 0; i < fcb->datetime_count; ++i) {
    if (fcb->datetime_table[i] == f) return true;
  }
  return false;
}
