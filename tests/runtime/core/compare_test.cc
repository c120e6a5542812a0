// Collation and the comparison of field values by type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/compare.h"
#include "host/decimal.h"
#include "host/records.h"

namespace {

TEST(Collation, ByteOrderAndAsciiCaseFold) {
  EXPECT_EQ(Orv$isfcompare("abc", "abd", 3), -1);
  EXPECT_EQ(Orv$isfcompare("a", "z", 1), -1);    // normalised, not 'a' - 'z'
  EXPECT_EQ(Orv$isfcompare("\x80", "a", 1), 1);  // bytes are unsigned
  EXPECT_EQ(Orv$isfcompare("abc", "ABC", 3), 1);
  EXPECT_EQ(Orv$isfcompare("x", "y", 0), 0);
  EXPECT_EQ(Orv$isficompare("Hello", "hELLO", 5), 0);
  EXPECT_EQ(Orv$isficompare("a[", "A_", 2), -1);     // '[' < '_' once folded onto upper case
  EXPECT_EQ(Orv$isficompare("\xE9", "\xC9", 1), 1);  // beyond ASCII: by byte
  char s[] = "abz{\xE9";
  Orv$isftoupper(s, 5);
  EXPECT_STREQ(s, "ABZ{\xE9");
}

// Upper-casing works on whole words and a byte tail: every byte value, at
// every place of a word and in the tail, against the rule for one byte
// (a-z onto A-Z, nothing else), and nothing past n is touched.
TEST(Collate, UpperCasesEveryByteValueAtEveryPlace) {
  for (int32_t n : {1, 7, 8, 9, 16, 20, 23}) {
    for (int32_t at = 0; at < n; ++at) {
      for (int v = 0; v < 256; ++v) {
        uint8_t buf[32];
        std::memset(buf, 'q', sizeof buf);
        buf[at] = static_cast<uint8_t>(v);
        Orv$isftoupper(buf, n);
        const uint8_t want = (v >= 'a' && v <= 'z') ? static_cast<uint8_t>(v - 32) : v;
        ASSERT_EQ(buf[at], want) << "n " << n << " at " << at << " byte " << v;
        for (int32_t i = 0; i < n; ++i) {
          if (i != at) {
            ASSERT_EQ(buf[i], 'Q') << "n " << n << " at " << i;
          }
        }
        ASSERT_EQ(buf[n], 'q') << "n " << n;
      }
    }
  }
}

struct Case {
  const char* what;
  uint8_t type;
  std::string a, b;
  int32_t nocase;
  int32_t expected;
};

template <typename T>
std::string Bytes(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string Mbf4(double v) {
  char b[4];
  Orv$bstorefloat4(b, v);
  return std::string(b, 4);
}

std::string Mbf8(double v) {
  char b[8];
  Orv$bstorefloat(b, v);
  return std::string(b, 8);
}

std::string Dec(uint8_t type, const char* text, uint32_t n, uint32_t places) {
  std::string b(n, '\0');
  EXPECT_EQ(Orv$DecFromText(type, b.data(), n, places, text, -1), DEC_OK) << text;
  return b;
}

TEST(CompareField, EveryTypeByItsValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string p3 = std::string(
                        "\x03"
                        "abc",
                        4),
                    p5 = std::string(
                        "\x05"
                        "abcde",
                        6);
  const Case cases[] = {
      {"byte", 1, Bytes<uint8_t>(200), Bytes<uint8_t>(7), 0, 1},
      {"short signed", 2, Bytes<int16_t>(1), Bytes<int16_t>(-1), 0, 1},
      {"ushort unsigned", 3, Bytes<uint16_t>(1), Bytes<uint16_t>(65535), 0, -1},
      {"date signed", 4, Bytes<int32_t>(-5), Bytes<int32_t>(3), 0, -1},
      {"long equal", 6, Bytes<int32_t>(42), Bytes<int32_t>(42), 0, 0},
      {"ulong unsigned", 7, Bytes<uint32_t>(0x80000000u), Bytes<uint32_t>(1), 0, 1},
      {"sreal", 8, Bytes<float>(-0.5f), Bytes<float>(0.25f), 0, -1},
      {"sreal zeros", 8, Bytes<float>(-0.0f), Bytes<float>(0.0f), 0, 0},
      {"sreal NaN above", 8, Bytes<float>(std::nanf("")), Bytes<float>(1e30f), 0, 1},
      {"sreal NaN on the right", 8, Bytes<float>(1.0f), Bytes<float>(std::nanf("")), 0, -1},
      {"real NaN equal", 9, Bytes<double>(nan), Bytes<double>(-nan), 0, 0},
      {"real NaN above inf", 9, Bytes<double>(nan), Bytes<double>(inf), 0, 1},
      {"real", 9, Bytes<double>(2.5), Bytes<double>(2.25), 0, 1},
      // Bytes would order these the other way round.
      {"bfloat4 by value", 13, Mbf4(-1.0), Mbf4(0.5), 0, -1},
      {"bfloat8 by value", 14, Mbf8(256.0), Mbf8(-300.0), 0, 1},
      {"bfloat8 equal", 14, Mbf8(0.1), Mbf8(0.1), 0, 0},
      {"string", 18, "abc ", "abd ", 0, -1},
      {"string case", 18, "Abc ", "aBC ", 0, -1},
      {"string nocase", 18, "Abc ", "aBC ", 1, 0},
      {"cstring", 19, std::string("ab\0x", 4), std::string("ab\0y", 4), 0, 0},
      {"cstring prefix", 19, std::string("ab\0\0", 4), std::string("abc\0", 4), 0, -1},
      {"cstring unterminated", 19, "abcd", "abce", 0, -1},
      {"cstring nocase", 19, std::string("ABc\0", 4), std::string("abC\0", 4), 1, 0},
      {"pstring shorter first", 20, p3 + "zz", p5, 0, -1},
      {"pstring nocase", 20,
       std::string("\x02"
                   "Ab",
                   3),
       std::string("\x02"
                   "aB",
                   3),
       1, 0},
      // A length byte beyond the field is bounded by the field (size - 1).
      {"pstring long length byte", 20,
       std::string("\xC8"
                   "abc",
                   4),
       p3, 0, 0},
      {"decimal", 10, Dec(10, "-1.00", 4, 2), Dec(10, "0.50", 4, 2), 0, -1},
      {"decimal negatives", 10, Dec(10, "-2.00", 4, 2), Dec(10, "-10.00", 4, 2), 0, 1},
      {"decimal minus zero", 10, std::string("\xD0\x00\x00", 3), std::string(3, '\0'), 0, 0},
      {"pdecimal", 11, Dec(11, "12.5", 3, 1), Dec(11, "3.0", 3, 1), 0, 1},
      {"pdecimal equal", 11, Dec(11, "-7", 3, 0), Dec(11, "-7", 3, 0), 0, 0},
      {"group as bytes", 22, "aB", "Ab", 0, 1},
      {"group nocase", 22, "aB", "Ab", 1, 0},
      {"other type by bytes", 16, "\x01\x02", "\x01\x03", 0, -1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.a.size(), c.b.size()) << c.what;
    EXPECT_EQ(Orv$CompareField(c.type, c.a.data(), c.b.data(), static_cast<uint32_t>(c.a.size()),
                               c.nocase),
              c.expected)
        << c.what;
    EXPECT_EQ(Orv$CompareField(c.type, c.b.data(), c.a.data(), static_cast<uint32_t>(c.a.size()),
                               c.nocase),
              -c.expected)
        << c.what << " (swapped)";
  }
}

// Values are never read past their size: a number field shorter than its
// type compares the bytes it has, a length byte stops at the field's end.
TEST(CompareField, StaysInsideTheValue) {
  std::vector<uint8_t> a = {0x01, 0x02}, b = {0x01, 0x03};
  EXPECT_EQ(Orv$CompareField(TYPE_LONG, a.data(), b.data(), 2, 0), -1);
  EXPECT_EQ(Orv$CompareField(TYPE_REAL, a.data(), b.data(), 2, 0), -1);
  std::vector<uint8_t> p = {0xFF, 'a'}, q = {0xFF, 'a'};  // exactly 2 bytes under ASan
  EXPECT_EQ(Orv$CompareField(TYPE_PSTRING, p.data(), q.data(), 2, 0), 0);
  EXPECT_EQ(Orv$CompareField(TYPE_PSTRING, p.data(), q.data(), 0, 0), 0);
  std::vector<char> s(3, 'x'), t(3, 'x');
  EXPECT_EQ(Orv$CompareField(TYPE_CSTRING, s.data(), t.data(), 3, 0), 0);
}

// Sorting by the comparison gives a consistent order even with NaNs: the
// comparison is a total order, so a negated (descending) one is its exact
// reverse.
TEST(CompareField, RealsSortInATotalOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> v = {3, nan, -1, nan, 0, -std::numeric_limits<double>::infinity(), 2, nan};
  auto cmp = [](double x, double y) { return Orv$CompareField(TYPE_REAL, &x, &y, 8, 0); };
  std::sort(v.begin(), v.end(), [&](double x, double y) { return cmp(x, y) < 0; });
  for (size_t i = 0; i < 5; ++i) EXPECT_FALSE(std::isnan(v[i])) << i;
  for (size_t i = 5; i < v.size(); ++i) EXPECT_TRUE(std::isnan(v[i])) << i;
  for (size_t i = 0; i + 1 < v.size(); ++i) EXPECT_LE(cmp(v[i], v[i + 1]), 0) << i;
  std::sort(v.begin(), v.end(), [&](double x, double y) { return -cmp(x, y) < 0; });
  EXPECT_TRUE(std::isnan(v[0]));
  EXPECT_EQ(v.back(), -std::numeric_limits<double>::infinity());
}

}  // namespace
