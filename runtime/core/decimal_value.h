// An exact decimal number of any length, with the packed formats of the
// host's decimal field types and decimal text.
//
// Packed formats (n bytes hold 2n - 1 digits and one sign nibble):
//   type 10: sign nibble first (high nibble of byte 0), then the digits,
//            most significant first.
//   type 11: the digits first, most significant first, then the sign
//            nibble (low nibble of the last byte).
// A sign nibble of 0xB or 0xD is negative, any other is positive. Writers
// put 0x0 (type 10) or 0xC (type 11) for positive, 0xD for negative, and
// write the value zero as all-zero bytes in both forms, so a cleared field
// and a stored zero agree. A digit nibble above 9 reads as 0. The places
// say how many of the digits are fraction digits.
//
// Thread-safety: a value is a plain value type.
#ifndef RUNTIME_CORE_DECIMAL_VALUE_H_
#define RUNTIME_CORE_DECIMAL_VALUE_H_

#include <cstdint>
#include <string>

namespace orv_decimal {

class DecValue {
 public:
  DecValue() = default;

  static DecValue FromInt(int64_t v);
  // Decodes a packed field value (type 10 or 11, n bytes, places).
  static DecValue FromPacked(uint8_t type, const void* p, uint32_t n, uint32_t places);
  // Parses decimal text: optional blanks, optional sign, digits with an
  // optional point, optional blanks. False for anything else.
  static bool FromText(const char* text, size_t len, DecValue* out);

  // Encodes into a packed field value, rounding half away from zero to
  // places. False (nothing written) when the value does not fit.
  bool ToPacked(uint8_t type, void* p, uint32_t n, uint32_t places) const;
  // "-123.45": the value with exactly its scale's fraction digits.
  std::string ToText() const;
  // Truncated toward zero and clamped to the range of the result type.
  int64_t ToInt64Clamped(int64_t lo, int64_t hi) const;

  bool IsZero() const { return digits_.empty(); }
  bool Negative() const { return neg_; }
  uint32_t Scale() const { return scale_; }

  static int Compare(const DecValue& a, const DecValue& b);  // -1, 0, 1
  static DecValue Add(const DecValue& a, const DecValue& b);
  static DecValue Sub(const DecValue& a, const DecValue& b);

 private:
  void Normalize();
  void Rescale(uint32_t scale);  // to at least as many fraction digits

  // Invariants: digits_ holds digit values 0-9, most significant first,
  // without leading zeros (empty for zero, and then neg_ is false); the
  // last scale_ digits (with implied leading zeros) are the fraction.
  bool neg_ = false;
  uint32_t scale_ = 0;
  std::string digits_;
};

// Compares two packed values of the same type and size by value without
// allocating; -1, 0 or 1. Equal places on both sides are assumed.
int ComparePacked(uint8_t type, const void* a, const void* b, uint32_t n);

}  // namespace orv_decimal

#endif  // RUNTIME_CORE_DECIMAL_VALUE_H_
