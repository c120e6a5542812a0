// Reads CSV records as RFC 4180 has them: fields separated by commas,
// records by CRLF or LF; a field in double quotes may hold commas, line
// breaks and quotes (doubled). Whether a field was quoted is kept: an
// empty field without quotes stands for NULL, "" for an empty value.
//
// A UTF-8 byte order mark before the first record is skipped; empty lines
// between records are skipped. Errors: a quote inside an unquoted field,
// anything but a comma or the end of the record after a closing quote, and
// a quoted field still open at the end of the input.
#ifndef CONSOLE_CSV_H_
#define CONSOLE_CSV_H_

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace memsh {

struct CsvField {
  std::string text;
  bool quoted = false;
};

class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in) {}

  // Reads the next record into *fields (reusing its strings). Returns false
  // at the end of the input, or with *error set when the record cannot be
  // read. line() is the line on which the record starts (from 1).
  bool Next(std::vector<CsvField>* fields, std::string* error);
  int64_t line() const { return record_line_; }

 private:
  int Get();   // next byte, or -1 at the end
  int Peek();  // the byte Get returns next

  std::istream& in_;
  char buf_[1 << 16];
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  bool started_ = false;
  int64_t line_ = 1;  // line of the next byte
  int64_t record_line_ = 0;
};

}  // namespace memsh

#endif  // CONSOLE_CSV_H_
