// Data out of a session: `export`, `output`, and the listing settings
// `headers` and `nullvalue`; the dispatch of the data statements.

#include <ostream>

#include "console/file_access.h"
#include "console/progress.h"
#include "console/runner.h"
#include "console/table.h"

namespace memsh {

namespace {

[[noreturn]] void Fail(std::string message) {
  throw LanguageError{std::move(message)};
}

bool EndsWith(const std::string& s, const char* tail) {
  std::string t = Lower(s);
  size_t n = std::char_traits<char>::length(tail);
  return t.size() >= n && t.compare(t.size() - n, n, tail) == 0;
}

}  // namespace

ListFormat ParseFormat(Cursor& c) {
  std::string m = Lower(c.Label("box, csv, json or line"));
  if (m == "box") return ListFormat::kBox;
  if (m == "csv") return ListFormat::kCsv;
  if (m == "json") return ListFormat::kJson;
  if (m == "line") return ListFormat::kLine;
  Fail("unknown listing mode " + m + " (box, csv, json, line)");
}

bool StatementRunner::RunDataStatement(const std::string& verb) {
  if (verb == "import") {
    Import();
  } else if (verb == "export") {
    Export();
  } else if (verb == "dump") {
    Dump();
  } else if (verb == "describe") {
    Describe();
  } else if (verb == "output") {
    Output();
  } else if (verb == "headers") {
    bool on = c_.Word("on");
    if (!on && !c_.Word("off")) Fail("expected headers on or headers off");
    c_.End();
    s_.headers_ = on;
  } else if (verb == "nullvalue") {
    std::string text = c_.Value("the text that shows a NULL field ('NULL')");
    c_.End();
    s_.null_text_ = text;
  } else {
    return false;
  }
  return true;
}

// export File [by Key [from VALUE, ...]] [limit N] to 'file' [as csv|json|box|line]
//
// Writes the rows as `list` does into the file: csv unless the name ends
// in .json or a format is given.
void StatementRunner::Export() {
  Ref r = FileRef();
  ListRequest q;
  ListOptions(r, &q, false);
  if (!c_.Word("to")) Fail("expected 'to' and the file's name (export F to 'rows.csv')");
  std::string path = c_.Value("the file's name");
  q.format = EndsWith(path, ".json") ? ListFormat::kJson : ListFormat::kCsv;
  if (c_.Word("as")) q.format = ParseFormat(c_);
  c_.End();
  std::string why;
  std::unique_ptr<std::ostream> file = OpenOutput(path, "export", &why);
  if (!file) Fail(why);
  TableOptions o;
  o.format = q.format;
  o.headers = s_.headers_;
  o.null_text = s_.null_text_;
  TableWriter w(*file, *r.entry, r.file, o);
  Progress progress(s_.ProgressTerminal(), "export " + r.entry->label, "rows");
  int64_t rows = Traverse(r, q, w, &progress);
  file->flush();
  if (!*file) Fail("cannot write '" + path + "' (the disk may be full)");
  if (s_.last_.code != 0) return;
  s_.last_.value = static_cast<intptr_t>(rows);
  s_.last_.has_value = true;
  s_.out_ << rows << (rows == 1 ? " row" : " rows") << " exported\n";
}

// output 'file'   the output of later statements goes to the file
// output          back to the terminal
void StatementRunner::Output() {
  std::string path = c_.done() ? "" : c_.Value("the file's name");
  c_.End();
  s_.out_.flush();
  if (path.empty()) {
    s_.out_.rdbuf(s_.term_.rdbuf());
    s_.output_.reset();
    s_.output_name_.clear();
    return;
  }
  std::string why;
  std::unique_ptr<std::ostream> file = OpenOutput(path, "output", &why);
  if (!file) Fail(why);
  s_.out_.rdbuf(file->rdbuf());
  s_.output_ = std::move(file);
  s_.output_name_ = path;
}

}  // namespace memsh
