/*
 * Turns a byte stream into CSV records with one byte of lookahead over a block buffer. Peek
 * refills the buffer, Get consumes and counts lines, and Next builds a record from the two,
 * picking the quoted or unquoted path by the first byte of each field.
 */
#include "console/csv.h"

namespace memsh {

int CsvReader::Peek() {
  if (pos_ == end_) {
    // The end is remembered, so the stream is not read again after it.
    if (eof_) return -1;
    in_.read(buf_, sizeof buf_);
    end_ = static_cast<size_t>(in_.gcount());
    pos_ = 0;
    if (end_ == 0) {
      eof_ = true;
      return -1;
    }
  }
  // The cast keeps byte 0xFF at 255, apart from the -1 that marks the end.
  return static_cast<unsigned char>(buf_[pos_]);
}

int CsvReader::Get() {
  int c = Peek();
  if (c >= 0) {
    ++pos_;
    if (c == '\n') ++line_;
  }
  return c;
}

bool CsvReader::Next(std::vector<CsvField>* fields, std::string* error) {
  // Next returns false both at the end and on an error; an empty *error is what marks the end.
  error->clear();
  if (!started_) {
    started_ = true;
    // A UTF-8 byte order mark.
    if (Peek() == 0xEF && end_ - pos_ >= 3 && static_cast<unsigned char>(buf_[pos_ + 1]) == 0xBB &&
        static_cast<unsigned char>(buf_[pos_ + 2]) == 0xBF)
      pos_ += 3;
  }
  // Empty lines between records.
  for (;;) {
    int c = Peek();
    if (c == '\r' || c == '\n') {
      Get();
      continue;
    }
    // *fields still holds the previous record here.
    if (c < 0) return false;
    break;
  }
  record_line_ = line_;
  size_t count = 0;
  // Hands out the next slot, reusing strings of earlier records; count is the number in use, and
  // resize(count) later drops the leftovers.
  auto field = [&]() -> CsvField& {
    if (count == fields->size()) fields->emplace_back();
    CsvField& f = (*fields)[count++];
    f.text.clear();
    f.quoted = false;
    return f;
  };
  // The line a,"b ""x""", gives three fields: a, then b "x" marked quoted, then an empty unquoted
  // one, because a comma always opens another field.
  for (;;) {
    CsvField& f = field();
    int c = Peek();
    if (c == '"') {
      Get();
      f.quoted = true;
      int64_t opened = line_;
      for (;;) {
        c = Get();
        if (c < 0) {
          *error = "the quoted field opened on line " + std::to_string(opened) + " is not closed";
          fields->resize(count);
          return false;
        }
        if (c == '"') {
          if (Peek() == '"') {
            Get();
            f.text.push_back('"');
            continue;
          }
          break;
        }
        f.text.push_back(static_cast<char>(c));
      }
      c = Peek();
      if (c == '\r') {
        Get();
        c = Peek();
      }
      if (c >= 0 && c != ',' && c != '\n') {
        *error = "unexpected text after the closing quote of field " + std::to_string(count);
        fields->resize(count);
        return false;
      }
    } else {
      while (c >= 0 && c != ',' && c != '\n') {
        if (c == '"') {
          *error = "a quote inside field " + std::to_string(count) +
                   ", which does not start with a quote";
          fields->resize(count);
          return false;
        }
        Get();
        f.text.push_back(static_cast<char>(c));
        c = Peek();
      }
      // The CR of a CRLF was collected as text and is removed here; a CR before a comma stays part
      // of the field.
      if (!f.text.empty() && f.text.back() == '\r' && c != ',') f.text.pop_back();
    }
    c = Get();
    if (c != ',') break;  // end of the record (LF or the end of the input)
  }
  fields->resize(count);
  return true;
}

}  // namespace memsh
