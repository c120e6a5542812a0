// Exact decimal values and the two packed decimal field formats.
#include "runtime/core/decimal_value.h"

#include <algorithm>
#include <cstring>

#include "host/dcheck.h"

namespace orv_decimal {
namespace {

inline uint8_t Nibble(const uint8_t* p, uint32_t i) {
  // Nibble 0 is the high half of byte 0, so even positions are high halves and odd ones low: in 12
  // 3D, nibble 2 is 3.
  return (i & 1) ? (p[i >> 1] & 0x0F) : (p[i >> 1] >> 4);
}

inline void SetNibble(uint8_t* p, uint32_t i, uint8_t v) {
  if (i & 1) {
    p[i >> 1] = static_cast<uint8_t>((p[i >> 1] & 0xF0) | v);
  } else {
    p[i >> 1] = static_cast<uint8_t>((p[i >> 1] & 0x0F) | (v << 4));
  }
}

inline uint8_t Digit(uint8_t nibble) {
  // A nibble above 9 in a digit position counts as zero, so a damaged field still gives a value.
  return nibble > 9 ? 0 : nibble;
}
inline bool NegativeSign(uint8_t nibble) {
  return nibble == 0xB || nibble == 0xD;
}

// Nibble positions of the sign and of the first digit, for n bytes.
inline uint32_t SignAt(uint8_t type, uint32_t n) {
  // With n = 3 there are six nibbles. Type 11 has digits in 0 to 4 and the sign in 5; type 10 has
  // the sign in 0 and digits in 1 to 5.
  return type == 11 ? 2 * n - 1 : 0;
}
inline uint32_t FirstDigitAt(uint8_t type) {
  return type == 11 ? 0 : 1;
}

void StripLeadingZeros(std::string* d) {
  size_t z = d->find_first_not_of('\0');
  // Zero is the empty string, the one form of zero that the magnitude helpers and the sign rule
  // rely on.
  if (z == std::string::npos) {
    d->clear();
  } else if (z > 0) {
    d->erase(0, z);
  }
}

// Magnitudes: digit values, most significant first, no leading zeros.
int CompareMag(const std::string& a, const std::string& b) {
  // Without leading zeros the longer magnitude is the larger one; only equal lengths need a
  // digit-by-digit comparison.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int r = std::memcmp(a.data(), b.data(), a.size());
  return (r > 0) - (r < 0);
}

std::string AddMag(const std::string& a, const std::string& b) {
  // One extra place takes the last carry: 99 + 1 fills three digits as 100. When no carry comes,
  // the strip below removes it.
  std::string r(std::max(a.size(), b.size()) + 1, '\0');
  int carry = 0;
  size_t i = a.size(), j = b.size(), k = r.size();
  while (k > 0) {
    int s = carry;
    if (i > 0) s += a[--i];
    if (j > 0) s += b[--j];
    r[--k] = static_cast<char>(s % 10);
    carry = s / 10;
  }
  StripLeadingZeros(&r);
  return r;
}

// REQUIRES: a >= b.
std::string SubMag(const std::string& a, const std::string& b) {
  DCHECK(CompareMag(a, b) >= 0);
  std::string r(a.size(), '\0');
  int borrow = 0;
  size_t i = a.size(), j = b.size();
  while (i > 0) {
    --i;
    // A digit below zero borrows ten from the next place: 100 - 1 gives 9, 9, 0 from the right,
    // stripped to 99. With a < b the final borrow would be lost.
    int s = a[i] - borrow - (j > 0 ? b[--j] : 0);
    borrow = s < 0;
    r[i] = static_cast<char>(s < 0 ? s + 10 : s);
  }
  StripLeadingZeros(&r);
  return r;
}

}  // namespace

void DecValue::Normalize() {
  StripLeadingZeros(&digits_);
  // Zero never carries a sign, which lets Compare decide on signs alone when they differ.
  if (digits_.empty()) neg_ = false;
}

void DecValue::Rescale(uint32_t scale) {
  if (scale <= scale_) return;
  // Appended zeros keep the value while the scale grows: 1.5 at scale 3 goes from digits 15 to
  // 1500. Zero stays empty, since zeros added to it would be leading ones.
  if (!digits_.empty()) digits_.append(scale - scale_, '\0');
  scale_ = scale;
}

DecValue DecValue::FromInt(int64_t v) {
  DecValue d;
  // Negating as unsigned also works for the lowest int64_t, whose magnitude has no signed form.
  uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  d.neg_ = v < 0;
  while (mag != 0) {
    d.digits_.insert(d.digits_.begin(), static_cast<char>(mag % 10));
    mag /= 10;
  }
  d.Normalize();
  return d;
}

DecValue DecValue::FromPacked(uint8_t type, const void* p, uint32_t n, uint32_t places) {
  DecValue d;
  d.scale_ = places;
  if (n == 0) return d;
  const uint8_t* b = static_cast<const uint8_t*>(p);
  uint32_t first = FirstDigitAt(type);
  d.digits_.reserve(2 * n - 1);
  for (uint32_t i = 0; i < 2 * n - 1; ++i) {
    d.digits_.push_back(static_cast<char>(Digit(Nibble(b, first + i))));
  }
  d.neg_ = NegativeSign(Nibble(b, SignAt(type, n)));
  // Drops the field's padding zeros and turns a stored negative zero into plain zero.
  d.Normalize();
  return d;
}

bool DecValue::FromText(const char* text, size_t len, DecValue* out) {
  size_t i = 0;
  auto blank = [&](size_t k) { return text[k] == ' ' || text[k] == '\t'; };
  while (i < len && blank(i)) ++i;
  DecValue d;
  if (i < len && (text[i] == '-' || text[i] == '+')) d.neg_ = text[i++] == '-';
  bool any_digit = false, point = false;
  for (; i < len; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      d.digits_.push_back(static_cast<char>(c - '0'));
      if (point) ++d.scale_;
      any_digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  while (i < len && blank(i)) ++i;
  // Rejects text with no digit, such as "-" or ".", and text with anything but blanks after the
  // number. Both ".5" and "5." pass. *out is untouched on failure.
  if (!any_digit || i != len) return false;
  d.Normalize();
  *out = std::move(d);
  return true;
}

bool DecValue::ToPacked(uint8_t type, void* p, uint32_t n, uint32_t places) const {
  if (n == 0) return false;
  std::string mag = digits_;
  if (scale_ > places) {
    uint32_t drop = scale_ - places;
    bool up = false;
    if (drop <= mag.size()) {
      // The highest dropped digit decides, and halves round away from zero: 1.25 to one place
      // drops the 5, and 12 becomes 13. The sign plays no part, so -1.25 gives -1.3.
      up = mag[mag.size() - drop] >= 5;
      mag.resize(mag.size() - drop);
    } else {
      mag.clear();  // every digit lies below the places kept, and below 0.5
    }
    StripLeadingZeros(&mag);
    if (up) mag = AddMag(mag, std::string(1, '\1'));
  } else if (!mag.empty()) {
    mag.append(places - scale_, '\0');
  }
  uint32_t capacity = 2 * n - 1;
  // Checked after rounding, which can add a digit: 9.5 to no places becomes 10 and no longer fits
  // one byte. The field has not been written yet.
  if (mag.size() > capacity) return false;
  uint8_t* b = static_cast<uint8_t*>(p);
  std::memset(b, 0, n);
  if (mag.empty()) return true;  // zero is all-zero bytes in both forms
  // Right-aligns the digits: 123 in three bytes starts at nibble 2 for type 11, giving 00 12 3C,
  // and at nibble 3 for type 10, giving 00 01 23.
  uint32_t first = FirstDigitAt(type) + capacity - static_cast<uint32_t>(mag.size());
  for (size_t k = 0; k < mag.size(); ++k) {
    SetNibble(b, first + static_cast<uint32_t>(k), static_cast<uint8_t>(mag[k]));
  }
  SetNibble(b, SignAt(type, n), neg_ ? 0xD : (type == 11 ? 0xC : 0x0));
  return true;
}

std::string DecValue::ToText() const {
  std::string d = digits_;
  // Pads so that a digit stands before the point: digits 5 at scale 2 become 005, printed as 0.05.
  // At scale 0 the loop never reaches the point's position, so none is printed.
  if (d.size() < size_t{scale_} + 1) d.insert(0, scale_ + 1 - d.size(), '\0');
  std::string s;
  s.reserve(d.size() + 2);
  if (neg_) s.push_back('-');
  size_t int_digits = d.size() - scale_;
  for (size_t k = 0; k < d.size(); ++k) {
    if (k == int_digits) s.push_back('.');
    s.push_back(static_cast<char>('0' + d[k]));
  }
  return s;
}

int64_t DecValue::ToInt64Clamped(int64_t lo, int64_t hi) const {
  uint64_t mag = 0;
  // Fraction digits are cut off, not rounded: 2.9 gives 2 and -2.9 gives -2.
  size_t int_digits = digits_.size() > scale_ ? digits_.size() - scale_ : 0;
  constexpr uint64_t kCap = uint64_t{1} << 62;
  for (size_t k = 0; k < int_digits && mag < kCap; ++k) {
    mag = mag * 10 + static_cast<uint64_t>(digits_[k]);
  }
  if (mag > kCap) mag = kCap;
  int64_t v = neg_ ? -static_cast<int64_t>(mag) : static_cast<int64_t>(mag);
  return std::clamp(v, lo, hi);
}

int DecValue::Compare(const DecValue& a, const DecValue& b) {
  if (a.neg_ != b.neg_) return a.neg_ ? -1 : 1;  // zero is never negative
  DecValue x = a, y = b;
  uint32_t s = std::max(a.scale_, b.scale_);
  x.Rescale(s);
  y.Rescale(s);
  int r = CompareMag(x.digits_, y.digits_);
  return a.neg_ ? -r : r;
}

DecValue DecValue::Add(const DecValue& a, const DecValue& b) {
  DecValue x = a, y = b, r;
  // Digits line up only at a common scale, and the larger one loses nothing: 1.5 + -0.25 becomes
  // 150 - 25 = 125 at scale 2, or 1.25.
  uint32_t s = std::max(a.scale_, b.scale_);
  x.Rescale(s);
  y.Rescale(s);
  r.scale_ = s;
  if (x.neg_ == y.neg_) {
    r.digits_ = AddMag(x.digits_, y.digits_);
    r.neg_ = x.neg_;
  } else if (CompareMag(x.digits_, y.digits_) >= 0) {
    r.digits_ = SubMag(x.digits_, y.digits_);
    r.neg_ = x.neg_;
  } else {
    r.digits_ = SubMag(y.digits_, x.digits_);
    r.neg_ = y.neg_;
  }
  r.Normalize();
  return r;
}

DecValue DecValue::Sub(const DecValue& a, const DecValue& b) {
  DecValue nb = b;
  // A zero operand keeps its plus sign, as Normalize would leave it.
  if (!nb.digits_.empty()) nb.neg_ = !nb.neg_;
  return Add(a, nb);
}

// Compares in place without building a DecValue. Both fields must share type, size and places,
// since digits are matched by position.
int ComparePacked(uint8_t type, const void* a, const void* b, uint32_t n) {
  if (n == 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(a);
  const uint8_t* q = static_cast<const uint8_t*>(b);
  uint32_t first = FirstDigitAt(type), count = 2 * n - 1;
  int mag = 0;
  bool nonzero_a = false, nonzero_b = false;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t x = Digit(Nibble(p, first + i)), y = Digit(Nibble(q, first + i));
    nonzero_a |= x != 0;
    nonzero_b |= y != 0;
    // The first differing digit settles the magnitude, but the loop runs on because the sign test
    // needs to know whether each value is nonzero.
    if (mag == 0 && x != y) mag = x < y ? -1 : 1;
  }
  // A sign counts only on a nonzero value, so negative zero equals zero, just as after FromPacked.
  bool neg_a = nonzero_a && NegativeSign(Nibble(p, SignAt(type, n)));
  bool neg_b = nonzero_b && NegativeSign(Nibble(q, SignAt(type, n)));
  if (neg_a != neg_b) return neg_a ? -1 : 1;
  return neg_a ? -mag : mag;
}

}  // namespace orv_decimal
