// The rows table_bench works on and what each repetition asks of the
// engines: made once per size, the same for both engines.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "bench/table_bench.h"

namespace tb {

// Makes the test rows and the list of operations from random generators seeded by the table size,
// so both engines get the same work and a rerun of the same build repeats it. Data draws the ADD
// order, two sets of names and the dates, then sorts the IDs by folded initial name. MakePlan
// draws its IDs and places from a second generator and uses that sorted order to find where a name
// starts. The order of the draws is part of the result: moving one changes the values after it.
int CompareFolded(const char* a, const char* b) {
  for (int i = 0; i < kNameLen; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

namespace {

// Names from a pool of about n / 2: each row takes one at random, its
// letters in a case of its own.
void MakeNames(std::mt19937_64& rng, int32_t n, std::vector<char>* out) {
  static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The extra one keeps the pool from being empty when n is 0 or 1; n = 1000 gives 501 names.
  const size_t pool = static_cast<size_t>(n) / 2 + 1;
  std::vector<char> base(pool * kNameLen);
  for (char& c : base) c = kChars[rng() % 36];
  // IDs start at 1, so slot 0 stays blank.
  out->assign(static_cast<size_t>(n + 1) * kNameLen, ' ');
  for (int32_t id = 1; id <= n; ++id) {
    const char* from = &base[(rng() % pool) * kNameLen];
    char* to = &(*out)[static_cast<size_t>(id) * kNameLen];
    // Bit i decides the case of character i, so one draw covers the whole name.
    uint64_t cases = rng();
    for (int i = 0; i < kNameLen; ++i) {
      char c = from[i];
      to[i] = (c >= 'A' && c <= 'Z' && ((cases >> i) & 1)) ? static_cast<char>(c + 32) : c;
    }
  }
}

}  // namespace

Data::Data(int32_t rows) : n(rows) {
  std::mt19937_64 rng(12345 + static_cast<uint64_t>(rows));
  add_order.resize(static_cast<size_t>(n));
  std::iota(add_order.begin(), add_order.end(), 1);
  std::shuffle(add_order.begin(), add_order.end(), rng);
  MakeNames(rng, n, &initial_names);
  MakeNames(rng, n, &new_names);
  dates.resize(static_cast<size_t>(n) + 1);
  for (int32_t& d : dates) d = static_cast<int32_t>(rng() % 20000);
  names = initial_names;
  by_name.resize(static_cast<size_t>(n));
  std::iota(by_name.begin(), by_name.end(), 1);
  std::sort(by_name.begin(), by_name.end(), [this](int32_t a, int32_t b) {
    int c = CompareFolded(InitialName(a), InitialName(b));
    // Breaking ties by ID leaves one possible order, which std::sort alone does not promise for
    // equal names.
    return c != 0 ? c < 0 : a < b;
  });
}

Plan MakePlan(const Data& d, int64_t ops_wanted, int64_t set_ops, int64_t skip_ops,
              int64_t trivial_ops) {
  std::mt19937_64 rng(999 + static_cast<uint64_t>(d.n));
  const size_t ops = static_cast<size_t>(std::min<int64_t>(ops_wanted, d.n));
  std::vector<int32_t> ids(static_cast<size_t>(d.n));
  std::iota(ids.begin(), ids.end(), 1);
  auto distinct = [&] {
    std::shuffle(ids.begin(), ids.end(), rng);
    // A prefix of a shuffled list of IDs has no repeats, which the count after the DELETEs depends
    // on.
    return std::vector<int32_t>(ids.begin(), ids.begin() + static_cast<ptrdiff_t>(ops));
  };
  Plan p;
  p.get_ids = distinct();
  p.get_name_ids = distinct();
  p.put_ids = distinct();
  p.delete_ids = distinct();
  // SET to a name starts at the first row of that name.
  for (int64_t i = 0; i < set_ops; ++i) {
    // With n = 1000 the place is 0 to 899, which leaves room for the kNextRows reads that follow.
    auto place = static_cast<int32_t>(rng() % static_cast<uint64_t>(d.n - kNextRows));
    while (place > 0 &&
           CompareFolded(d.InitialName(d.by_name[static_cast<size_t>(place)]),
                         d.InitialName(d.by_name[static_cast<size_t>(place - 1)])) == 0) {
      // If places 7, 8 and 9 share a name, a draw of 9 becomes 7.
      --place;
    }
    p.set_positions.push_back(place);
  }
  for (int64_t i = 0; i < skip_ops; ++i) {
    p.skip_counts.push_back(static_cast<int32_t>(rng() % static_cast<uint64_t>(d.n)));
  }
  p.trivial_ops = trivial_ops;
  return p;
}

}  // namespace tb
