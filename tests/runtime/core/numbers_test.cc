// Host floating formats and decimals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "host/compare.h"
#include "host/decimal.h"

namespace {

// Pins down the stored bytes and the arithmetic of the number helpers: two binary float forms, two
// packed decimal forms (types 10 and 11) and a decimal stack. Hex writes bytes in memory order,
// high digit first, so the tables can state expected fields as text. Decimals go straight between
// text and field, or are pushed, combined and popped. The stack belongs to the thread and not to a
// test, so each test must leave it empty for the next.
std::string Hex(const void* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = static_cast<const uint8_t*>(p)[i];
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

TEST(BFloat, KnownBytesOfTheBinaryFormat) {
  const struct {
    double v;
    const char* single;
    const char* dbl;
  } cases[] = {
      {0.0, "00000000", "0000000000000000"},  {1.0, "00000081", "0000000000000081"},
      {-1.0, "00008081", "0000000000008081"}, {0.5, "00000080", "0000000000000080"},
      {10.0, "00002084", "0000000000002084"}, {-0.75, "0000C080", "000000000000C080"},
  };
  // The last byte is the exponent plus 128 and the byte before it starts with the sign, which
  // takes the place of the fraction's leading 1. So 10 is 0.625 * 2^4: exponent 84, and binary
  // .101 without its first bit gives 20. For -0.75 the exponent is 80, and 40 with the sign bit
  // gives C0.
  for (const auto& c : cases) {
    uint8_t s[4], d[8];
    Orv$bstorefloat4(s, c.v);
    Orv$bstorefloat(d, c.v);
    EXPECT_EQ(Hex(s, 4), c.single) << c.v;
    EXPECT_EQ(Hex(d, 8), c.dbl) << c.v;
    EXPECT_EQ(Orv$bloadfloat4(s), c.v);
    EXPECT_EQ(Orv$bloadfloat(d), c.v);
  }
  const uint8_t zero_exponent[8] = {1, 2, 3, 4, 5, 6, 7, 0};  // exponent 0 is zero
  EXPECT_EQ(Orv$bloadfloat(zero_exponent), 0.0);
  // The last four bytes share the zero exponent, so their nonzero fraction is ignored as well.
  EXPECT_EQ(Orv$bloadfloat4(zero_exponent + 4), 0.0);
}

TEST(BFloat, RoundTripsRoundingAndRange) {
  // The double form keeps every double of its range exactly; the single
  // form every float.
  for (double v : {3.141592653589793, -1e-30, 1e38, 123456789.123, -2.5e-38, 1.0 / 3}) {
    uint8_t d[8], s[4];
    Orv$bstorefloat(d, v);
    // Eight bytes less exponent and sign leave 55 fraction bits, more than the 52 a double stores,
    // so equality must be exact.
    EXPECT_EQ(Orv$bloadfloat(d), v) << v;
    // The cast does the rounding, so the store has nothing left to round.
    float f = static_cast<float>(v);
    Orv$bstorefloat4(s, f);
    EXPECT_EQ(Orv$bloadfloat4(s), static_cast<double>(f)) << v;
  }
  uint8_t s[4];
  Orv$bstorefloat4(s, 16777217.0);  // 2^24 + 1 rounds to even
  EXPECT_EQ(Orv$bloadfloat4(s), 16777216.0);
  // Halfway between 16777218 and 16777220; the second has the even last bit.
  Orv$bstorefloat4(s, 16777219.0);
  EXPECT_EQ(Orv$bloadfloat4(s), 16777220.0);
  // Beyond the range: the largest magnitude keeps the sign; NaN and
  // values below the smallest magnitude store zero.
  const double max = Orv$bloadfloat4("\xFF\xFF\x7F\xFF");
  // Exponent FF is 2^127 times a fraction just under 1, about 1.7014e38.
  EXPECT_GT(max, 1.7e38);
  Orv$bstorefloat4(s, -1e300);
  EXPECT_EQ(Orv$bloadfloat4(s), -max);
  Orv$bstorefloat4(s, std::numeric_limits<double>::infinity());
  EXPECT_EQ(Orv$bloadfloat4(s), max);
  Orv$bstorefloat4(s, std::nan(""));
  EXPECT_EQ(Orv$bloadfloat4(s), 0.0);
  Orv$bstorefloat4(s, 1e-300);
  EXPECT_EQ(Orv$bloadfloat4(s), 0.0);
}

// Text to field bytes and back, in both packed forms.
TEST(Decimal, FieldBytesAndText) {
  // A field of n bytes holds 2n-1 digits, places of them after the point. Type 10 puts the sign in
  // the first half byte (0 or D), type 11 in the last (C or D). Zero is stored as all zero bytes
  // in both, so "-0.00" loses its sign.
  const struct {
    uint8_t type;
    const char* text;
    uint32_t n, places;
    const char* hex;
    const char* back;
  } cases[] = {
      {10, "-123.45", 3, 2, "D12345", "-123.45"},
      {10, "123.45", 3, 2, "012345", "123.45"},
      {11, "123.45", 3, 2, "12345C", "123.45"},
      {11, "-0.5", 3, 2, "00050D", "-0.50"},
      {10, "0", 3, 2, "000000", "0.00"},
      {11, "-0.00", 3, 2, "000000", "0.00"},
      {10, "  +7 ", 2, 0, "0007", "7"},
      {10, ".5", 2, 1, "0005", "0.5"},
      {10, "1.005", 3, 2, "000101", "1.01"},  // half away from zero
      {10, "-1.005", 3, 2, "D00101", "-1.01"},
      {10, "1.004", 3, 2, "000100", "1.00"},
      {10, "99.995", 3, 2, "010000", "100.00"},  // rounding carries a digit
      {11, "1234567890123456789012345678901", 16, 0, "1234567890123456789012345678901C",
       "1234567890123456789012345678901"},
  };
  for (const auto& c : cases) {
    // The 55 filler shows up in the hex if a byte is left unwritten.
    std::string b(c.n, '\x55');
    ASSERT_EQ(Orv$DecFromText(c.type, b.data(), c.n, c.places, c.text, -1), DEC_OK) << c.text;
    EXPECT_EQ(Hex(b.data(), c.n), c.hex) << c.text;
    char out[64];
    int32_t len = Orv$DecToText(c.type, b.data(), c.n, c.places, out, sizeof out);
    EXPECT_STREQ(out, c.back) << c.text;
    EXPECT_EQ(len, static_cast<int32_t>(std::strlen(c.back)));
  }
}

TEST(Decimal, BadTextAndOverflowLeaveTheField) {
  // Three bytes with two places reach 999.99. 999.995 has only three whole digits but rounds to
  // 1000.00, which no longer fits.
  const struct {
    const char* text;
    int32_t result;
  } cases[] = {
      {"12a", DEC_BAD_TEXT},     {"", DEC_BAD_TEXT},    {"-", DEC_BAD_TEXT},
      {"1.2.3", DEC_BAD_TEXT},   {"1 2", DEC_BAD_TEXT}, {"1000", DEC_OVERFLOW},
      {"999.995", DEC_OVERFLOW},
  };
  for (const auto& c : cases) {
    uint8_t b[3] = {0x01, 0x23, 0x45};
    EXPECT_EQ(Orv$DecFromText(10, b, 3, 2, c.text, -1), c.result) << c.text;
    EXPECT_EQ(Hex(b, 3), "012345") << c.text;
  }
  uint8_t b[2] = {0, 0};
  EXPECT_EQ(Orv$DecFromText(10, b, 2, 0, "12345", 2), DEC_OK);  // length counts
  EXPECT_EQ(Hex(b, 2), "0012");
  char small[4];
  // The result is the full length of "-123.45", not the part that fitted: four bytes take three
  // characters and the terminator.
  EXPECT_EQ(Orv$DecToText(10, "\xD1\x23\x45", 3, 2, small, sizeof small), 7);
  EXPECT_STREQ(small, "-12");  // cut, terminated
}

TEST(Decimal, StackArithmeticAndComparison) {
  ASSERT_EQ(Orv$DStackDepth(), 0);
  char out[64];
  const struct {
    const char* a;
    const char* b;
    const char* sum;
    const char* diff;
    int cmp;
  } cases[] = {
      {"1.5", "2.25", "3.75", "-0.75", -1},
      {"1.50", "1.5", "3.00", "0.00", 0},  // places differ, values equal
      {"10.0", "9.99", "19.99", "0.01", 1},
      {"-3", "-3.001", "-6.001", "0.001", 1},
      {"99999999999999999999999999999", "1", "100000000000000000000000000000",
       "99999999999999999999999999998", 1},
  };
  // The value pushed last is the right-hand operand. Sums and differences keep the larger number
  // of places, so 1.50 + 1.5 gives 3.00.
  for (const auto& c : cases) {
    Orv$DPushText(c.a, -1);
    Orv$DPushText(c.b, -1);
    Orv$DecAdd();
    Orv$DPopText(out, sizeof out);
    EXPECT_STREQ(out, c.sum) << c.a << " + " << c.b;
    Orv$DPushText(c.a, -1);
    Orv$DPushText(c.b, -1);
    Orv$DecSub();
    Orv$DPopText(out, sizeof out);
    EXPECT_STREQ(out, c.diff) << c.a << " - " << c.b;
    Orv$DPushText(c.a, -1);
    Orv$DPushText(c.b, -1);
    EXPECT_EQ(Orv$DecDistinct(), c.cmp) << c.a << " vs " << c.b;
    EXPECT_EQ(Orv$DStackDepth(), 0);
  }
  // Field values of different places compare by value.
  Orv$DPushDec("\x00\x15\x00", 3, 3);  // 1.500
  Orv$DPushPdec("\x01\x5C", 2, 1);     // 1.5
  EXPECT_EQ(Orv$DecDistinct(), 0);
  EXPECT_EQ(Orv$DPushText("x", -1), DEC_BAD_TEXT);
  // A refused push leaves nothing behind on the stack.
  EXPECT_EQ(Orv$DStackDepth(), 0);
}

TEST(Decimal, IntegersInAndOut) {
  const struct {
    const char* text;
    uint32_t ulong;
    int32_t slong;
  } cases[] = {
      {"3.9", 3, 3},
      {"-3.9", 0, -3},
      {"5000000000", 4294967295u, 2147483647},
      {"-5000000000", 0, INT32_MIN},
      {"4294967295", 4294967295u, 2147483647},
      {"0.999", 0, 0},
  };
  // Fractions are cut toward zero and values out of range stop at the nearest limit, so -3.9 gives
  // 0 unsigned and -3 signed. Each pop consumes the value, hence the second push.
  for (const auto& c : cases) {
    Orv$DPushText(c.text, -1);
    EXPECT_EQ(Orv$DPopUlong(), c.ulong) << c.text;
    Orv$DPushText(c.text, -1);
    EXPECT_EQ(Orv$DPopLong(), c.slong) << c.text;
  }
  // The counting that the design-time window does: ULONG in, add, out.
  Orv$DPushULong(4294967294u);
  Orv$DPushULong(1);
  Orv$DecAdd();
  EXPECT_EQ(Orv$DPopUlong(), 4294967295u);
  Orv$DPushLong(-7);
  Orv$DPushLong(2);
  Orv$DecSub();
  EXPECT_EQ(Orv$DPopLong(), -9);
  // An empty stack pops zero; a distinct of one value empties the stack.
  EXPECT_EQ(Orv$DPopUlong(), 0u);
  EXPECT_EQ(Orv$DPopLong(), 0);
  uint8_t b[2] = {9, 9};
  EXPECT_EQ(Orv$DPopDec(b, 2, 0), DEC_EMPTY);
  // Popping from an empty stack leaves the field as it was.
  EXPECT_EQ(b[0], 9);
  Orv$DPushLong(1);
  EXPECT_EQ(Orv$DecDistinct(), 0);
  EXPECT_EQ(Orv$DStackDepth(), 0);
  Orv$DPushText("-12.345", -1);
  // -12.345 rounds to -12 at no places: digits 012, then D for minus.
  EXPECT_EQ(Orv$DPopPdec(b, 2, 0), DEC_OK);
  EXPECT_EQ(Hex(b, 2), "012D");
}

TEST(Decimal, EachThreadHasItsOwnStack) {
  Orv$DPushLong(5);
  int32_t other_depth = -1;
  std::thread t([&] {
    other_depth = Orv$DStackDepth();
    Orv$DPushLong(1);
    Orv$DPushLong(2);
  });
  t.join();
  EXPECT_EQ(other_depth, 0);
  EXPECT_EQ(Orv$DStackDepth(), 1);
  // Gets back this thread's value and also empties the stack for later tests.
  EXPECT_EQ(Orv$DPopLong(), 5);
}

}  // namespace
