// dump File [to 'file.msh']
//
// Writes a memsh script that declares the file as it was declared, makes
// and opens it, and adds its rows again in row order, one line a row:
//   clear T; T.Id = 1; T.Name = 'Smith'; nulls T = '01'; T.Notes = '...'; add T
// Only what differs from a cleared record is assigned; the NULL flags are
// set where a row has any (and reset on the row after); memos and BLOBs
// take their bytes (x'..' where they are not printable text). Built
// indexes are built again, a dynamic index from the order its BUILD gave
// it, and the file is opened again in the mode it had. Running the script
// in a new session gives the same rows in the same order with the same
// key orders; the row ids are numbered again from 1.

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "console/file_access.h"
#include "console/progress.h"
#include "console/runner.h"
#include "console/table.h"
#include "console/text.h"
#include "console/values.h"
#include "host/properties.h"
#include "host/records.h"

namespace memsh {

namespace {

[[noreturn]] void Fail(std::string message) {
  throw LanguageError{std::move(message)};
}

// The literal of a field element's value as an assignment reads it back.
std::string ValueLiteral(orv::File* file, const FieldInfo& f, uint32_t element) {
  switch (f.type) {
    case TYPE_DATE:
    case TYPE_TIME: {
      auto v = static_cast<int64_t>(file->FieldAsNumber(f.label, element));
      std::string text = f.type == TYPE_DATE ? FormatDate(v) : FormatTime(v);
      auto back = f.type == TYPE_DATE ? ParseDate(text) : ParseTime(text);
      // A value without a readable form goes as the stored value.
      if (back && *back == v) return text;
      return (f.type == TYPE_DATE ? "days " : "ticks ") + std::to_string(v);
    }
    case TYPE_STRING:
    case TYPE_CSTRING:
    case TYPE_PSTRING:
      return QuoteLiteral(file->Field(f.label, element));
    default:
      if (IsNumericType(f.type)) return FormatFieldElement(file, f, element);
      return QuoteLiteral(file->Field(f.label, element));
  }
}

class DumpWriter : public RowSink {
 public:
  DumpWriter(std::ostream& out, const FileEntry& e, orv::File* file)
      : out_(out), e_(e), file_(file) {}

  void Begin() override {
    // What a cleared record holds: a field is assigned where it differs.
    file_->Clear(0);
    blank_.assign(file_->record(), file_->record() + file_->record_length());
  }

  void Row() override {
    std::string& line = line_;
    line = "clear " + e_.label;
    const uint8_t* rec = file_->record();
    for (const FieldInfo& f : e_.fields) {
      if (f.group || f.overlaid) continue;
      for (uint32_t i = 0; i < f.elements; ++i) {
        uint32_t size = 0;
        const uint8_t* p = file_->FieldAddress(f.label, &size, i);
        if (p == nullptr) continue;
        size_t at = static_cast<size_t>(p - rec);
        if (std::memcmp(p, blank_.data() + at, size) == 0) continue;
        line += "; " + e_.label + "." + f.label;
        if (f.elements > 1) line += "[" + std::to_string(i + 1) + "]";
        line += " = " + ValueLiteral(file_, f, i);
      }
    }
    const Drv_FCB* fcb = file_->fcb();
    bool nulls = false;
    std::string flags;
    if (fcb && fcb->null_flags) {
      for (uint32_t i = 0; i < fcb->nfields; ++i) {
        flags += fcb->null_flags[i] ? '1' : '0';
        nulls = nulls || fcb->null_flags[i];
      }
    }
    if (nulls || flags_set_) line += "; nulls " + e_.label + " = '" + flags + "'";
    flags_set_ = nulls;
    for (const MemoInfo& m : e_.memos) {
      std::string bytes;
      if (m.blob) {
        orv::Result size = file_->BlobSize(m.number);
        if (size.ok() && size.value > 0)
          bytes = file_->BlobRead(m.number, 0, static_cast<int32_t>(size.value - 1)).text;
      } else {
        bytes = file_->Memo(m.label);
      }
      if (bytes.empty()) continue;
      std::string literal = QuoteLiteral(bytes);
      if (m.binary && literal[0] != 'x') {
        literal = "x'";
        AppendHex(&literal, bytes);
        literal += "'";
      }
      line += "; " + e_.label + "." + m.label + " = " + literal;
    }
    line += "; add " + e_.label + "\n";
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  }

  void End(bool) override {}

 private:
  std::ostream& out_;
  const FileEntry& e_;
  orv::File* file_;
  std::vector<uint8_t> blank_;
  std::string line_;
  bool flags_set_ = false;  // the last row set NULL flags
};

}  // namespace

void StatementRunner::Dump() {
  Ref r = FileRef();
  std::string path;
  if (c_.Word("to")) path = c_.Value("the script's file name");
  c_.End();
  orv::File* f = r.file;
  const FileEntry& e = *r.entry;
  std::unique_ptr<std::ostream> file;
  if (!path.empty()) {
    std::string why;
    file = OpenOutput(path, "dump", &why);
    if (!file) Fail(why);
  }
  std::ostream& out = file ? *file : s_.out_;
  if (f->fcb() == nullptr || !(f->fcb()->state & STATE_OPEN))
    Fail("dump reads the rows of an open file; open " + e.label + " first");
  uint32_t mode = f->fcb()->open_mode;

  // The indexes to build again, with the order of a dynamic one.
  std::vector<std::string> builds;
  for (const KeyInfo& k : e.keys) {
    if (!k.index && !k.dynamic) continue;
    FileKey* fk = f->KeyAt(k.number - 1);
    orv::Result entries = f->KeyRecords(fk);
    if (!entries.ok() || entries.value == 0) continue;
    std::string build = "build " + e.label + "." + k.label;
    if (k.dynamic) {
      orv::Result n = f->KeyPropGet(fk, PropText<PROP_COMPONENT_COUNT>());
      int count = n.ok() ? std::atoi(n.text.c_str()) : 0;
      std::string order;
      for (int c = 1; c <= count; ++c) {
        int field = std::atoi(f->KeyPropGet(fk, PropText<PROP_COMPONENT_FIELD>(), c).text.c_str());
        if (field < 1 || static_cast<size_t>(field) > e.fields.size()) continue;
        order += (order.empty() ? "" : ",") +
                 std::string(f->KeyPropGet(fk, PropText<PROP_COMPONENT_ASCENDING>(), c).text == "1"
                                 ? ""
                                 : "-") +
                 e.fields[static_cast<size_t>(field) - 1].label;
      }
      if (order.empty()) continue;
      build += " " + QuoteLiteral(order);
    }
    builds.push_back(build);
  }

  out << "# memsh dump of " << e.label << "\n" << DeclarationText(e);
  out << "create " << e.label << "\nopen " << e.label << "\n";
  DumpWriter w(out, e, f);
  Progress progress(file ? s_.ProgressTerminal() : -1, "dump " + e.label, "rows");
  ListRequest q;
  int64_t rows = Traverse(r, q, w, &progress);
  if (s_.last_.code != 0) return;
  out << "clear " << e.label << "\n";
  for (const std::string& b : builds) out << b << "\n";
  if (mode != (orv::kOpenReadWrite | orv::kDenyWrite))
    out << "close " << e.label << "\nopen " << e.label << " 0x" << std::hex << mode << std::dec
        << "\n";
  out << "# " << rows << (rows == 1 ? " row\n" : " rows\n");
  out.flush();
  if (file && !*file) Fail("cannot write '" + path + "' (the disk may be full)");
  s_.last_.value = static_cast<intptr_t>(rows);
  s_.last_.has_value = true;
  if (file) s_.out_ << rows << (rows == 1 ? " row" : " rows") << " dumped\n";
}

}  // namespace memsh
