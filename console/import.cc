// import File from 'rows.csv' [skip errors]
//
// The first record of the CSV names the columns: field labels (Label[n]
// for an element of an array, n flat and 1-based), memos and BLOBs, in any
// letter case. Every name is checked before anything is added. Each later
// record becomes one ADD: the record buffer is cleared (CLEAR, which also
// empties memos and BLOBs), each value is assigned by the rules of an
// assignment, an empty value without quotes sets the field's NULL flag,
// and binary memos and binary BLOBs take their bytes in hex (as export
// writes them).
//
// A record that fails (a value that does not fit, a refused ADD) stops the
// import there with its CSV line and the count of rows added; with `skip
// errors` it is reported and skipped, and the import goes on. A record the
// CSV reader cannot read always stops it.

#include <ostream>

#include "console/csv.h"
#include "console/file_access.h"
#include "console/progress.h"
#include "console/runner.h"
#include "console/values.h"
#include "host/records.h"
#include "host/result_codes.h"

namespace memsh {

namespace {

[[noreturn]] void Fail(std::string message) {
  throw LanguageError{std::move(message)};
}

// Shown skipped records before the rest are only counted.
constexpr int kShownSkips = 10;

bool FromHex(std::string_view hex, std::string* out) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// A row that failed: its message, and the file statement's result when a
// statement refused it.
struct RowFailure {
  std::string message;
  orv::Result result;
  bool statement = false;
};

}  // namespace

void StatementRunner::Import() {
  Ref f = FileRef();
  if (!c_.Word("from")) Fail("expected 'from' and the CSV file (import F from 'rows.csv')");
  std::string path = c_.Value("the CSV file's name");
  bool skip = false;
  if (c_.Word("skip")) {
    if (!c_.Word("errors")) Fail("expected 'skip errors'");
    skip = true;
  }
  c_.End();
  path = FindBeside(path, s_.sources_.back().name);
  std::string why;
  std::unique_ptr<std::istream> in = OpenInput(path, "import", &why);
  if (!in) Fail(why);
  CsvReader csv(*in);
  std::vector<CsvField> record;
  if (!csv.Next(&record, &why))
    Fail(path + (why.empty() ? ": no header row naming the columns" : ":1: " + why));

  // The columns: every name checked before any row is read.
  struct Target {
    Ref ref;  // a field (with its element) or a memo
  };
  std::vector<Target> targets;
  std::vector<std::string> unknown;
  for (const CsvField& h : record) {
    std::string name = Trimmed(h.text);
    Target t;
    t.ref = f;
    t.ref.text = f.entry->label + "." + name;
    std::string label = name;
    std::vector<int64_t> index;
    size_t open = name.find('[');
    if (open != std::string::npos && name.back() == ']') {
      label = name.substr(0, open);
      std::string inside = name.substr(open + 1, name.size() - open - 2);
      size_t from = 0;
      for (;;) {
        size_t comma = inside.find(',', from);
        auto n = ParseInteger(Trimmed(inside.substr(from, comma - from)));
        index.push_back(n ? *n : 0);
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    }
    if (const FieldInfo* fi = f.entry->Field(label)) {
      t.ref.field = fi;
      t.ref.text = f.entry->label + "." + fi->label + name.substr(label.size());
      if (index.empty() && fi->elements > 1)
        Fail(path + ": column " + name + " names an array; name its elements, as " + label + "[1]");
      if (!index.empty()) {
        uint64_t flat = 0;
        bool ok = !fi->dims.empty() && (index.size() == 1 || index.size() == fi->dims.size());
        if (ok && index.size() == 1) {
          ok = index[0] >= 1 && index[0] <= fi->elements;
          flat = ok ? static_cast<uint64_t>(index[0] - 1) : 0;
        } else if (ok) {
          for (size_t i = 0; i < index.size() && ok; ++i) {
            ok = index[i] >= 1 && index[i] <= fi->dims[i];
            flat = flat * fi->dims[i] + static_cast<uint64_t>(index[i] - 1);
          }
        }
        if (!ok) Fail(path + ": column " + name + " names no element of " + fi->label);
        t.ref.element = static_cast<uint32_t>(flat);
        t.ref.indexed = true;
      }
    } else if (const MemoInfo* m = index.empty() ? f.entry->Memo(label) : nullptr) {
      t.ref.memo = m;
      t.ref.text = f.entry->label + "." + m->label;
    } else {
      unknown.push_back(name.empty() ? "(an empty name)" : name);
      continue;
    }
    for (const Target& other : targets)
      if (other.ref.field == t.ref.field && other.ref.memo == t.ref.memo &&
          other.ref.element == t.ref.element)
        Fail(path + ": column " + name + " is named twice");
    targets.push_back(std::move(t));
  }
  if (!unknown.empty()) {
    std::string list;
    for (const std::string& u : unknown) list += (list.empty() ? "" : ", ") + u;
    Fail(path + ": the header names no field, memo or BLOB of " + f.entry->label + ": " + list +
         "; nothing was imported");
  }

  orv::File* file = f.file;
  if (file->fcb() == nullptr) file->Name();  // memo buffers come with the attach
  const size_t nflags = f.entry->fields.size();
  std::string flags(nflags, '\0');
  bool flags_set = true;  // the NULL flags may hold ones: cleared before the first row
  int64_t added = 0, skipped = 0;
  Progress progress(s_.ProgressTerminal(), "import " + f.entry->label, "rows");
  std::string bytes;

  // Fills and adds one record; false with *fail set when it fails.
  auto add_row = [&](RowFailure* fail) {
    if (record.size() != targets.size()) {
      fail->message = "the record has " + std::to_string(record.size()) + " values; the header " +
                      std::to_string(targets.size());
      return false;
    }
    auto refused = [&](const orv::Result& r) {
      fail->statement = true;
      fail->result = r;
      return false;
    };
    orv::Result r = file->Clear(0);
    if (!r.ok()) return refused(r);
    bool nulls = false;
    std::fill(flags.begin(), flags.end(), '\0');
    for (size_t i = 0; i < targets.size(); ++i) {
      Ref& ref = targets[i].ref;
      const CsvField& v = record[i];
      if (ref.field) {
        if (v.text.empty()) {
          // Empty: the cleared value; without quotes also NULL.
          if (!v.quoted) {
            flags[static_cast<size_t>(ref.field->number - 1)] = 1;
            nulls = true;
          }
          continue;
        }
        try {
          SetField(ref, v.text);
        } catch (const LanguageError& e) {
          fail->message = e.message;
          return false;
        }
        continue;
      }
      const MemoInfo& m = *ref.memo;
      const std::string* value = &v.text;
      if (m.binary && !v.text.empty()) {
        if (!FromHex(v.text, &bytes)) {
          fail->message = "the value of " + ref.text + " is not hex digits (two per byte)";
          return false;
        }
        value = &bytes;
      }
      if (value->empty()) continue;  // CLEAR emptied it
      if (m.blob) {
        r = file->BlobWrite(m.number, 0, static_cast<int32_t>(value->size()) - 1, *value);
        if (!r.ok()) return refused(r);
      } else if (value->size() > m.size) {
        fail->message = "value of " + std::to_string(value->size()) + " bytes does not fit " +
                        ref.text + " (MEMO of " + std::to_string(m.size) + ")";
        return false;
      } else if (!file->SetMemo(m.label, *value)) {
        fail->message = "cannot assign " + ref.text;
        return false;
      }
    }
    if (nflags > 0 && (nulls || flags_set)) {
      r = file->NullsSet(flags);
      if (!r.ok()) return refused(r);
      flags_set = nulls;
    }
    r = file->Add();
    if (!r.ok()) return refused(r);
    return true;
  };

  auto where = [&](int64_t line) { return path + ":" + std::to_string(line); };
  bool interrupted = false;
  for (;;) {
    if (g_interrupted.load()) {
      interrupted = true;
      break;
    }
    if (!csv.Next(&record, &why)) {
      if (why.empty()) break;
      progress.Done();
      Fail(where(csv.line()) + ": " + why + "; import stopped, " + std::to_string(added) +
           (added == 1 ? " row" : " rows") + " added");
    }
    int64_t line = csv.line();
    RowFailure fail;
    if (add_row(&fail)) {
      ++added;
      progress.Step();
      continue;
    }
    progress.Done();
    std::string reason = fail.message;
    if (fail.statement) {
      reason = "error " + std::to_string(fail.result.code) + ": " + fail.result.message;
      if (fail.result.code == ERR_DUPLICATE_KEY) {
        std::string key = KeyName(f);
        if (!key.empty()) reason += " (key " + key + ")";
      }
    }
    if (skip) {
      if (++skipped <= kShownSkips) {
        s_.out_.flush();
        s_.term_ << "skipped " << where(line) << ": " << reason << "\n";
      }
      continue;
    }
    std::string count = std::to_string(added) + (added == 1 ? " row" : " rows") + " added";
    if (!fail.statement) Fail(where(line) + ": " + reason + "; import stopped, " + count);
    // The refusal is the import's outcome, as a failing statement's.
    Report(f, fail.result, Show::kNothing);
    s_.term_ << "import stopped at " << where(line) << ", " << count << "\n";
    s_.last_.value = static_cast<intptr_t>(added);
    s_.last_.has_value = true;
    return;
  }
  progress.Done();
  s_.last_ = Session::Last();
  s_.last_.statement = true;
  s_.last_.value = static_cast<intptr_t>(added);
  s_.last_.has_value = true;
  s_.out_ << added << (added == 1 ? " row" : " rows") << " imported";
  if (skip) s_.out_ << ", " << skipped << " skipped";
  if (skipped > kShownSkips) s_.out_ << " (the first " << kShownSkips << " shown)";
  if (interrupted) s_.out_ << " (interrupted)";
  s_.out_ << "\n";
}

}  // namespace memsh
