// Readable forms of field values: dates, times, numbers of every field
// type, and the texts a listing shows.
//
// Dates are the 4GL's standard dates: day numbers counted from 28 December
// 1800 (day 1 is 29 December 1800; 0 is "no date"), shown as yyyy-mm-dd.
// Times are hundredths of a second since midnight plus one (1 is midnight;
// 0 is "no time"), shown as hh:mm:ss or hh:mm:ss.cc.
#ifndef CONSOLE_VALUES_H_
#define CONSOLE_VALUES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace memsh {

// yyyy-mm-dd -> day number; nullopt when the text is no valid date.
std::optional<int64_t> ParseDate(std::string_view text);
std::string FormatDate(int64_t day);
// hh:mm[:ss[.cc]] -> time value; nullopt when the text is no valid time.
std::optional<int64_t> ParseTime(std::string_view text);
std::string FormatTime(int64_t value);

// Whether a number's text fits a field of a binary number type (BYTE to
// ULONG, SREAL, REAL, BFLOAT4, BFLOAT8), read as the runtime reads it (a
// blank text is 0): integers after rounding within their range, floats
// finite and within the type's largest magnitude. NaN and infinities never
// fit. Magnitudes below a float type's smallest become 0 when stored.
bool NumberFits(uint8_t type, const std::string& text);
// The values a number type holds, for messages: "0 to 255"; decimals from
// their digits and places ("-999.99 to 999.99").
std::string NumberRange(uint8_t type, uint32_t digits = 0, uint8_t places = 0);

// A whole number in decimal or 0x hex, with an optional '-'.
std::optional<int64_t> ParseInteger(std::string_view text);

// The host type name of a field type code (LONG, STRING, ...).
std::string TypeName(uint8_t type);
bool IsNumericType(uint8_t type);
bool IsStringType(uint8_t type);

// Text with control characters shown as '.', for tables.
std::string Printable(std::string_view text);
// True when the bytes read as text: valid UTF-8 without control
// characters other than tab and newline.
bool IsText(std::string_view bytes);
// Lower-case hex of the bytes.
std::string Hex(std::string_view bytes);

}  // namespace memsh

#endif  // CONSOLE_VALUES_H_
