// Texts of values as the console writes them out: table cells measured in
// characters, JSON strings that are valid whatever the bytes, CSV fields as
// RFC 4180 quotes them, the shortest forms of reals, and memsh string
// literals that read back as the same bytes.
//
// Every Append function appends to *out and allocates nothing else, so a
// listing can build a row in one reused buffer.
#ifndef CONSOLE_TEXT_H_
#define CONSOLE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace memsh {

// The width of the text in terminal columns, counted by characters, not
// bytes: one for most characters, two for East Asian wide and full-width
// characters and emoji, none for combining marks; one for every byte that
// is not part of a valid UTF-8 sequence.
size_t TextWidth(std::string_view text);

// A table cell exactly width columns wide: control characters shown as
// '.', bytes that are not valid UTF-8 as '?', a longer text cut to what
// fits in width - 1 columns and '~'; padded with blanks on the right (or
// on the left when right is set).
void AppendCell(std::string* out, std::string_view text, size_t width, bool right);

// The text for a line listing: as AppendCell, without width.
void AppendPrintable(std::string* out, std::string_view text);

// A JSON string literal with its quotes. Valid UTF-8 passes as it is;
// '"', '\\' and control characters are escaped; a byte that is not part of
// valid UTF-8 becomes \u00XX (the character of the same number), so the
// result is always valid JSON.
void AppendJsonString(std::string* out, std::string_view text);

// A CSV field as RFC 4180 writes it: quoted (quotes doubled) when it holds
// a comma, quote, CR or LF, or starts or ends with a blank; an empty text
// is written as "" when quote_empty is set (an empty field without quotes
// stands for NULL).
void AppendCsvField(std::string* out, std::string_view text, bool quote_empty);

// Lower-case hex digits of the bytes.
void AppendHex(std::string* out, std::string_view bytes);

// The shortest text that reads back as the same value: of a float for
// single, else of a double ("3.14", "1e300", "1e-07", "-0", "nan",
// "inf"); a positive exponent is written without its '+'.
void AppendShortestReal(std::string* out, double value, bool single);

// The memsh string literal of the bytes: 'text' (quotes doubled) when they
// are printable UTF-8 on one line, else x'hex'.
std::string QuoteLiteral(std::string_view bytes);

}  // namespace memsh

#endif  // CONSOLE_TEXT_H_
