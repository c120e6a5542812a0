// Listing a file's rows (box, csv, json and line modes) and showing the
// record buffer.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "console/progress.h"
#include "console/runner.h"
#include "console/table.h"
#include "console/text.h"
#include "console/values.h"
#include "host/properties.h"
#include "host/records.h"
#include "host/result_codes.h"

namespace memsh {

namespace {

[[noreturn]] void Fail(std::string message) {
  throw LanguageError{std::move(message)};
}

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
    case TYPE_SREAL:
    case TYPE_REAL:
    case TYPE_BFLOAT4:
    case TYPE_BFLOAT8: {
      // The shortest form that reads back as the same value.
      double v = file->FieldAsNumber(f.label, element);
      bool single = f.type == TYPE_SREAL ||
                    (f.type == TYPE_BFLOAT4 && static_cast<double>(static_cast<float>(v)) == v);
      std::string t;
      AppendShortestReal(&t, v, single);
      return t;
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

// list File [by [File.]Key [from VALUE, ...]] [limit N] [as box|csv|json|line]
void StatementRunner::List() {
  Ref r = FileRef();
  ListRequest q;
  q.format = s_.format_;
  ListOptions(r, &q, true);
  TableOptions o;
  o.format = q.format;
  o.headers = s_.headers_;
  o.null_text = s_.null_text_;
  TableWriter w(s_.out_, *r.entry, r.file, o);
  // A listing on the terminal shows no progress line: it would cut into
  // the rows.
  Progress progress(s_.output_ ? s_.ProgressTerminal() : -1, "list " + r.entry->label, "rows");
  Traverse(r, q, w, &progress);
}

// by [File.]Key [from VALUE, ...], limit N and (with format) as MODE.
void StatementRunner::ListOptions(Ref& r, ListRequest* q, bool format) {
  while (!c_.done()) {
    if (c_.Word("by")) {
      std::string k = c_.Label("a key");
      size_t dot = k.find('.');
      if (dot != std::string::npos) {
        if (Lower(k.substr(0, dot)) != Lower(r.entry->label))
          Fail(k + " is not a key of " + r.entry->label);
        k = k.substr(dot + 1);
      }
      q->key = r.entry->Key(k);
      if (!q->key) Fail("file " + r.entry->label + " has no key " + k);
      if (c_.Word("from")) {
        do {
          q->from.push_back(c_.Value("the key value to start from"));
        } while (c_.Punct(','));
      }
    } else if (c_.Word("limit")) {
      q->limit = c_.Integer("the row limit");
      if (q->limit < 0) Fail("the limit cannot be negative");
    } else if (format && c_.Word("as")) {
      q->format = ParseFormat(c_);
    } else if (!format && c_.Peek()->Is("to")) {
      return;  // the statement's own words follow
    } else {
      Fail("unexpected '" + c_.Next("").text + "' (by KEY [from VALUE], limit N" +
           (format ? ", as MODE)" : ", to 'file')"));
    }
  }
}

// Runs SET (by the key, from a value, or in row order) and NEXT on the
// file as a program's loop does, handing each row to the sink. The file's
// state (record buffer, memos, NULL flags, sequence) is saved with a
// snapshot and restored afterwards, so a listing changes nothing the
// file's statements see.
int64_t StatementRunner::Traverse(Ref& r, const ListRequest& q, RowSink& sink, Progress* progress) {
  orv::File* f = r.file;
  FileKey* key = q.key ? f->KeyAt(q.key->number - 1) : nullptr;
  // The key's components, for `from`: read from the driver, so a dynamic
  // index gives the components its BUILD made.
  std::vector<const FieldInfo*> components;
  if (!q.from.empty()) {
    orv::Result n = f->KeyPropGet(key, PropText<PROP_COMPONENT_COUNT>());
    int count = n.ok() ? std::atoi(n.text.c_str()) : 0;
    for (int i = 1; i <= count; ++i) {
      orv::Result fn = f->KeyPropGet(key, PropText<PROP_COMPONENT_FIELD>(), i);
      int number = fn.ok() ? std::atoi(fn.text.c_str()) : 0;
      for (const FieldInfo& fi : r.entry->fields)
        if (fi.number == number) components.push_back(&fi);
    }
    if (q.from.size() > components.size())
      Fail("key " + q.key->label + " has " + std::to_string(components.size()) + " component(s); " +
           std::to_string(q.from.size()) + " values given");
  }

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
    return 0;
  }
  auto restore = [&] {
    f->RestoreState(snap.value, true);
    f->FreeState(snap.value);
  };

  orv::Result res;
  if (!q.from.empty()) {
    // SET(key, key): the start value goes into the record buffer first.
    try {
      for (size_t i = 0; i < q.from.size(); ++i) {
        Ref part = r;
        part.field = components[i];
        part.element = 0;
        part.indexed = true;
        part.text = r.entry->label + "." + components[i]->label;
        SetField(part, q.from[i]);
      }
    } catch (const LanguageError&) {
      restore();
      throw;
    }
    res = f->SetByValue(key);
  } else {
    res = key ? f->Set(key) : f->Set();
  }
  bool interrupted = false;
  int64_t rows = 0;
  if (res.ok()) {
    sink.Begin();
    while (q.limit < 0 || rows < q.limit) {
      if (g_interrupted.load() || !s_.Step()) {
        interrupted = true;
        break;
      }
      orv::Result next = f->Next();
      if (next.code != 0) {
        if (next.code != ERR_END_OF_ROWS) res = std::move(next);
        break;
      }
      sink.Row();
      ++rows;
      if (progress) progress->Step();
    }
    if (progress) progress->Done();
    sink.End(interrupted);
  }
  restore();
  Report(r, res, Show::kNothing);
  s_.last_.rows = rows;
  if (q.key && (q.key->index || q.key->dynamic)) {
    // An index is filled by BUILD only: an empty one on a file with rows
    // explains an empty listing.
    // A dynamic index has no components before its first BUILD.
    orv::Result all = f->Records();
    orv::Result entries = f->KeyRecords(key);
    orv::Result components = f->KeyPropGet(key, PropText<PROP_COMPONENT_COUNT>());
    bool unbuilt = (q.key->dynamic && components.ok() && std::atoi(components.text.c_str()) == 0) ||
                   (entries.ok() && entries.value == 0);
    if (all.ok() && all.value > 0 && unbuilt) {
      s_.out_.flush();
      s_.err_ << "note: " << r.entry->label << "." << q.key->label
              << " is an index that is not built (build " << r.entry->label << "." << q.key->label
              << (q.key->dynamic ? " 'ORDER'" : "") << " builds it)\n";
    }
  }
  return rows;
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
