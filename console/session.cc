#include "console/session.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>

#include "console/runner.h"
#include "console/values.h"
#include "runtime/core/driver_registry.h"
#include "runtime/core/file_access.h"

namespace memsh {

namespace {

[[noreturn]] void Fail(std::string message) {
  throw LanguageError{std::move(message)};
}

// Console statements that run no file statement: they leave what an
// expectation looks at as it was.
bool IsNeutral(const Statement& st) {
  static const char* const kWords[] = {"print", "echo",    "timer", "mode", "help", "show",
                                       "files", "drivers", "cat",   "quit", "exit"};
  const Token& t = st.tokens[0];
  for (const char* w : kWords)
    if (t.Is(w)) return true;
  // $name = value (a plain variable).
  return t.kind == Token::kVariable && st.tokens.size() == 3 && st.tokens[1].IsPunct('=') &&
         st.tokens[2].kind != Token::kWord;
}

const char kHelp[] =
    "Declarations (one per line, or separated by ';'):\n"
    "  file Label [name 'n'] [driver 'MEMORY'] [string 'drv string'] [owner 'attr']\n"
    "             [create] [thread] [notrace]\n"
    "    byte|short|ushort|long|ulong|date|time|sreal|real|bfloat4|bfloat8 Label\n"
    "    decimal|pdecimal Label DIGITS [PLACES]      string|cstring|pstring Label LEN\n"
    "    type CODE Label [LEN [PLACES]]              group Label ... end\n"
    "      field attributes: dim N [N..]  over Label  ext 'name'  picture '@s20'\n"
    "    key|index Label [+|-]Field ... [dup] [opt] [nocase] [attr N] [ext 'name']\n"
    "    dynamic index Label [attributes]\n"
    "    memo Label SIZE [binary] [ext 'name']       blob Label [text] [ext 'name']\n"
    "  end\n"
    "Files:    create F | open F [0x42 | read write deny none] | close F | remove F\n"
    "          copy F 'name' | rename F 'name'\n"
    "Records:  add F | append F | put F [at ID] | delete F | empty F | clear F [high|low|N]\n"
    "          duplicate F[.Key] | F.Field = value | F.Memo = 'text' | F.Blob = 'bytes'\n"
    "Reading:  set F [by F.Key | at ID] | set F.Key [by value] [at N] | reset F[.Key] $pos\n"
    "          next F | previous F | skip F N | omit memos F\n"
    "          get F ID | get F.Key [entry N] | get F[.Key] position $pos\n"
    "          position F[.Key] | pointer F[.Key] | records F[.Key] [exceed N]\n"
    "Keys:     build F | build F.Key | build F.DynIndex 'order' | keynumber F\n"
    "Fields:   null F[.Field] | setnull F[.Field] | setnonnull F[.Field] | nulls F [= '0101']\n"
    "          prop[x] F[.Field|.Memo|.Key] PROPERTY [index N] [= value]\n"
    "          blob read|write|size|prop F.Blob ...\n"
    "Other:    snapshot save F [noblobs] | snapshot restore F $s [norecord] | snapshot free F $s\n"
    "          command F 'REGISTER' | trace F on 'file' | trace F off | recordsize F | name F\n"
    "          stream F | lock F | watch F | hold F [SECS] | op F CODE [items] ['strings'] [text]\n"
    "          builder F [toggle N] [accept N] [close]\n"
    "Console:  list F [by Key] [limit N] [as box|csv|json|line] | show F[.X] | mode "
    "box|csv|json|line\n"
    "          $v = <statement> | $v = value | print ... | on THREAD <statement>\n"
    "          repeat N <statement> | repeat N { <statement>; ... }   ($i counts 1..N)\n"
    "          expect error [N] | expect ok | expect value V | expect rows N | expect F.Field = V\n"
    "          timer on|off | echo on|off | read FILE | cat FILE | files | drivers | help | quit\n"
    "docs/console.md describes every statement.\n";

}  // namespace

Session::Session(std::ostream& out, std::ostream& err) : out_(out), err_(err) {
  BeginSource("line");
}

Session::~Session() {
  Shutdown();
}

void Session::Shutdown() {
  for (auto& f : files_) ReleaseFile(f.get());
  files_.clear();
  workers_.clear();
}

void Session::BeginSource(std::string name) {
  sources_.push_back({std::move(name), 0});
}

bool Session::EndSource() {
  SettlePending();
  if (decl_) {
    out_.flush();
    err_ << Where(decl_->line) << ": declaration of " << decl_->label
         << " is not closed by 'end'; discarded\n";
    decl_.reset();
    ++unexpected_;
    if (bail_) stopped_ = true;
  }
  if (sources_.size() > 1) sources_.pop_back();
  return !stopped_;
}

std::string Session::Where(int line) const {
  const Source& s = sources_.back();
  if (s.name == "line") return "line " + std::to_string(line);
  return s.name + ":" + std::to_string(line);
}

std::string Session::Summary() const {
  std::string s = std::to_string(passed_) + " passed, " + std::to_string(failed_) + " failed";
  if (unexpected_ > 0)
    s += "; " + std::to_string(unexpected_) +
         (unexpected_ == 1 ? " statement failed" : " statements failed") + " unexpectedly";
  return s;
}

void Session::SettlePending() {
  if (!pending_failure_) return;
  pending_failure_ = false;
  ++unexpected_;
  if (bail_) stopped_ = true;
}

void Session::LanguageFailure(const Statement& st, const std::string& message) {
  out_.flush();
  err_ << Where(st.line) << ": " << message << "\n";
  last_ = Last();
  pending_failure_ = false;
  ++unexpected_;
  if (bail_) stopped_ = true;
}

bool Session::RunLine(std::string_view line) {
  if (stopped_) return false;
  int number = ++sources_.back().line;
  std::vector<Statement> statements;
  std::string error;
  if (!SplitLine(line, number, &statements, &error)) {
    Statement st;
    st.line = number;
    if (decl_) decl_->failed = true;
    LanguageFailure(st, error + "; the line was not run");
    return !stopped_;
  }
  for (const Statement& st : statements) {
    if (!RunStatement(st)) return false;
    if (g_interrupted.load() && !interactive_) {
      out_.flush();
      err_ << Where(st.line) << ": interrupted\n";
      ++unexpected_;
      stopped_ = true;
      return false;
    }
  }
  return !stopped_;
}

bool Session::RunStatement(const Statement& st) {
  if (decl_) {
    if (echo_) out_ << ">   " << st.text << "\n";
    try {
      DeclarationLine(st);
    } catch (const LanguageError& e) {
      decl_->failed = true;
      out_.flush();
      err_ << Where(st.line) << ": " << e.message << "\n";
    }
    return !stopped_;
  }
  bool expectation = st.tokens[0].Is("expect");
  bool neutral = IsNeutral(st);
  // A failure is expected only by the expectation right after it.
  if (!expectation) {
    SettlePending();
    if (stopped_) return false;
  }
  // print shows its own text; echo itself is no statement worth showing.
  if (echo_ && !st.tokens[0].Is("print") && !st.tokens[0].Is("echo"))
    out_ << "> " << st.text << "\n";
  auto start = std::chrono::steady_clock::now();
  try {
    if (expectation) {
      pending_failure_ = false;
      StatementRunner(*this, st, 1).Expect();
    } else {
      if (!neutral) last_ = Last();
      Execute(st);
    }
  } catch (const LanguageError& e) {
    LanguageFailure(st, e.message);
  }
  if (timer_ && !neutral && !expectation) {
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char buf[64];
    std::snprintf(buf, sizeof buf, "time: %.3f ms\n", ms);
    out_ << buf;
  }
  return !stopped_;
}

bool Session::Step() {
  if (steps_left_ < 0) return true;
  if (steps_left_ == 0) {
    stopped_ = true;
    return false;
  }
  --steps_left_;
  return true;
}

void Session::Execute(const Statement& st) {
  const std::vector<Token>& t = st.tokens;
  const Token& first = t[0];
  if (!Step()) Fail("the session's step limit is reached; the session stops");

  // $v = value, or $v = statement (stores the statement's value).
  if (first.kind == Token::kVariable && t.size() >= 2 && t[1].IsPunct('=')) {
    if (t.size() == 3 && t[2].kind != Token::kWord) {
      Cursor c(t, &variables_, 2);
      variables_[first.text] = c.Value("a value");
      return;
    }
    if (t.size() < 3 || t[2].kind != Token::kWord)
      Fail("expected a value or a statement after '='");
    StatementRunner r(*this, st, 3, first.text);
    if (!r.RunFileStatement(Lower(t[2].text)))
      Fail("'" + t[2].text + "' gives no value to store (a file statement does)");
    return;
  }
  if (first.kind != Token::kWord) Fail("a statement starts with a word, not '" + first.text + "'");
  // File.Field = value
  if (first.text.find('.') != std::string::npos && t.size() >= 2 &&
      (t[1].IsPunct('=') || t[1].IsPunct('['))) {
    StatementRunner(*this, st, 0).Assign();
    last_.statement = true;
    return;
  }
  std::string verb = Lower(first.text);
  Cursor c(t, &variables_, 1);
  if (verb == "file") {
    if (Worker::Current() != "main") Fail("files are declared on the main thread");
    BeginDeclaration(st);
  } else if (verb == "list") {
    StatementRunner(*this, st, 1).List();
  } else if (verb == "show") {
    StatementRunner(*this, st, 1).ShowThing();
  } else if (verb == "print") {
    std::string line;
    while (!c.done()) {
      if (!line.empty()) line += ' ';
      line += c.Value("something to print");
    }
    out_ << line << "\n";
  } else if (verb == "echo" || verb == "timer") {
    bool on = c.Word("on");
    if (!on && !c.Word("off")) Fail("expected " + verb + " on or " + verb + " off");
    c.End();
    (verb == "echo" ? echo_ : timer_) = on;
  } else if (verb == "mode") {
    std::string m = Lower(c.Label("box, csv, json or line"));
    c.End();
    if (m == "box")
      format_ = ListFormat::kBox;
    else if (m == "csv")
      format_ = ListFormat::kCsv;
    else if (m == "json")
      format_ = ListFormat::kJson;
    else if (m == "line")
      format_ = ListFormat::kLine;
    else
      Fail("unknown listing mode " + m + " (box, csv, json, line)");
  } else if (verb == "read") {
    std::string path = c.Value("the script's file name");
    c.End();
    if (Worker::Current() != "main") Fail("read runs on the main thread");
    if (!orv::FileAccessAllowed()) Fail("read: this session reads no files");
    if (sources_.size() > 16) Fail("read nests too deep");
    // A relative name is found beside the script that reads it.
    const std::string& from = sources_.back().name;
    size_t slash = from.rfind('/');
    if (!path.empty() && path[0] != '/' && slash != std::string::npos &&
        !std::ifstream(path).good()) {
      std::string beside = from.substr(0, slash + 1) + path;
      if (std::ifstream(beside).good()) path = beside;
    }
    if (!std::ifstream(path).good()) Fail("cannot read " + path);
    RunFile(path);
  } else if (verb == "cat") {
    // Shows a text file (a trace, say) as it stands.
    std::string path = c.Value("the file's name");
    c.End();
    if (!orv::FileAccessAllowed()) Fail("cat: this session reads no files");
    std::ifstream in(path);
    if (!in) Fail("cannot read " + path);
    std::string line;
    while (std::getline(in, line)) out_ << line << "\n";
  } else if (verb == "help") {
    out_ << kHelp;
  } else if (verb == "quit" || verb == "exit") {
    c.End();
    stopped_ = true;
  } else if (verb == "files") {
    c.End();
    for (const auto& f : files_) {
      out_ << f->label << ": name '" << (f->decl->has_name() ? f->decl->name() : f->label)
           << "', driver " << f->decl->driver() << ", " << f->fields.size() << " fields, "
           << f->keys.size() << " keys, " << f->memos.size() << " memos"
           << (f->thread ? ", THREAD" : "") << "\n";
    }
  } else if (verb == "drivers") {
    c.End();
    for (const orv::DriverInfo& d : orv::Drivers())
      out_ << d.number << " " << d.name << " " << d.library << "\n";
  } else if (verb == "repeat") {
    Repeat(st);
  } else if (verb == "on") {
    std::string name = c.Label("a thread name");
    if (c.done()) Fail("expected a statement after 'on " + name + "'");
    Statement sub;
    sub.line = st.line;
    sub.tokens.assign(t.begin() + 2, t.end());
    if (sub.tokens[0].Is("expect") || sub.tokens[0].Is("on") || sub.tokens[0].Is("file"))
      Fail("'" + sub.tokens[0].text + "' runs on the main thread");
    auto& w = workers_[Lower(name)];
    if (!w) w = std::make_unique<Worker>(name);
    std::string error;
    bool failed = false;
    w->Run([&] {
      try {
        Execute(sub);
      } catch (const LanguageError& e) {
        error = e.message;
        failed = true;
      }
    });
    if (failed) Fail(error);
  } else {
    StatementRunner r(*this, st, 1);
    if (!r.RunFileStatement(verb))
      Fail("unknown statement '" + first.text + "' (help lists the statements)");
  }
}

// repeat N statement | repeat N { statement; statement ... }
//
// Runs the statements N times with $i = 1, 2, ... N. The first failing
// statement ends the repeat; its failure stands as the repeat's, so an
// expectation right after the repeat can take it up.
void Session::Repeat(const Statement& st) {
  const std::vector<Token>& t = st.tokens;
  Cursor c(t, &variables_, 1);
  int64_t n = c.Integer("the number of times");
  if (n < 0) Fail("repeat takes a count of 0 or more");
  std::vector<Statement> body;
  size_t from = c.pos(), to = t.size();
  if (c.Punct('{')) {
    from = c.pos();
    if (t.back().IsPunct('}'))
      to = t.size() - 1;
    else
      Fail("expected '}' at the end of the repeat");
  }
  Statement cur;
  cur.line = st.line;
  for (size_t k = from; k <= to; ++k) {
    if (k == to || t[k].IsPunct(';')) {
      if (!cur.tokens.empty()) body.push_back(std::move(cur));
      cur = Statement();
      cur.line = st.line;
    } else {
      cur.tokens.push_back(t[k]);
    }
  }
  if (body.empty()) Fail("repeat needs a statement");
  for (const Statement& b : body) {
    const Token& w = b.tokens[0];
    if (w.Is("file") || w.Is("expect") || w.Is("read") || w.Is("repeat"))
      Fail("'" + w.text + "' cannot be repeated");
  }
  for (int64_t i = 1; i <= n; ++i) {
    variables_["i"] = std::to_string(i);
    for (const Statement& b : body) {
      Execute(b);
      if (pending_failure_) return;
      if (g_interrupted.load()) {
        out_ << "(repeat interrupted after " << i - 1 << " of " << n << ")\n";
        return;
      }
    }
  }
}

bool Session::RunFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    out_.flush();
    err_ << path << ": cannot read the file\n";
    ++unexpected_;
    return false;
  }
  BeginSource(path);
  std::string line;
  while (!stopped_ && std::getline(in, line)) {
    if (!RunLine(line)) break;
  }
  return EndSource();
}

std::vector<std::string> Session::Completions(std::string_view prefix) const {
  static const char* const kWords[] = {
      "add",        "append",     "blob",   "build",  "builder",  "cat",     "clear",
      "close",      "command",    "copy",   "create", "delete",   "drivers", "duplicate",
      "echo",       "empty",      "expect", "file",   "files",    "get",     "help",
      "hold",       "keynumber",  "list",   "lock",   "mode",     "next",    "null",
      "nulls",      "omit",       "on",     "open",   "op",       "pointer", "position",
      "previous",   "print",      "prop",   "propx",  "put",      "quit",    "read",
      "records",    "recordsize", "remove", "rename", "repeat",   "reset",   "set",
      "setnonnull", "setnull",    "show",   "skip",   "snapshot", "stream",  "timer",
      "trace",      "watch"};
  std::vector<std::string> out;
  std::string p = Lower(prefix);
  auto offer = [&](const std::string& word) {
    if (Lower(word).compare(0, p.size(), p) == 0) out.push_back(word);
  };
  size_t dot = prefix.find('.');
  if (dot == std::string_view::npos) {
    for (const char* w : kWords) offer(w);
    for (const auto& f : files_) offer(f->label);
    return out;
  }
  for (const auto& f : files_) {
    if (Lower(f->label) != Lower(prefix.substr(0, dot))) continue;
    for (const FieldInfo& fi : f->fields) offer(f->label + "." + fi.label);
    for (const MemoInfo& m : f->memos) offer(f->label + "." + m.label);
    for (const KeyInfo& k : f->keys) offer(f->label + "." + k.label);
  }
  return out;
}

FileEntry* Session::FindFile(std::string_view label) {
  for (auto& f : files_)
    if (Lower(f->label) == Lower(label)) return f.get();
  return nullptr;
}

orv::File* Session::FileOf(std::string_view label) {
  FileEntry* entry = FindFile(label);
  if (entry == nullptr || entry->instances.empty()) return nullptr;
  if (!entry->thread) return entry->instances.begin()->second.get();
  auto it = entry->instances.find(Worker::Current());
  return it != entry->instances.end() ? it->second.get() : nullptr;
}

orv::File* Session::Instance(FileEntry* entry) {
  if (!entry->thread) return entry->instances.begin()->second.get();
  auto& slot = entry->instances[Worker::Current()];
  if (!slot) {
    orv::Result r = orv::File::Declare(*entry->decl, &slot);
    if (!r.ok()) Fail("cannot make " + entry->label + " on this thread: " + r.message);
  }
  return slot.get();
}

void Session::ReleaseFile(FileEntry* entry) {
  // Each THREAD instance sends its final release on its own thread.
  for (auto& instance : entry->instances) {
    const std::string& thread = instance.first;
    auto& file = instance.second;
    auto w = workers_.find(Lower(thread));
    if (entry->thread && thread != "main" && w != workers_.end())
      w->second->Run([&file] { file.reset(); });
    else
      file.reset();
  }
  entry->instances.clear();
}

}  // namespace memsh
