// Splitting driver strings into switches.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/drvstring.h"

namespace {

// One switch as the parser reported it. An absent value differs from an empty one: "/BAR" has
// none, while "FOO= " has "".
struct Seen {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const Seen&) const = default;
};

class Collector : public DriverStringParser {
 public:
  explicit Collector(int stop_after = -1) : stop_after_(stop_after) {}
  // Copies by the given lengths and keeps a null value as no value. Returning false ends the
  // split: with stop_after 1 the first call makes the size 1, and 1 < 1 is false. A negative limit
  // never stops.
  bool Switch(const char* name, int32_t name_len, const char* value, int32_t value_len) override {
    Seen s{std::string(name, name_len), std::nullopt};
    if (value != nullptr) s.value = std::string(value, value_len);
    seen.push_back(s);
    return stop_after_ < 0 || static_cast<int>(seen.size()) < stop_after_;
  }
  std::vector<Seen> seen;

 private:
  int stop_after_;
};

TEST(DriverStringTest, Cases) {
  struct Case {
    const char* text;
    std::vector<Seen> want;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"/THREADEDCONTENT", {{"THREADEDCONTENT", std::nullopt}}},
      {"THREADEDCONTENT", {{"THREADEDCONTENT", std::nullopt}}},
      {"threadedcontent = x", {{"threadedcontent", "x"}}},
      {"\tthreadedcontent=\t x  ", {{"threadedcontent", "x"}}},
      {"//", {}},
      {"//FOO", {{"FOO", std::nullopt}}},
      {"FOO=1 /BAR", {{"FOO", "1"}, {"BAR", std::nullopt}}},
      {"FOO=1/BAR=2", {{"FOO", "1"}, {"BAR", "2"}}},
      {"/A /B\t/C", {{"A", std::nullopt}, {"B", std::nullopt}, {"C", std::nullopt}}},
      {"FOO= /BAR", {{"FOO", ""}, {"BAR", std::nullopt}}},
      {"=x /A", {{"A", std::nullopt}}},
      // A value runs to the next "/": a name without its own "/" is part of it.
      {"FOO=1 THREADEDCONTENT", {{"FOO", "1 THREADEDCONTENT"}}},
      {"/", {}},
  };
  for (const Case& c : cases) {
    Collector p;
    // The result is the number of switches reported. A piece without a name is neither reported
    // nor counted, so "=x /A" gives 1.
    int32_t n = p.Parse(c.text, 1);
    EXPECT_EQ(p.seen, c.want) << '"' << c.text << '"';
    EXPECT_EQ(n, static_cast<int32_t>(c.want.size())) << c.text;
    EXPECT_EQ(p.flags(), 1);
  }
  Collector none;
  EXPECT_EQ(none.Parse(nullptr, 0), 0);
}

TEST(DriverStringTest, CallbackStopsTheSplit) {
  Collector p(1);
  // The switch whose callback asked to stop is still counted.
  EXPECT_EQ(p.Parse("/A /B /C", 0), 1);
  ASSERT_EQ(p.seen.size(), 1u);
  EXPECT_EQ(p.seen[0].name, "A");
}

TEST(DriverStringTest, SplitWithoutParserMatchesParse) {
  const char* text = "/THREADEDCONTENT FOO = bar//BAZ";
  std::vector<Seen> split;
  // The plain function takes the length, 31 for this text, and hands the last argument back as
  // user, which is how a lambda without captures reaches the vector. The empty piece between the
  // two slashes adds nothing to the count.
  int32_t n = DriverStringSplit(
      text, 31,
      [](void* user, const char* name, int32_t nl, const char* value, int32_t vl) {
        Seen s{std::string(name, nl), std::nullopt};
        if (value) s.value = std::string(value, vl);
        static_cast<std::vector<Seen>*>(user)->push_back(s);
        return true;
      },
      &split);
  Collector p;
  EXPECT_EQ(p.Parse(text, 0), n);
  EXPECT_EQ(split, p.seen);
  EXPECT_EQ(n, 2);  // "FOO = bar" is the value of the first switch
}

}  // namespace
