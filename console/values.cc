/*
 * Converts dates, times and numbers between field values and text, and tells which number texts
 * fit a field type. Dates pass through DaysFromCivil and CivilFromDays, which count from 1970, and
 * kDateBase shifts the result to the standard date in both directions. The parsers answer nullopt
 * to malformed or out-of-range text, while FormatDate and FormatTime fall back to the plain
 * number. NumberFits tries ParseInteger first and strtod for what that refuses. Nothing here
 * changes shared state.
 */
#include "console/values.h"

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/records.h"

namespace memsh {

namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years run from March here, so January and February belong to the year before and the leap day
  // comes last.
  y -= m <= 2;
  // An era is 400 years, 146097 days. Subtracting 399 makes the division round down for negative
  // years too.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: for 28 December the month index is 9, (153 * 9 + 2) / 5 = 275, and 275 +
  // 28 - 1 = 302.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 1 March of year 0 to 1970-01-01.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Taking out the leap days first keeps the last day of an era in it: 146096 - 100 + 4 - 1 =
  // 145999, and 145999 / 365 is 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March, so 10 and 11 are January and February, which the last line moves
  // to the next civil year.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

// Day 0 of the standard date.
const int64_t kDateBase = DaysFromCivil(1800, 12, 28);

bool ReadUnsigned(std::string_view s, unsigned* out) {
  // Nine digits at most keep the value within 32 bits. The digit test refuses signs and blanks.
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool IsLeap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

std::optional<int64_t> ParseDate(std::string_view text) {
  size_t a = text.find('-');
  size_t b = a == std::string_view::npos ? a : text.find('-', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  unsigned y, m, d;
  if (!ReadUnsigned(text.substr(0, a), &y) || !ReadUnsigned(text.substr(a + 1, b - a - 1), &m) ||
      !ReadUnsigned(text.substr(b + 1), &d))
    return std::nullopt;
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1800 || y > 9999 || m < 1 || m > 12 || d < 1) return std::nullopt;
  // m is known to be 1 to 12 by now, which the index needs. February 1900 gets 28 days, February
  // 2000 gets 29.
  unsigned limit = kDays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0);
  if (d > limit) return std::nullopt;
  int64_t day = DaysFromCivil(y, m, d) - kDateBase;
  // The year test lets 1800-01-01 to 1800-12-28 through; they give 0 or less and are refused here.
  if (day < 1) return std::nullopt;
  return day;
}

std::string FormatDate(int64_t day) {
  if (day <= 0) return std::to_string(day);  // no date (or out of range): the number
  int64_t y;
  unsigned m, d;
  CivilFromDays(day + kDateBase, &y, &m, &d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return buf;
}

std::optional<int64_t> ParseTime(std::string_view text) {
  unsigned h = 0, mi = 0, s = 0, cs = 0;
  size_t a = text.find(':');
  if (a == std::string_view::npos) return std::nullopt;
  if (!ReadUnsigned(text.substr(0, a), &h)) return std::nullopt;
  std::string_view rest = text.substr(a + 1);
  size_t b = rest.find(':');
  if (!ReadUnsigned(rest.substr(0, b), &mi)) return std::nullopt;
  if (b != std::string_view::npos) {
    std::string_view sec = rest.substr(b + 1);
    size_t dot = sec.find('.');
    if (!ReadUnsigned(sec.substr(0, dot), &s)) return std::nullopt;
    if (dot != std::string_view::npos) {
      std::string_view frac = sec.substr(dot + 1);
      if (frac.empty() || frac.size() > 2 || !ReadUnsigned(frac, &cs)) return std::nullopt;
      // A single digit is tenths: .5 is 50 hundredths, .05 is 5.
      if (frac.size() == 1) cs *= 10;
    }
  }
  if (h > 23 || mi > 59 || s > 59) return std::nullopt;
  // Midnight gives 1 and 23:59:59.99 gives 8640000, the upper bound FormatTime accepts.
  return ((h * 60 + mi) * 60 + s) * 100 + cs + 1;
}

std::string FormatTime(int64_t value) {
  if (value <= 0 || value > 8640000) return std::to_string(value);
  int64_t t = value - 1;
  char buf[32];
  // The value 4529679 gives t = 4529678: 78 hundredths, 56 seconds, 34 minutes, 12 hours.
  int cs = static_cast<int>(t % 100), s = static_cast<int>(t / 100 % 60),
      mi = static_cast<int>(t / 6000 % 60), h = static_cast<int>(t / 360000);
  if (cs != 0)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%02d", h, mi, s, cs);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, mi, s);
  return buf;
}

namespace {

// The largest magnitude a host float (Microsoft Binary Format) of `bits`
// significant bits holds, and the bound from which a store saturates
// (half a unit above it rounds away).
double HostFloatLimit(int bits) {
  // For 24 bits this is 2^127 - 2^102. For 56 bits a double cannot hold 2^56 - 0.5 and rounds it
  // to 2^56, so the limit is 2^127 itself, and NumberFits compares with a strict less-than.
  return std::ldexp(std::ldexp(1.0, bits) - 0.5, 127 - bits);
}
double HostFloatMax(int bits) {
  return std::ldexp(std::ldexp(1.0, bits) - 1.0, 127 - bits);
}

std::string Shortest(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.8g", v);
  return buf;
}

}  // namespace

bool NumberFits(uint8_t type, const std::string& s) {
  double v;
  // ParseInteger refuses fractions, exponents, blanks and magnitudes above 2^62, which then go to
  // strtod.
  if (auto n = ParseInteger(s)) {
    v = static_cast<double>(*n);  // the common case, without strtod
  } else {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return true;  // blank: 0
    char* end = nullptr;
    v = std::strtod(s.c_str() + b, &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // Anything but blanks after the number fails, and 1e999 overflows to infinity and fails too.
    if (end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
  }
  // Halves go to the even neighbour in the default rounding mode: 255.4 fits a BYTE as 255, 255.5
  // becomes 256 and does not.
  double r = std::nearbyint(v);
  switch (type) {
    case TYPE_BYTE:
      return r >= 0 && r <= 255;
    case TYPE_SHORT:
      return r >= -32768 && r <= 32767;
    case TYPE_USHORT:
      return r >= 0 && r <= 65535;
    case TYPE_LONG:
    case TYPE_DATE:
    case TYPE_TIME:
      return r >= -2147483648.0 && r <= 2147483647.0;
    case TYPE_ULONG:
      return r >= 0 && r <= 4294967295.0;
    case TYPE_SREAL:
      return std::isfinite(static_cast<float>(v));
    case TYPE_BFLOAT4:
      return std::fabs(v) < HostFloatLimit(24);
    case TYPE_BFLOAT8:
      return std::fabs(v) < HostFloatLimit(56);
    // Decimals and other types without a case also end here and are accepted once the text is a
    // finite number.
    default:  // REAL
      return true;
  }
}

std::string NumberRange(uint8_t type, uint32_t digits, uint8_t places) {
  switch (type) {
    case TYPE_BYTE:
      return "0 to 255";
    case TYPE_SHORT:
      return "-32768 to 32767";
    case TYPE_USHORT:
      return "0 to 65535";
    case TYPE_LONG:
      return "-2147483648 to 2147483647";
    case TYPE_ULONG:
      return "0 to 4294967295";
    case TYPE_SREAL:
      return "-" + Shortest(FLT_MAX) + " to " + Shortest(FLT_MAX);
    case TYPE_REAL:
      return "finite numbers";
    case TYPE_BFLOAT4:
      return "-" + Shortest(HostFloatMax(24)) + " to " + Shortest(HostFloatMax(24));
    case TYPE_BFLOAT8:
      return "-" + Shortest(HostFloatMax(56)) + " to " + Shortest(HostFloatMax(56));
    case TYPE_DECIMAL:
    case TYPE_PDECIMAL: {
      // 5 digits with 2 places give 999.99; 2 digits with 2 places leave no whole digit and give
      // 0.99.
      uint32_t whole = digits > places ? digits - places : 0;
      std::string max =
          (whole ? std::string(whole, '9') : "0") + (places ? "." + std::string(places, '9') : "");
      return "-" + max + " to " + max;
    }
    default:
      return "";
  }
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  bool neg = false;
  if (!text.empty() && text[0] == '-') {
    neg = true;
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  // The bound keeps the cast and the negation within int64_t.
  if (v > (uint64_t{1} << 62)) return std::nullopt;
  return neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

std::string TypeName(uint8_t type) {
  switch (type) {
    case TYPE_BYTE:
      return "BYTE";
    case TYPE_SHORT:
      return "SHORT";
    case TYPE_USHORT:
      return "USHORT";
    case TYPE_DATE:
      return "DATE";
    case TYPE_TIME:
      return "TIME";
    case TYPE_LONG:
      return "LONG";
    case TYPE_ULONG:
      return "ULONG";
    case TYPE_SREAL:
      return "SREAL";
    case TYPE_REAL:
      return "REAL";
    case TYPE_DECIMAL:
      return "DECIMAL";
    case TYPE_PDECIMAL:
      return "PDECIMAL";
    case TYPE_BFLOAT4:
      return "BFLOAT4";
    case TYPE_BFLOAT8:
      return "BFLOAT8";
    case TYPE_STRING:
      return "STRING";
    case TYPE_CSTRING:
      return "CSTRING";
    case TYPE_PSTRING:
      return "PSTRING";
    case TYPE_GROUP:
      return "GROUP";
    default:
      return "TYPE " + std::to_string(type);
  }
}

bool IsNumericType(uint8_t type) {
  switch (type) {
    case TYPE_BYTE:
    case TYPE_SHORT:
    case TYPE_USHORT:
    case TYPE_DATE:
    case TYPE_TIME:
    case TYPE_LONG:
    case TYPE_ULONG:
    case TYPE_SREAL:
    case TYPE_REAL:
    case TYPE_DECIMAL:
    case TYPE_PDECIMAL:
    case TYPE_BFLOAT4:
    case TYPE_BFLOAT8:
      return true;
    default:
      return false;
  }
}

bool IsStringType(uint8_t type) {
  return type == TYPE_STRING || type == TYPE_CSTRING || type == TYPE_PSTRING;
}

std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  return out;
}

bool IsText(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return false;
      ++i;
      continue;
    }
    size_t n = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    // n counts the bytes after the lead byte, so i + n is the last one and must lie inside the
    // text.
    if (n == 0 || c == 0xC0 || c == 0xC1 || i + n >= bytes.size()) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

}  // namespace memsh
