/*
 * Turns the record buffer's current row into listing text by following a column plan that the
 * constructor builds once from the file's fields and memos. Begin comes first, since it fetches
 * the NULL flags that Row consults; then Row runs once per record read, and End closes the output.
 * Cell texts are views that may point into a shared scratch string or the record itself, so each
 * is used up before the next is asked for. Finished text gathers in one growing block that is
 * written to the stream when it passes a threshold, and at the end.
 */
#include "console/table.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include "console/runner.h"
#include "console/text.h"
#include "console/values.h"
#include "host/compare.h"
#include "host/records.h"

namespace memsh {

namespace {

// Strings and memos wider than this are cut in box columns.
constexpr size_t kMaxWidth = 30;
// Rows are written in blocks of about this many bytes.
constexpr size_t kBlock = 1 << 16;

// Copies the bytes out instead of casting the pointer, because a field may start at any offset in
// the record and a direct read could be misaligned.
template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The longest int64_t, with its sign, takes 20 characters, so the 24-byte buffer cannot overflow
// and the error code needs no check.
void AppendNumber(std::string* out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, static_cast<size_t>(r.ptr - buf));
}

// A number text that JSON cannot take as a number (nan, inf, -inf, or a
// value that could not be formatted).
bool JsonNumber(std::string_view v) {
  // Looks past a leading minus to the first real character: "-5" gives '5' and passes, "-inf"
  // gives 'i' and fails, and a lone "-" fails too.
  if (v.empty()) return false;
  char c = v[0] == '-' && v.size() > 1 ? v[1] : v[0];
  return c >= '0' && c <= '9';
}

}  // namespace

size_t ShownWidth(const FieldInfo& f) {
  switch (f.type) {
    case TYPE_BYTE:
      return 3;  // 255
    case TYPE_SHORT:
      return 6;  // -32768
    case TYPE_USHORT:
      return 5;  // 65535
    case TYPE_LONG:
      return 11;  // -2147483648
    case TYPE_ULONG:
      return 10;  // 4294967295
    case TYPE_DATE:
      return 10;  // yyyy-mm-dd
    case TYPE_TIME:
      return 11;  // hh:mm:ss.cc
    case TYPE_SREAL:
    case TYPE_BFLOAT4:
      return 15;  // -1.17549435e-38
    case TYPE_REAL:
    case TYPE_BFLOAT8:
      return 24;  // -2.2250738585072014e-308
    case TYPE_DECIMAL:
    case TYPE_PDECIMAL: {
      // Sign, the integer digits (at least one) and the places with their point.
      size_t whole = f.length > f.places ? f.length - f.places : 1;
      // Length 7 with 2 places gives 1 + 5 + 3 = 9, as in "-12345.67". Length 2 with 2 places
      // still keeps one integer digit: 1 + 1 + 3 = 5, as in "-0.12".
      return 1 + whole + (f.places ? f.places + 1u : 0u);
    }
    case TYPE_STRING:
      return std::min<size_t>(std::max<uint32_t>(f.length, 1), kMaxWidth);
    case TYPE_CSTRING:
    case TYPE_PSTRING:
      // One byte of the length holds the terminator or the length prefix, so a length of 20 shows
      // 19 characters.
      return std::min<size_t>(f.length > 1 ? std::min<uint32_t>(f.length - 1, 255) : 1, kMaxWidth);
    default:
      return std::min<size_t>(std::max<uint32_t>(f.length, 1), kMaxWidth);
  }
}

// Columns keep pointers to the entry's fields and memos, so the entry must outlive the writer and
// its lists must not change. The 4096 bytes beyond kBlock let a row that starts just below the
// flush threshold usually fit without growing the buffer.
TableWriter::TableWriter(std::ostream& out, const FileEntry& entry, orv::File* file,
                         const TableOptions& options)
    : out_(out), entry_(entry), file_(file), options_(options) {
  Plan();
  Room(kBlock + 4096);
}

// Dates and times are left out, so they are quoted like text. Decimals count as numbers although
// PutInteger refuses them; their digits come through Text.
bool TableWriter::IsNumberKind(Kind k) {
  switch (k) {
    case Kind::kByte:
    case Kind::kShort:
    case Kind::kUShort:
    case Kind::kLong:
    case Kind::kULong:
    case Kind::kSReal:
    case Kind::kReal:
    case Kind::kBFloat4:
    case Kind::kBFloat8:
    case Kind::kDecimal:
      return true;
    default:
      return false;
  }
}

void TableWriter::Plan() {
  const bool csv = options_.format == ListFormat::kCsv;
  const bool box = options_.format == ListFormat::kBox;
  for (const FieldInfo& f : entry_.fields) {
    if (f.group || f.overlaid) continue;
    Column c;
    c.field = &f;
    // Field numbers start at 1 and flags at 0. IsNull checks the result against both ends of the
    // flag array before using it.
    c.flag = f.number - 1;
    switch (f.type) {
      case TYPE_BYTE:
        c.kind = Kind::kByte;
        break;
      case TYPE_SHORT:
        c.kind = Kind::kShort;
        break;
      case TYPE_USHORT:
        c.kind = Kind::kUShort;
        break;
      case TYPE_LONG:
        c.kind = Kind::kLong;
        break;
      case TYPE_ULONG:
        c.kind = Kind::kULong;
        break;
      case TYPE_DATE:
        c.kind = Kind::kDate;
        break;
      case TYPE_TIME:
        c.kind = Kind::kTime;
        break;
      case TYPE_SREAL:
        c.kind = Kind::kSReal;
        break;
      case TYPE_REAL:
        c.kind = Kind::kReal;
        break;
      case TYPE_BFLOAT4:
        c.kind = Kind::kBFloat4;
        break;
      case TYPE_BFLOAT8:
        c.kind = Kind::kBFloat8;
        break;
      case TYPE_DECIMAL:
      case TYPE_PDECIMAL:
        c.kind = Kind::kDecimal;
        break;
      case TYPE_STRING:
        c.kind = Kind::kString;
        break;
      case TYPE_CSTRING:
        c.kind = Kind::kCString;
        break;
      case TYPE_PSTRING:
        c.kind = Kind::kPString;
        break;
      default:
        c.kind = Kind::kOther;
        break;
    }
    // Also fills in the element size. When the address is null, FormattedText goes through
    // FormatFieldElement instead of reading the record.
    c.at = file_->FieldAddress(f.label, &c.size, 0);
    c.number = IsNumberKind(c.kind);
    size_t w = ShownWidth(f);
    if (csv && f.elements > 1) {
      // One column per element.
      for (uint32_t e = 0; e < f.elements; ++e) {
        // Each copy keeps the address and size of the whole array and differs in its element:
        // three elements give titles ending [1], [2], [3] with first 0, 1, 2. Width stays unset,
        // as csv does not pad.
        Column el = c;
        el.title = f.label + "[" + std::to_string(e + 1) + "]";
        el.first = e;
        el.count = 1;
        cols_.push_back(std::move(el));
      }
      continue;
    }
    c.title = f.label;
    c.count = f.elements;
    if (f.elements > 1) {
      // Each element is followed by a comma except the last: two BYTEs need 2 * (3 + 1) - 1 = 7,
      // as in "255,255". Three LONGs would need 35 and are held to 30.
      w = std::min<size_t>(f.elements * (w + 1) - 1, kMaxWidth);
      if (box) c.number = false;  // joined elements align left
    }
    c.width = std::max(w, TextWidth(c.title));
    cols_.push_back(std::move(c));
  }
  for (const MemoInfo& m : entry_.memos) {
    Column c;
    c.title = m.label;
    c.memo = &m;
    c.file_memo = file_->MemoAt(m.label);
    c.kind = m.blob ? (m.binary ? Kind::kBlob : Kind::kTextBlob)
                    : (m.binary ? Kind::kBinaryMemo : Kind::kMemo);
    // A BLOB shows its size, up to "<99999999 bytes>"; a binary memo its hex.
    size_t w = m.blob     ? 16
               : m.binary ? std::min<size_t>(2 * std::max<uint32_t>(m.size, 1), kMaxWidth)
                          : std::min<size_t>(std::max<uint32_t>(m.size, 1), kMaxWidth);
    c.width = std::max(w, TextWidth(c.title));
    cols_.push_back(std::move(c));
  }
  // Runs after all columns exist. Escaping the keys here spares Row doing it for each record, and
  // the widest title found here keeps the padding subtraction in line mode from going below zero.
  for (Column& c : cols_) {
    c.json_key.clear();
    AppendJsonString(&c.json_key, c.title);
    c.json_key += ": ";
    line_title_width_ = std::max(line_title_width_, TextWidth(c.title));
  }
}

const uint8_t* TableWriter::RowFlags() {
  // Operation 96 hands out the NULL flag array of the file's control block
  // by address; it is read in place after each NEXT rather than copied out
  // by one more operation per row.
  const Drv_FCB* fcb = file_->fcb();
  // With no control block the flags are null, and IsNull then treats no field as NULL.
  if (fcb == nullptr) return nullptr;
  nflags_ = fcb->nfields;
  return fcb->null_flags;
}

// The result may view scratch_, the record buffer or a memo buffer. The next call clears scratch_,
// so a caller that needs several elements together must copy them.
std::string_view TableWriter::FormattedText(const Column& c, uint32_t element) {
  scratch_.clear();
  const uint8_t* p = c.at ? c.at + size_t{element} * c.size : nullptr;
  if (p == nullptr && c.field) {
    scratch_ = FormatFieldElement(file_, *c.field, element);
    return scratch_;
  }
  switch (c.kind) {
    case Kind::kByte:
      AppendNumber(&scratch_, p[0]);
      break;
    case Kind::kShort:
      AppendNumber(&scratch_, Load<int16_t>(p));
      break;
    case Kind::kUShort:
      AppendNumber(&scratch_, Load<uint16_t>(p));
      break;
    case Kind::kLong:
      AppendNumber(&scratch_, Load<int32_t>(p));
      break;
    case Kind::kULong:
      AppendNumber(&scratch_, Load<uint32_t>(p));
      break;
    case Kind::kDate: {
      int32_t v = Load<int32_t>(p);
      if (v != 0) scratch_ = FormatDate(v);
      break;
    }
    case Kind::kTime: {
      int32_t v = Load<int32_t>(p);
      if (v != 0) scratch_ = FormatTime(v);
      break;
    }
    case Kind::kSReal:
      AppendShortestReal(&scratch_, Load<float>(p), true);
      break;
    case Kind::kReal:
      AppendShortestReal(&scratch_, Load<double>(p), false);
      break;
    case Kind::kBFloat4: {
      double v = Orv$bloadfloat4(p);
      // The value arrives as a double. If narrowing it to float and back changes nothing, it is
      // formatted like a kSReal; otherwise it is formatted as a full double, so no digits are
      // lost.
      AppendShortestReal(&scratch_, v, static_cast<double>(static_cast<float>(v)) == v);
      break;
    }
    case Kind::kBFloat8:
      AppendShortestReal(&scratch_, Orv$bloadfloat(p), false);
      break;
    case Kind::kDecimal:
      scratch_ = FormatFieldElement(file_, *c.field, element);
      break;
    case Kind::kString: {
      size_t n = c.size;
      while (n > 0 && p[n - 1] == ' ') --n;
      return {reinterpret_cast<const char*>(p), n};
    }
    case Kind::kCString:
      // The search for the terminator stops at the field size, so a field filled to its last byte
      // is not read past its end.
      return {reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), c.size)};
    case Kind::kPString:
      // The first byte is the length, capped by the space behind it: in a 20-byte field a length
      // byte of 200 yields 19 characters.
      return {reinterpret_cast<const char*>(p + 1),
              c.size ? std::min<size_t>(p[0], c.size - 1) : 0};
    case Kind::kOther:
      return {reinterpret_cast<const char*>(p), c.size};
    case Kind::kMemo:
    case Kind::kBinaryMemo: {
      const FileMemo* m = c.file_memo;
      if (m == nullptr || m->buffer == nullptr) break;
      size_t n = m->size;
      // A text memo drops trailing blanks and zero bytes. A binary memo drops trailing zero bytes
      // alone, since a blank there is data, so zeros at its end do not appear in the hex.
      if (c.kind == Kind::kMemo) {
        while (n > 0 && (m->buffer[n - 1] == ' ' || m->buffer[n - 1] == '\0')) --n;
      } else {
        while (n > 0 && m->buffer[n - 1] == '\0') --n;
        AppendHex(&scratch_, {m->buffer, n});
        break;
      }
      return {m->buffer, n};
    }
    case Kind::kBlob:
    case Kind::kTextBlob: {
      orv::Result size = file_->BlobSize(c.memo->number);
      // Box and line need just the size, so the contents are not read for them; a failed size
      // query shows as "<?>".
      if (options_.format != ListFormat::kCsv && options_.format != ListFormat::kJson) {
        scratch_ = size.ok() ? "<" + std::to_string(size.value) + " bytes>" : "<?>";
        break;
      }
      // An empty BLOB or a failed size query leaves the text empty, and keeps the end offset below
      // from becoming negative.
      if (!size.ok() || size.value <= 0) break;
      orv::Result bytes = file_->BlobRead(c.memo->number, 0, static_cast<int32_t>(size.value - 1));
      if (c.kind == Kind::kBlob)
        AppendHex(&scratch_, bytes.text);
      else
        scratch_ = std::move(bytes.text);
      break;
    }
  }
  return scratch_;
}

// Doubling keeps the copying cheap over many rows, while len_ + n covers the first call and a
// single huge value. The old block is freed, so a pointer from an earlier Room call is no longer
// valid.
char* TableWriter::Grow(size_t n) {
  size_t cap = std::max(cap_ * 2, len_ + n);
  auto bigger = std::make_unique<char[]>(cap);
  if (len_) std::memcpy(bigger.get(), raw_.get(), len_);
  raw_ = std::move(bigger);
  cap_ = cap;
  return raw_.get() + len_;
}

void TableWriter::Flush() {
  if (len_) out_.write(raw_.get(), static_cast<std::streamsize>(len_));
  len_ = 0;
}

// Two extra dashes match the blank on each side of a cell: width 3 gives five dashes. The line
// lands in buf_, which the caller must still Put.
void TableWriter::Rule() {
  buf_ += '+';
  for (const Column& c : cols_) {
    buf_.append(c.width + 2, '-');
    buf_ += '+';
  }
  buf_ += '\n';
}

void TableWriter::Begin() {
  // Also sets nflags_, so this must come before the first Row. The pointer is kept for the whole
  // listing and its contents are reread for each record.
  flags_ = RowFlags();
  buf_.clear();
  switch (options_.format) {
    case ListFormat::kBox:
      Rule();
      if (options_.headers) {
        buf_ += '|';
        for (const Column& c : cols_) {
          buf_ += ' ';
          AppendCell(&buf_, c.title, c.width, false);
          buf_ += " |";
        }
        buf_ += '\n';
        Rule();
      }
      break;
    case ListFormat::kCsv:
      if (options_.headers) {
        for (size_t i = 0; i < cols_.size(); ++i) {
          if (i) buf_ += ',';
          AppendCsvField(&buf_, cols_[i].title, false);
        }
        buf_ += '\n';
      }
      break;
    case ListFormat::kJson:
      buf_ += '[';
      break;
    case ListFormat::kLine:
      break;
  }
  Put(buf_);
}

namespace {

// The writers of the csv and json rows: each writes into room the caller
// made (at most the size given with it) and returns the end.

// An integer element; false for other kinds.
char* CsvQuoted(char* d, std::string_view v) {
  // Quoting an empty value tells it apart from NULL, for which Row writes nothing. Testing for
  // empty first also guards front() and back().
  bool quote = v.empty() || v.front() == ' ' || v.back() == ' ';
  for (size_t i = 0; i < v.size() && !quote; ++i) {
    char c = v[i];
    quote = c == ',' || c == '"' || c == '\n' || c == '\r';
  }
  if (!quote) {
    std::memcpy(d, v.data(), v.size());
    return d + v.size();
  }
  *d++ = '"';
  for (char c : v) {
    // An inner quote is doubled, so a"b becomes "a""b".
    if (c == '"') *d++ = '"';
    *d++ = c;
  }
  *d++ = '"';
  return d;
}
// The worst case is text made wholly of quotes: three of them become six, plus the enclosing pair,
// 8 = 2 * 3 + 2.
constexpr size_t CsvRoom(size_t n) {
  return 2 * n + 2;
}

// A JSON string of plain ASCII; anything else goes the general way.
bool JsonPlain(std::string_view v) {
  for (char c : v) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

// Integer elements are written straight into the buffer: the hot path of
// a listing.
bool TableWriter::PutInteger(const Column& c, uint32_t element) {
  // Callers check c.at first, because a memo or a field without an address has no bytes here.
  const uint8_t* p = c.at + size_t{element} * c.size;
  // Room does not move len_, so returning false for another kind leaves the output unchanged. The
  // longest result here is 11 characters, so to_chars cannot run out of space.
  char* d = Room(24);
  char* e = d + 24;
  std::to_chars_result r;
  switch (c.kind) {
    case Kind::kByte:
      r = std::to_chars(d, e, static_cast<unsigned>(p[0]));
      break;
    case Kind::kShort:
      r = std::to_chars(d, e, static_cast<int>(Load<int16_t>(p)));
      break;
    case Kind::kUShort:
      r = std::to_chars(d, e, static_cast<unsigned>(Load<uint16_t>(p)));
      break;
    case Kind::kLong:
      r = std::to_chars(d, e, Load<int32_t>(p));
      break;
    case Kind::kULong:
      r = std::to_chars(d, e, Load<uint32_t>(p));
      break;
    default:
      return false;
  }
  len_ += static_cast<size_t>(r.ptr - d);
  return true;
}

void TableWriter::PutCsv(std::string_view v) {
  char* d = Room(CsvRoom(v.size()));
  len_ += static_cast<size_t>(CsvQuoted(d, v) - d);
}

void TableWriter::PutJsonString(std::string_view v) {
  if (JsonPlain(v)) {
    char* d = Room(v.size() + 2);
    *d = '"';
    std::memcpy(d + 1, v.data(), v.size());
    d[v.size() + 1] = '"';
    len_ += v.size() + 2;
    return;
  }
  // The text may be a view of scratch_, so the escaped copy is built in buf_, which the csv and
  // json rows do not otherwise use.
  buf_.clear();
  AppendJsonString(&buf_, v);
  Put(buf_);
}

void TableWriter::Row() {
  const uint8_t* flags = flags_;
  switch (options_.format) {
    case ListFormat::kCsv:
      for (size_t i = 0; i < cols_.size(); ++i) {
        const Column& c = cols_[i];
        if (i) Put(',');
        // The NULL test comes first, because the record bytes of a NULL field would otherwise be
        // printed as a value. Nothing is written for it, so the commas around it stand side by
        // side.
        if (IsNull(c, flags) || (c.at && PutInteger(c, c.first))) continue;
        std::string_view v = Text(c, c.first);
        if (c.number)
          Put(v);
        else
          PutCsv(v);
      }
      Put('\n');
      break;
    case ListFormat::kJson:
      // The separator goes before each row but the first, so no comma is left hanging when End
      // closes the array.
      Put(rows_ ? std::string_view(",\n {") : std::string_view("\n {"));
      for (size_t i = 0; i < cols_.size(); ++i) {
        const Column& c = cols_[i];
        if (i) Put(std::string_view(", "));
        Put(c.json_key);
        // A NULL array is written as one null, not as a list of nulls.
        if (IsNull(c, flags)) {
          Put(std::string_view("null"));
          continue;
        }
        if (c.count > 1) Put('[');
        for (uint32_t e = 0; e < c.count; ++e) {
          if (e) Put(std::string_view(", "));
          if (c.at && PutInteger(c, c.first + e)) continue;
          std::string_view v = Text(c, c.first + e);
          // A real such as nan fails the test and is written as the string "nan", which keeps the
          // JSON valid.
          if (c.number && JsonNumber(v))
            Put(v);
          else
            PutJsonString(v);
        }
        if (c.count > 1) Put(']');
      }
      Put('}');
      break;
    case ListFormat::kBox:
      buf_.clear();
      buf_ += '|';
      for (const Column& c : cols_) {
        buf_ += ' ';
        if (IsNull(c, flags)) {
          AppendCell(&buf_, options_.null_text, c.width, c.number);
        } else if (c.count > 1) {
          // Elements are copied into cell_ because each Text call may overwrite the one before.
          // The joined text is cut to the column width as a whole.
          cell_.clear();
          for (uint32_t e = 0; e < c.count; ++e) {
            if (e) cell_ += ',';
            cell_ += Text(c, c.first + e);
          }
          AppendCell(&buf_, cell_, c.width, false);
        } else {
          AppendCell(&buf_, Text(c, c.first), c.width, c.number);
        }
        buf_ += " |";
      }
      buf_ += '\n';
      Put(buf_);
      break;
    case ListFormat::kLine:
      buf_.clear();
      // Puts a blank line between records, with none before the first.
      if (rows_) buf_ += '\n';
      for (const Column& c : cols_) {
        buf_.append(line_title_width_ - TextWidth(c.title), ' ');
        buf_ += c.title;
        buf_ += " = ";
        if (IsNull(c, flags)) {
          buf_ += options_.null_text;
        } else {
          for (uint32_t e = 0; e < c.count; ++e) {
            if (e) buf_ += ',';
            AppendPrintable(&buf_, Text(c, c.first + e));
          }
        }
        buf_ += '\n';
      }
      Put(buf_);
      break;
  }
  // Counted after the row is written, since the json and line separators above test whether
  // earlier rows exist.
  ++rows_;
  // Checked between rows, so a row larger than the block makes the buffer grow instead of being
  // written in pieces.
  if (len_ >= kBlock) Flush();
}

// An interrupted listing is closed like a complete one, so its JSON still parses; the box footer
// alone mentions it, as in "(2 rows, interrupted)".
void TableWriter::End(bool interrupted) {
  buf_.clear();
  switch (options_.format) {
    case ListFormat::kBox:
      Rule();
      buf_ += "(" + std::to_string(rows_) + (rows_ == 1 ? " row" : " rows") +
              (interrupted ? ", interrupted" : "") + ")\n";
      break;
    case ListFormat::kJson:
      // With no rows the bracket follows the one from Begin directly, giving "[]".
      buf_ += rows_ ? "\n]\n" : "]\n";
      break;
    default:
      break;
  }
  Put(buf_);
  // The writer's own block must reach the stream before the stream itself is flushed, or the last
  // rows would stay behind.
  Flush();
  out_.flush();
}

}  // namespace memsh
