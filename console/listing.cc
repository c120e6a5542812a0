// Listing a file's rows (box, csv, json and line modes) and showing the
// record buffer.

#include <cmath>
#include <cstring>
#include <ostream>

#include "console/runner.h"
#include "console/values.h"
#include "host/records.h"
#include "host/result_codes.h"

namespace memsh {

namespace {

[[noreturn]] void Fail(std::string message) {
  throw LanguageError{std::move(message)};
}

constexpr size_t kMaxWidth = 30;

struct Column {
  std::string title;
  const FieldInfo* field = nullptr;
  const MemoInfo* memo = nullptr;
  size_t width = 0;
  bool right = false;  // numbers align right
};

size_t TypeWidth(const FieldInfo& f) {
  switch (f.type) {
    case TYPE_BYTE:
      return 3;
    case TYPE_SHORT:
      return 6;
    case TYPE_USHORT:
      return 5;
    case TYPE_DATE:
      return 10;
    case TYPE_TIME:
      return 8;
    case TYPE_LONG:
      return 11;
    case TYPE_ULONG:
      return 10;
    case TYPE_DECIMAL:
    case TYPE_PDECIMAL:
      return f.length + 2;
    case TYPE_STRING:
      return f.length;
    case TYPE_CSTRING:
    case TYPE_PSTRING:
      return f.length > 1 ? f.length - 1 : 1;
    default:
      return 12;
  }
}

std::vector<Column> Columns(const FileEntry& e) {
  std::vector<Column> cols;
  for (const FieldInfo& f : e.fields) {
    if (f.group || f.overlaid) continue;
    Column c;
    c.title = f.label;
    c.field = &f;
    c.right =
        IsNumericType(f.type) && f.type != TYPE_DATE && f.type != TYPE_TIME && f.elements <= 1;
    // An array shows its elements joined by ','.
    size_t w = f.elements > 1 ? std::min<size_t>(f.elements * (TypeWidth(f) + 1) - 1, kMaxWidth)
                              : TypeWidth(f);
    c.width = std::min(std::max(w, c.title.size()), std::max(kMaxWidth, c.title.size()));
    cols.push_back(c);
  }
  for (const MemoInfo& m : e.memos) {
    Column c;
    c.title = m.label;
    c.memo = &m;
    size_t w = m.blob ? 12 : std::min<size_t>(m.size, kMaxWidth);
    c.width = std::max(w, c.title.size());
    cols.push_back(c);
  }
  return cols;
}

std::string Fit(const std::string& text, size_t width, bool right) {
  std::string t = Printable(text);
  if (t.size() > width) t = t.substr(0, width - 1) + "~";
  std::string pad(width - t.size(), ' ');
  return right ? pad + t : t + pad;
}

std::string CsvField(const std::string& v) {
  bool quote = v.find_first_of(",\"\n\r") != std::string::npos ||
               (!v.empty() && (v.front() == ' ' || v.back() == ' '));
  if (!quote) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string JsonString(const std::string& v) {
  std::string out = "\"";
  for (unsigned char c : v) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Writes rows as they come, so a listing holds one row at a time.
class TableWriter {
 public:
  TableWriter(std::ostream& out, ListFormat format, std::vector<Column> cols)
      : out_(out), format_(format), cols_(std::move(cols)) {}

  void Begin() {
    switch (format_) {
      case ListFormat::kBox:
        Rule();
        out_ << "|";
        for (const Column& c : cols_) out_ << " " << Fit(c.title, c.width, false) << " |";
        out_ << "\n";
        Rule();
        break;
      case ListFormat::kCsv:
        for (size_t i = 0; i < cols_.size(); ++i)
          out_ << (i ? "," : "") << CsvField(cols_[i].title);
        out_ << "\n";
        break;
      case ListFormat::kJson:
        out_ << "[";
        break;
      case ListFormat::kLine:
        break;
    }
  }

  // values[i] is column i's text; numbers[i] whether it is a JSON number.
  void Row(const std::vector<std::string>& values, const std::vector<bool>& numbers) {
    switch (format_) {
      case ListFormat::kBox:
        out_ << "|";
        for (size_t i = 0; i < cols_.size(); ++i)
          out_ << " " << Fit(values[i], cols_[i].width, cols_[i].right) << " |";
        out_ << "\n";
        break;
      case ListFormat::kCsv:
        for (size_t i = 0; i < cols_.size(); ++i) out_ << (i ? "," : "") << CsvField(values[i]);
        out_ << "\n";
        break;
      case ListFormat::kJson:
        out_ << (rows_ ? ",\n " : "\n ") << "{";
        for (size_t i = 0; i < cols_.size(); ++i) {
          out_ << (i ? ", " : "") << JsonString(cols_[i].title) << ": "
               << (numbers[i] && !values[i].empty() ? values[i] : JsonString(values[i]));
        }
        out_ << "}";
        break;
      case ListFormat::kLine: {
        size_t w = 0;
        for (const Column& c : cols_) w = std::max(w, c.title.size());
        if (rows_) out_ << "\n";
        for (size_t i = 0; i < cols_.size(); ++i)
          out_ << std::string(w - cols_[i].title.size(), ' ') << cols_[i].title << " = "
               << Printable(values[i]) << "\n";
        break;
      }
    }
    ++rows_;
  }

  void End(bool interrupted) {
    switch (format_) {
      case ListFormat::kBox:
        Rule();
        out_ << "(" << rows_ << (rows_ == 1 ? " row" : " rows")
             << (interrupted ? ", interrupted" : "") << ")\n";
        break;
      case ListFormat::kJson:
        out_ << (rows_ ? "\n]\n" : "]\n");
        break;
      default:
        break;
    }
    out_.flush();
  }

  int64_t rows() const { return rows_; }

 private:
  void Rule() {
    out_ << "+";
    for (const Column& c : cols_) out_ << std::string(c.width + 2, '-') << "+";
    out_ << "\n";
  }

  std::ostream& out_;
  ListFormat format_;
  std::vector<Column> cols_;
  int64_t rows_ = 0;
};

}  // namespace

std::string FormatFieldElement(orv::File* file, const FieldInfo& f, uint32_t element) {
  switch (f.type) {
    case TYPE_DATE: {
      double v = file->FieldAsNumber(f.label, element);
      return v == 0 ? "" : FormatDate(static_cast<int64_t>(v));
    }
    case TYPE_TIME: {
      double v = file->FieldAsNumber(f.label, element);
      return v == 0 ? "" : FormatTime(static_cast<int64_t>(v));
    }
    case TYPE_DECIMAL:
    case TYPE_PDECIMAL: {
      std::string t = file->Field(f.label, element);
      if (f.places == 0) return t;
      size_t dot = t.find('.');
      size_t have = dot == std::string::npos ? 0 : t.size() - dot - 1;
      if (dot == std::string::npos) t += '.';
      return t + std::string(f.places > have ? f.places - have : 0, '0');
    }
    default:
      return file->Field(f.label, element);
  }
}

std::string FormatFieldValue(orv::File* file, const FieldInfo& f) {
  if (f.elements <= 1 || f.group) return FormatFieldElement(file, f, 0);
  std::string out;
  for (uint32_t i = 0; i < f.elements; ++i) {
    if (i) out += ",";
    out += FormatFieldElement(file, f, i);
  }
  return out;
}

// list File [by [File.]Key] [limit N] [as box|csv|json|line]
//
// Runs SET and NEXT on the file, as a program's loop does. The file's
// state (record buffer, memos, sequence) is saved with a snapshot and
// restored afterwards, so a listing changes nothing the file's statements
// see; without snapshots the record buffer and memos are put back.
void StatementRunner::List() {
  Ref r = FileRef();
  const KeyInfo* key = nullptr;
  int64_t limit = -1;
  ListFormat format = s_.format_;
  while (!c_.done()) {
    if (c_.Word("by")) {
      std::string k = c_.Label("a key");
      size_t dot = k.find('.');
      if (dot != std::string::npos) {
        if (Lower(k.substr(0, dot)) != Lower(r.entry->label))
          Fail(k + " is not a key of " + r.entry->label);
        k = k.substr(dot + 1);
      }
      key = r.entry->Key(k);
      if (!key) Fail("file " + r.entry->label + " has no key " + k);
    } else if (c_.Word("limit")) {
      limit = c_.Integer("the row limit");
      if (limit < 0) Fail("the limit cannot be negative");
    } else if (c_.Word("as")) {
      std::string m = Lower(c_.Label("box, csv, json or line"));
      if (m == "box")
        format = ListFormat::kBox;
      else if (m == "csv")
        format = ListFormat::kCsv;
      else if (m == "json")
        format = ListFormat::kJson;
      else if (m == "line")
        format = ListFormat::kLine;
      else
        Fail("unknown listing mode " + m + " (box, csv, json, line)");
    } else {
      Fail("unexpected '" + c_.Next("").text + "' (by KEY, limit N, as MODE)");
    }
  }
  orv::File* f = r.file;

  // The save keeps the error state of the statement before the listing as
  // it stands (it is part of the snapshot), so its outcome is its handle:
  // after a failed statement the save answers that statement's code and
  // still succeeds.
  orv::Result snap = f->SaveState(true);
  if (snap.value == 0) {
    // Without a snapshot the reads would move the file's sequence and
    // record for good: the listing is refused instead.
    orv::Result refused;
    refused.code = ERR_NO_MEMORY;
    refused.message = "the file's state cannot be saved for the listing (out of memory)";
    Report(r, refused, Show::kNothing);
    return;
  }

  orv::Result res = key ? f->Set(r.file->KeyAt(key->number - 1)) : f->Set();
  std::vector<Column> cols = Columns(*r.entry);
  TableWriter w(s_.out_, format, cols);
  bool interrupted = false;
  if (res.ok()) {
    w.Begin();
    std::vector<std::string> values(cols.size());
    std::vector<bool> numbers(cols.size());
    while (limit < 0 || w.rows() < limit) {
      if (g_interrupted.load()) {
        interrupted = true;
        break;
      }
      res = f->Next();
      if (res.code == ERR_END_OF_ROWS) {
        res = orv::Result();
        break;
      }
      if (!res.ok()) break;
      for (size_t i = 0; i < cols.size(); ++i) {
        const Column& c = cols[i];
        numbers[i] = c.right;
        if (c.field && format == ListFormat::kJson && c.field->elements > 1) {
          // JSON shows an array as an array of its elements.
          const FieldInfo& fi = *c.field;
          bool plain = IsNumericType(fi.type) && fi.type != TYPE_DATE && fi.type != TYPE_TIME;
          std::string a = "[";
          for (uint32_t e = 0; e < fi.elements; ++e) {
            std::string v = FormatFieldElement(f, fi, e);
            a += (e ? ", " : "") + (plain ? v : JsonString(v));
          }
          values[i] = a + "]";
          numbers[i] = true;
        } else if (c.field) {
          values[i] = FormatFieldValue(f, *c.field);
        } else if (c.memo->blob) {
          orv::Result size = f->BlobSize(c.memo->number);
          values[i] = size.ok() ? "<" + std::to_string(size.value) + " bytes>" : "<?>";
        } else {
          std::string t = f->Memo(c.memo->label);
          while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
          values[i] = t;
        }
      }
      w.Row(values, numbers);
    }
    w.End(interrupted);
  }
  int64_t rows = w.rows();

  f->RestoreState(snap.value, true);
  f->FreeState(snap.value);
  Report(r, res, Show::kNothing);
  s_.last_.rows = rows;
}

// show File: every field of the record buffer, its memos and BLOB sizes.
// show File.Field, File.Memo, File.Blob: that value (a BLOB's bytes).
void StatementRunner::ShowThing() {
  Ref r = ParseRef("a file, field, memo or BLOB");
  c_.End();
  std::ostream& out = s_.out_;
  if (r.key) Fail(r.text + " is a key; show takes a file, field, memo or BLOB");
  if (r.field) {
    const FieldInfo& f = *r.field;
    bool indexed = false;
    for (const Token& t : st_.tokens)
      if (t.IsPunct('[')) indexed = true;
    out << (indexed ? FormatFieldElement(r.file, f, r.element) : FormatFieldValue(r.file, f))
        << "\n";
    return;
  }
  if (r.memo) {
    if (r.memo->blob) {
      orv::Result size = r.file->BlobSize(r.memo->number);
      orv::Result bytes =
          size.ok() ? r.file->BlobRead(r.memo->number, 0, static_cast<int32_t>(size.value) - 1)
                    : size;
      if (!bytes.ok()) {
        Report(r, bytes, Show::kNothing);
        return;
      }
      bool printable = IsText(bytes.text);
      out << (printable ? "'" + bytes.text + "'" : "x'" + Hex(bytes.text) + "'") << "\n";
    } else {
      std::string t = r.file->Memo(r.memo->label);
      while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
      out << "'" << t << "'\n";
    }
    return;
  }
  size_t w = 0;
  for (const FieldInfo& f : r.entry->fields) w = std::max(w, f.label.size());
  for (const MemoInfo& m : r.entry->memos) w = std::max(w, m.label.size());
  for (const FieldInfo& f : r.entry->fields) {
    if (f.group) {
      out << std::string(w - f.label.size(), ' ') << f.label << " : GROUP\n";
      continue;
    }
    out << std::string(w - f.label.size(), ' ') << f.label << " = "
        << (IsStringType(f.type) ? "'" + Printable(FormatFieldValue(r.file, f)) + "'"
                                 : FormatFieldValue(r.file, f))
        << "\n";
  }
  for (const MemoInfo& m : r.entry->memos) {
    out << std::string(w - m.label.size(), ' ') << m.label << " = ";
    if (m.blob) {
      orv::Result size = r.file->BlobSize(m.number);
      out << (size.ok() ? "<BLOB " + std::to_string(size.value) + " bytes>" : "<BLOB>") << "\n";
    } else {
      std::string t = r.file->Memo(m.label);
      while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
      out << "'" << Printable(t) << "'\n";
    }
  }
}

}  // namespace memsh
