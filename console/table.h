// Writes the rows of a file as a listing or an export: box, line, csv or
// json, one row at a time from the record buffer (after each NEXT), so a
// million rows are written without being held.
//
// Values are read straight from the record buffer and the file's NULL
// flags and formatted into one reused buffer that goes out in large
// writes. How each value is written:
//   - numbers as they read back (a real in its shortest round-trip form),
//     dates yyyy-mm-dd and times hh:mm:ss[.cc] (empty when 0);
//   - a field whose NULL flag is set: the NULL text in box and line
//     (TableOptions::null_text), null in json, an empty unquoted field in
//     csv (an empty value that is not NULL is written "");
//   - binary memos as lower-case hex; binary BLOBs as hex in csv and json;
//     text memos and text BLOBs as text; in box and line every BLOB shows
//     its size ("<3 bytes>");
//   - arrays: elements joined by ',' in box and line, a JSON array in json,
//     one column per element in csv (titled Label[1], Label[2], ...: flat
//     1-based indexes);
//   - groups and fields over other fields are left out: their bytes show
//     in the fields they cover.
// Box columns take the width of the way their type is shown (a LONG 11, a
// time 11, a REAL 24, a string its length up to 30, at least the title),
// counted in characters; a longer text ends in '~'. JSON is valid for any
// bytes (see AppendJsonString).
#ifndef CONSOLE_TABLE_H_
#define CONSOLE_TABLE_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/session.h"

namespace memsh {

struct TableOptions {
  ListFormat format = ListFormat::kBox;
  bool headers = true;             // titles in box and csv
  std::string null_text = "NULL";  // a NULL field in box and line
};

// Takes the rows of a traversal (StatementRunner::Traverse) one at a time.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void Begin() = 0;
  // The row the record buffer, its memos and the NULL flags hold now.
  virtual void Row() = 0;
  virtual void End(bool interrupted) = 0;
};

class TableWriter : public RowSink {
 public:
  TableWriter(std::ostream& out, const FileEntry& entry, orv::File* file,
              const TableOptions& options);
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  void Begin() override;
  // Writes the row that the record buffer, its memos and the NULL flags
  // hold now.
  void Row() override;
  // Ends the table (the row count in box mode) and writes what is left.
  void End(bool interrupted) override;
  int64_t rows() const { return rows_; }

 private:
  enum class Kind {
    kByte,
    kShort,
    kUShort,
    kLong,
    kULong,
    kDate,
    kTime,
    kSReal,
    kReal,
    kBFloat4,
    kBFloat8,
    kDecimal,
    kString,
    kCString,
    kPString,
    kOther,  // a type code the console does not know: its bytes as text
    kMemo,
    kBinaryMemo,
    kBlob,
    kTextBlob,
  };
  // What a row reads first, at the front.
  struct Column {
    Kind kind = Kind::kOther;
    bool number = false;            // unquoted in csv and json, right-aligned in box
    int32_t flag = -1;              // the field's NULL flag (0-based), -1: none
    const uint8_t* at = nullptr;    // the first element in the record buffer
    uint32_t size = 0;              // element size
    uint32_t first = 0, count = 1;  // elements shown
    size_t width = 0;
    const FieldInfo* field = nullptr;
    const MemoInfo* memo = nullptr;
    FileMemo* file_memo = nullptr;
    std::string title;
    std::string json_key;  // "title": (json)
  };

  void Plan();
  static bool IsNumberKind(Kind k);
  // The text of one element (no quoting); valid until the next call.
  std::string_view Text(const Column& c, uint32_t element) {
    if (c.kind == Kind::kString && c.at) {
      // The common case inline: a fixed string without its trailing blanks.
      const char* p = reinterpret_cast<const char*>(c.at) + size_t{element} * c.size;
      size_t n = c.size;
      while (n > 0 && p[n - 1] == ' ') --n;
      return {p, n};
    }
    return FormattedText(c, element);
  }
  std::string_view FormattedText(const Column& c, uint32_t element);
  // Room for n more bytes at the end of the buffer (len_ does not move).
  char* Room(size_t n) { return cap_ - len_ >= n ? raw_.get() + len_ : Grow(n); }
  char* Grow(size_t n);
  void Put(std::string_view text) {
    char* d = Room(text.size());
    for (size_t i = 0; i < text.size(); ++i) d[i] = text[i];
    len_ += text.size();
  }
  void Put(char c) {
    *Room(1) = c;
    ++len_;
  }
  // Writes an integer element's digits; false for other kinds.
  bool PutInteger(const Column& c, uint32_t element);
  void PutCsv(std::string_view v);
  void PutJsonString(std::string_view v);
  // True when the column's field is NULL in the row; flags: the NULL flag
  // array of the row (RowFlags), or null.
  bool IsNull(const Column& c, const uint8_t* flags) const {
    return c.flag >= 0 && flags && static_cast<uint32_t>(c.flag) < nflags_ && flags[c.flag] != 0;
  }
  const uint8_t* RowFlags();
  void Flush();
  void Rule();

  std::ostream& out_;
  const FileEntry& entry_;
  orv::File* file_;
  TableOptions options_;
  std::vector<Column> cols_;
  // The rows not yet written: len_ bytes of cap_.
  std::unique_ptr<char[]> raw_;
  size_t len_ = 0, cap_ = 0;
  const uint8_t* flags_ = nullptr;  // the file's NULL flags (from Begin)
  std::string buf_;                 // a box or line row, the head and end of a table
  std::string scratch_;             // formatted values
  std::string cell_;                // a joined array
  size_t line_title_width_ = 0;
  uint32_t nflags_ = 0;
  int64_t rows_ = 0;
};

// The width of a field's values in a box column (one element).
size_t ShownWidth(const FieldInfo& f);

}  // namespace memsh

#endif  // CONSOLE_TABLE_H_
