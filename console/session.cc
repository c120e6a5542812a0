/*
 * Runs a script or typed input line by line and keeps count of what failed. RunFile feeds each
 * line to RunLine, which gathers a block left open over several lines, splits the text into
 * statements and hands them to RunStatement; that passes them to an open declaration, to an
 * expectation or to Execute. Execute handles the console's own statements and gives those that act
 * on files to StatementRunner. A wrong statement throws LanguageError and is counted at once,
 * while a failure noted by StatementFailed stays pending until the next statement shows whether it
 * was expected. Parallel blocks run in child sessions that reach the declared files and the step
 * budget through root_. Once stopped_ is set, the false results passed back up end the reading.
 */
#include "console/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <ostream>
#include <streambuf>

#include "console/file_access.h"
#include "console/progress.h"
#include "console/runner.h"
#include "console/values.h"
#include "runtime/core/driver_registry.h"
#include "runtime/core/file_access.h"

namespace memsh {

namespace {

// The throw ends the statement at once: RunStatement catches it, except on a worker started by
// `on`, where the job itself must catch it.
[[noreturn]] void Fail(std::string message) {
  throw LanguageError{std::move(message)};
}

// $name = expression, as opposed to $name = file-statement (whose first
// word names no field and is neither days nor ticks).
bool IsValueCapture(const std::vector<Token>& t) {
  // `$v =` with nothing after it is no value capture; Execute reports it as incomplete.
  if (t.size() < 3 || t[0].kind != Token::kVariable || !t[1].IsPunct('=')) return false;
  const Token& w = t[2];
  // `$n = Cust.Name` has a dot and is a value, `$n = get Cust` starts with a plain word and is a
  // statement. A third token that is no word also makes it a value.
  return w.kind != Token::kWord || w.text.find('.') != std::string::npos || w.Is("days") ||
         w.Is("ticks");
}

// Console statements that run no file statement: they leave what an
// expectation looks at as it was.
bool IsNeutral(const Statement& st) {
  static const char* const kWords[] = {"print",    "echo",    "timer",     "mode",  "help", "show",
                                       "files",    "drivers", "cat",       "quit",  "exit", "sync",
                                       "describe", "headers", "nullvalue", "output"};
  const Token& t = st.tokens[0];
  for (const char* w : kWords)
    if (t.Is(w)) return true;
  // Storing an expression in a variable keeps last_, so a script can do so and still look at the
  // outcome of the statement before.
  return IsValueCapture(st.tokens);
}

// Statements a thread of a parallel block or a repeat cannot run.
bool MainOnly(const Token& w) {
  // Repeat, Parallel and `on` check the first word of their statements against this list before
  // running them. `repeat` and `sync` are not in it, so a thread of a parallel block may use both.
  return w.Is("file") || w.Is("read") || w.Is("on") || w.Is("parallel") || w.Is("end") ||
         w.Is("quit") || w.Is("exit");
}

}  // namespace

Session::Session(std::ostream& out, std::ostream& err) : term_(out), out_(out.rdbuf()), err_(err) {
  // The bottom source is named "line", which Where shows as "line N"; EndSource never pops it, so
  // sources_.back() is valid at any time.
  BeginSource("line");
}

// The child starts with copies of the settings and variables, so its changes do not reach the
// parent while it runs. Its own files_ stays empty; lookups go through root_.
Session::Session(Session* parent, std::ostream& out, std::ostream& err)
    : term_(out),
      out_(out.rdbuf()),
      err_(err),
      headers_(parent->headers_),
      null_text_(parent->null_text_),
      bail_(parent->bail_),
      echo_(parent->echo_),
      interactive_(parent->interactive_),
      timer_(parent->timer_),
      format_(parent->format_),
      variables_(parent->variables_),
      root_(parent->root_) {
  // The current source alone is copied, so that Where names the same script in the thread's
  // messages.
  sources_.push_back(parent->sources_.back());
}

Session::~Session() {
  Shutdown();
}

void Session::Shutdown() {
  // Files go before the workers, because ReleaseFile runs the release of a THREAD instance on the
  // worker it belongs to. Both lists end empty, so the destructor may call this again after an
  // explicit call.
  for (auto& f : files_) ReleaseFile(f.get());
  files_.clear();
  workers_.clear();
}

void Session::BeginSource(std::string name) {
  // The line count starts at 0 because RunLine raises it before use; the first line is 1.
  sources_.push_back({std::move(name), 0});
}

bool Session::EndSource() {
  // No expectation can follow in this source any more, so a pending failure is counted now.
  SettlePending();
  if (!block_.empty()) {
    out_.flush();
    err_ << Where(block_line_) << ": '{' is not closed by '}'; the block was not run\n";
    block_.clear();
    Unexpected(Where(block_line_));
  }
  if (decl_) {
    out_.flush();
    err_ << Where(decl_->line) << ": declaration of " << decl_->label
         << " is not closed by 'end'; discarded\n";
    // The line number is copied first, since the reset destroys the declaration that holds it.
    int line = decl_->line;
    decl_.reset();
    Unexpected(Where(line));
  }
  // The pop comes last: the messages above take the script's name from sources_.back().
  if (sources_.size() > 1) sources_.pop_back();
  return !stopped_;
}

std::string Session::Where(int line) const {
  const Source& s = sources_.back();
  if (s.name == "line") return "line " + std::to_string(line);
  return s.name + ":" + std::to_string(line);
}

std::string Session::Summary() const {
  // Three passed and one failed expectation with two other failures read "3 passed, 1 failed; 2
  // statements failed unexpectedly". The last part is left out when there is nothing to count.
  std::string s = std::to_string(passed_) + " passed, " + std::to_string(failed_) + " failed";
  if (unexpected_ > 0)
    s += "; " + std::to_string(unexpected_) +
         (unexpected_ == 1 ? " statement failed" : " statements failed") + " unexpectedly";
  return s;
}

std::string Session::FailurePrefix(int line) const {
  return interactive_ ? "" : Where(line) + ": ";
}

void Session::StatementFailed(int line) {
  // The failure is not counted yet. Its place is kept as finished text, because the current source
  // may have changed when it is settled.
  pending_failure_ = true;
  pending_where_ = Where(line);
}

void Session::SettlePending() {
  if (!pending_failure_) return;
  // Clearing the flag before counting keeps one failure from being counted twice.
  pending_failure_ = false;
  Unexpected(pending_where_);
}

void Session::Unexpected(const std::string& where) {
  ++unexpected_;
  StopForBail(where);
}

void Session::StopForBail(const std::string& where) {
  // The test of stopped_ makes the message appear once, however many failures follow.
  if (!bail_ || stopped_) return;
  stopped_ = true;
  out_.flush();
  err_ << where << ": stopped by -bail\n";
}

void Session::LanguageFailure(const Statement& st, const std::string& message) {
  // Output written so far is flushed first, so that the error appears after it when both go to the
  // same place.
  out_.flush();
  err_ << Where(st.line) << ": " << message << "\n";
  last_ = Last();
  // An `expect` that is itself malformed may throw while the failure it was to judge is still
  // pending; dropping that one counts the two as one. A language error is never left for an
  // expectation to take up.
  pending_failure_ = false;
  Unexpected(Where(st.line));
}

bool Session::RunLine(std::string_view line) {
  if (stopped_) return false;
  // Each line read is counted, also those inside an open block, so later messages keep the right
  // number.
  int number = ++sources_.back().line;
  // A block left open on an earlier line takes this line too.
  std::string joined;
  if (!block_.empty()) {
    joined = std::move(block_);
    block_.clear();
    joined += '\n';
    joined += line;
    line = joined;
    number = block_line_;
  }
  std::vector<Statement> statements;
  std::string error;
  bool open_block = false;
  // Inside a declaration SplitLine gets no place to report an open block, so an unclosed '{' there
  // is an error at once instead of waiting for more lines.
  if (!SplitLine(line, number, &statements, &error, decl_ ? nullptr : &open_block)) {
    if (open_block) {
      block_ = std::string(line);
      block_line_ = number;
      return true;
    }
    // This statement only carries a line number into the message. It is the line just read, which
    // for a block is its last line so far.
    Statement st;
    st.line = sources_.back().line;
    // The declaration stays open though it has failed, so that its remaining lines are not run as
    // statements.
    if (decl_) decl_->failed = true;
    LanguageFailure(
        st, error + (joined.empty() ? "; the line was not run" : "; the block was not run"));
    return !stopped_;
  }
  for (const Statement& st : statements) {
    if (!RunStatement(st)) return false;
    // An interrupt ends a script after the current statement and counts as an unexpected failure;
    // an interactive session goes on.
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
    if (echo_) term_ << ">   " << st.text << "\n";
    try {
      DeclarationLine(st);
    } catch (const LanguageError& e) {
      // Errors in a declaration are printed and noted in it, not counted here, and the lines up to
      // its end are still read.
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
    // This also holds for neutral statements: a `print` between a failing statement and its
    // `expect` makes the failure unexpected, even though last_ is kept.
    SettlePending();
    if (stopped_) return false;
  }
  // print shows its own text; echo itself is no statement worth showing.
  if (echo_ && !st.tokens[0].Is("print") && !st.tokens[0].Is("echo"))
    term_ << "> " << st.text << "\n";
  auto start = std::chrono::steady_clock::now();
  try {
    if (expectation) {
      StatementRunner(*this, st, 1).Expect();
    } else {
      // The outcome is cleared before the statement runs, so an expectation after it cannot see
      // that of an earlier one.
      if (!neutral) last_ = Last();
      Execute(st);
    }
  } catch (const LanguageError& e) {
    LanguageFailure(st, e.message);
  }
  // The time is shown for failed statements too, since the catch above has already dealt with the
  // error.
  if (timer_ && !neutral && !expectation) {
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char buf[64];
    std::snprintf(buf, sizeof buf, "time: %.3f ms\n", ms);
    term_ << buf;
  }
  return !stopped_;
}

bool Session::Step() {
  // The budget lives in the root session, so the threads of a parallel block draw on the same
  // count. A negative count means no limit.
  std::atomic<int64_t>& left = root_->steps_left_;
  int64_t n = left.load(std::memory_order_relaxed);
  if (n < 0) return true;
  // A failed exchange reloads n, so the loop tries again with the current count and never takes it
  // below 0, where it would mean no limit. With 1 step left and two threads, one changes 1 to 0
  // and goes on; the other then reads 0 and stops.
  while (n > 0 && !left.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
  }
  if (n > 0) return true;
  stopped_ = true;
  return false;
}

void Session::Execute(const Statement& st) {
  const std::vector<Token>& t = st.tokens;
  const Token& first = t[0];
  // Every call takes a step, nested ones included: `repeat 3 { a; b }` takes 1 for the repeat and
  // 6 for its body, 7 in all.
  if (!Step()) Fail("the session's step limit is reached; the session stops");

  // $v = expression, or $v = statement (stores the statement's value).
  if (first.kind == Token::kVariable && t.size() >= 2 && t[1].IsPunct('=')) {
    if (IsValueCapture(t)) {
      StatementRunner r(*this, st, 2);
      std::string v = r.cursor().Expression("a value");
      // The end of the statement is checked before the variable is written, so trailing words
      // leave its old value in place.
      r.cursor().End();
      variables_[first.text] = std::move(v);
      return;
    }
    if (t.size() < 3) Fail("expected a value or a statement after '='");
    // Token 2 is the verb, so the arguments start at 3; the variable's name goes along for the
    // runner to store the value in.
    StatementRunner r(*this, st, 3, first.text);
    if (!r.RunFileStatement(Lower(t[2].text)))
      Fail("'" + t[2].text + "' gives no value to store (a file statement does)");
    return;
  }
  if (first.kind != Token::kWord) Fail("a statement starts with a word, not '" + first.text + "'");
  // File.Field = value
  if (first.text.find('.') != std::string::npos && t.size() >= 2 &&
      (t[1].IsPunct('=') || t[1].IsPunct('['))) {
    // The reference is itself the first token, so the runner starts at 0 and not after a verb.
    StatementRunner(*this, st, 0).Assign();
    // Assign replaces last_ on some of its paths, so the mark has to be set after it returns.
    last_.statement = true;
    return;
  }
  std::string verb = Lower(first.text);
  // File statements go straight to their table (the path of every
  // statement of a repeat); the console's own statements follow.
  static constexpr std::string_view kConsoleVerbs[] = {
      "file", "list", "show",  "print",   "echo",   "timer", "mode",     "read", "cat", "help",
      "quit", "exit", "files", "drivers", "repeat", "on",    "parallel", "sync", "end"};
  if (std::none_of(std::begin(kConsoleVerbs), std::end(kConsoleVerbs),
                   [&verb](std::string_view w) { return verb == w; })) {
    StatementRunner r(*this, st, 1);
    if (!r.RunFileStatement(verb) && !r.RunDataStatement(verb))
      Fail("unknown statement '" + first.text + "' (help lists the statements)");
    return;
  }
  Cursor c(t, &variables_, 1);
  if (verb == "file") {
    if (Worker::Current() != "main") Fail("files are declared on the main thread");
    BeginDeclaration(st);
  } else if (verb == "list") {
    StatementRunner(*this, st, 1).List();
  } else if (verb == "show") {
    StatementRunner(*this, st, 1).ShowThing();
  } else if (verb == "print") {
    StatementRunner r(*this, st, 1);
    std::string line;
    // Values are joined by one space, but none is added while the line is still empty: `print ''
    // 'a'` shows just a. Without arguments an empty line is printed.
    while (!r.cursor().done()) {
      if (!line.empty()) line += ' ';
      line += r.cursor().Expression("something to print");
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
    // The bottom source counts as one, so up to 16 scripts can be open within each other; the 17th
    // is refused. This also ends a script that reads itself.
    if (sources_.size() > 16) Fail("read nests too deep");
    // A relative name is found beside the script that reads it.
    path = FindBeside(path, sources_.back().name);
    if (!Readable(path)) Fail("cannot read " + path);
    // The result is not needed: a stop inside the script sets stopped_, which RunStatement
    // returns. The script's last failure is settled when its source ends, so an `expect` after the
    // `read` cannot take it up.
    RunFile(path);
  } else if (verb == "cat") {
    // Shows a text file (a trace, say) as it stands.
    std::string path = c.Value("the file's name");
    c.End();
    if (!orv::FileAccessAllowed()) Fail("cat: this session reads no files");
    std::string why;
    std::unique_ptr<std::istream> in = OpenInput(path, "cat", &why);
    if (!in) Fail(why);
    std::string line;
    while (std::getline(*in, line)) out_ << line << "\n";
  } else if (verb == "help") {
    Help(st);
  } else if (verb == "quit" || verb == "exit") {
    // exit N: the run's exit status is N.
    if (!c.done()) {
      int64_t code = c.Integer("the exit status");
      if (code < 0 || code > 255) Fail("the exit status is from 0 to 255");
      exit_code_ = static_cast<int>(code);
    }
    c.End();
    // No message is written; RunStatement returns false and the callers stop reading lines.
    stopped_ = true;
  } else if (verb == "parallel") {
    Parallel(st);
  } else if (verb == "sync") {
    c.End();
    // Parallel sets barrier_ for the sessions it makes, so `sync` on the main thread ends here.
    if (barrier_ == nullptr) Fail("sync belongs in the threads of a parallel block");
    barrier_->Arrive();
  } else if (verb == "end" && c.Word("thread")) {
    EndThread(st);
  } else if (verb == "files") {
    c.End();
    for (const auto& f : root_->files_) {
      // A declaration without a name of its own is listed under its label.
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
    if (barrier_ != nullptr || root_ != this) Fail("'on' cannot be used in a parallel block");
    // The rest of the tokens becomes a statement of its own, with the line it stands on for
    // messages.
    Statement sub;
    sub.line = t[2].line;
    sub.tokens.assign(t.begin() + 2, t.end());
    if (sub.tokens[0].Is("expect") || MainOnly(sub.tokens[0]))
      Fail("'" + sub.tokens[0].text + "' runs on the main thread");
    // The worker stays in workers_ after the statement, so a later `on` with the same name, in any
    // case of letters, runs on the same thread and finds that thread's file instances.
    auto& w = workers_[Lower(name)];
    if (!w) w = std::make_unique<Worker>(name);
    std::string error;
    bool failed = false;
    // The error is caught inside the job and raised again by Fail on the calling thread, where
    // RunStatement can catch it.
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
    // Among the words listed in kConsoleVerbs, just an `end` without `thread` after it gets here;
    // the others have a branch above.
    StatementRunner r(*this, st, 1);
    if (!r.RunFileStatement(verb) && !r.RunDataStatement(verb))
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
  // Without braces the body is the rest of the statement; with them, both braces are cut off.
  size_t from = c.pos(), to = t.size();
  if (c.Punct('{')) {
    from = c.pos();
    if (t.back().IsPunct('}'))
      to = t.size() - 1;
    else
      Fail("expected '}' at the end of the repeat");
  }
  std::vector<Statement> body = SplitBlock(t, from, to);
  if (body.empty()) Fail("repeat needs a statement");
  // The body is checked before the first pass, so a forbidden statement is refused without any
  // part having run.
  for (const Statement& b : body) {
    const Token& w = b.tokens[0];
    if (w.Is("expect") || w.Is("repeat") || MainOnly(w))
      Fail("'" + w.text + "' cannot be repeated");
  }
  Progress progress(ProgressTerminal(), "repeat", "times");
  for (int64_t i = 1; i <= n; ++i) {
    // $i is written anew at each pass, so a body that changes it does not alter the number of
    // passes. It keeps its last value afterwards, and a count of 0 leaves it untouched.
    variables_["i"] = std::to_string(i);
    for (const Statement& b : body) {
      // Execute is called directly and not through RunStatement, which would settle a pending
      // failure before the next statement. That way the failure is still pending when the repeat
      // returns.
      Execute(b);
      if (pending_failure_) return;
      if (g_interrupted.load()) {
        progress.Done();
        // The pass under way is not counted: an interrupt during pass 4 of 10 reports 3 of 10.
        term_ << "(repeat interrupted after " << i - 1 << " of " << n << ")\n";
        return;
      }
    }
    progress.Step();
  }
}

namespace {

// What one thread of a parallel block printed, standard output and error
// in the order written, so that it can be shown whole after the block.
class Capture {
 public:
  Capture() : out_buf_(this, false), err_buf_(this, true), out(&out_buf_), err(&err_buf_) {}
  // The buffers hold a pointer to their Capture, so a copy would write into the original.
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Writes the text with each line led by prefix; error text after
  // everything written to out before it.
  void Replay(const std::string& prefix, std::ostream& to_out, std::ostream& to_err) const {
    // A chunk of "a\nb" with prefix "[A] " gives "[A] a", a line break and "[A] b"; no line break
    // is added where the text has none.
    for (const auto& [is_err, text] : chunks_) {
      std::ostream& to = is_err ? to_err : to_out;
      if (is_err) to_out.flush();
      size_t at = 0;
      while (at < text.size()) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        to << prefix << std::string_view(text).substr(at, end - at);
        at = end;
      }
      if (is_err) to.flush();
    }
  }

 private:
  class Buf : public std::streambuf {
   public:
    Buf(Capture* owner, bool is_err) : owner_(owner), is_err_(is_err) {}

   protected:
    // The buffer sets up no storage of its own, so single characters arrive here and go the same
    // way as longer text.
    int_type overflow(int_type c) override {
      if (c != traits_type::eof()) {
        char ch = static_cast<char>(c);
        xsputn(&ch, 1);
      }
      return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      auto& chunks = owner_->chunks_;
      // A new chunk starts when the writing changes between output and error. Output "a" and "b",
      // error "c" and output "d" make three chunks, "ab", "c" and "d", which keeps their order.
      if (chunks.empty() || chunks.back().first != is_err_) chunks.emplace_back(is_err_, "");
      chunks.back().second.append(s, static_cast<size_t>(n));
      return n;
    }

   private:
    Capture* owner_;
    bool is_err_;
  };

  // The chunks and buffers are declared before the two streams, since members are built in that
  // order and the streams need finished buffers.
  std::vector<std::pair<bool, std::string>> chunks_;
  Buf out_buf_, err_buf_;

 public:
  std::ostream out, err;
};

}  // namespace

// parallel { on A statement; on A { statement; ... }; on B statement ... }
//
// Each named thread runs its statements in order, all threads at the same
// time; the block ends when every thread has ended its part. A thread runs
// in a session of its own (its output, variables, expectations, and a
// failure an expectation in its part may take up), sharing the declared
// files. `sync` in a thread's part waits for the other threads to reach
// their sync or their end. Afterwards each thread's output is shown whole,
// its lines led by "[name] ", in the order the threads are first named; the
// counts join this session's, variables set by a thread are kept, and a
// -bail stop in any thread stops the run.
void Session::Parallel(const Statement& st) {
  const std::vector<Token>& t = st.tokens;
  if (root_ != this || Worker::Current() != "main")
    Fail("parallel runs on the main thread, outside other blocks");
  if (t.size() < 3 || !t[1].IsPunct('{') || !t.back().IsPunct('}'))
    Fail("expected parallel { on THREAD statement; ... }");
  struct Part {
    std::string name;
    std::vector<Statement> statements;
  };
  std::vector<Part> parts;
  for (const Statement& piece : SplitBlock(t, 2, t.size() - 1)) {
    const std::vector<Token>& p = piece.tokens;
    if (!p[0].Is("on") || p.size() < 3 || p[1].kind != Token::kWord)
      Fail(
          "each statement of a parallel block is 'on THREAD statement' or 'on THREAD { ... }', "
          "not '" +
          piece.text + "'");
    std::vector<Statement> body;
    if (p[2].IsPunct('{')) {
      if (!p.back().IsPunct('}')) Fail("expected '}' at the end of the block of " + p[1].text);
      body = SplitBlock(p, 3, p.size() - 1);
    } else {
      body = SplitBlock(p, 2, p.size());
    }
    for (const Statement& b : body) {
      // Statements are refused here, before any thread starts, so a bad block runs nothing at all.
      if (MainOnly(b.tokens[0]))
        Fail("'" + b.tokens[0].text + "' cannot run in a parallel block (line " +
             std::to_string(b.line) + ")");
    }
    Part* part = nullptr;
    // Parts with the same name in any case of letters are one thread, their statements appended in
    // order; the first spelling is used in the prefix. The pointer is used before the vector grows
    // again.
    for (Part& q : parts)
      if (Lower(q.name) == Lower(p[1].text)) part = &q;
    if (part == nullptr) part = &parts.emplace_back(Part{p[1].text, {}});
    part->statements.insert(part->statements.end(), body.begin(), body.end());
  }
  if (parts.empty()) Fail("a parallel block needs at least one 'on THREAD statement'");

  // The count is that of distinct threads, so each has to arrive or leave once before a `sync`
  // lets the others go on.
  Barrier barrier(static_cast<int>(parts.size()));
  // Captures are declared before the sessions that write into them, so they are destroyed after
  // them.
  std::vector<std::unique_ptr<Capture>> captures;
  std::vector<std::unique_ptr<Session>> sessions;
  for (size_t i = 0; i < parts.size(); ++i) {
    captures.push_back(std::make_unique<Capture>());
    sessions.push_back(
        std::unique_ptr<Session>(new Session(this, captures.back()->out, captures.back()->err)));
    sessions.back()->barrier_ = &barrier;
  }
  std::vector<std::future<void>> done;
  for (size_t i = 0; i < parts.size(); ++i) {
    auto& w = workers_[Lower(parts[i].name)];
    if (!w) w = std::make_unique<Worker>(parts[i].name);
    Session* thread_session = sessions[i].get();
    const std::vector<Statement>* statements = &parts[i].statements;
    // The job uses the barrier, the session and the statements by address; they stay alive because
    // this method waits below for each part to end.
    done.push_back(w->Start([thread_session, statements, &barrier] {
      // The thread leaves the barrier however its part ends, so that no
      // other thread waits for it.
      struct Leave {
        Barrier* b;
        ~Leave() { b->Leave(); }
      } leave{&barrier};
      for (const Statement& b : *statements) {
        if (!thread_session->RunStatement(b)) break;
        if (g_interrupted.load()) break;
      }
      // A failure of the last statement has no expectation after it, so it is counted before the
      // totals are taken.
      thread_session->SettlePending();
    }));
  }
  // After this the thread sessions are no longer in use, so their counts, output and variables can
  // be read without a lock.
  for (auto& d : done) d.wait();

  out_.flush();
  for (size_t i = 0; i < parts.size(); ++i) {
    Session& ts = *sessions[i];
    captures[i]->Replay("[" + parts[i].name + "] ", out_, err_);
    passed_ += ts.passed_;
    failed_ += ts.failed_;
    unexpected_ += ts.unexpected_;
    for (auto& [name, value] : ts.variables_) variables_[name] = value;
    if (ts.stopped_ && bail_) stopped_ = true;
  }
  last_ = Last();
}

// end thread NAME: each THREAD file's instance of the thread gets its final
// release there, then the thread ends (its thread detach runs: contents it
// kept for itself go). A later `on NAME` starts a new thread.
void Session::EndThread(const Statement& st) {
  // Parsing starts at 2, past `end` and `thread`.
  Cursor c(st.tokens, &variables_, 2);
  std::string name = c.Label("the thread's name");
  c.End();
  if (root_ != this || Worker::Current() != "main") Fail("end thread runs on the main thread");
  auto w = workers_.find(Lower(name));
  if (w == workers_.end()) Fail("no thread " + name + " is running");
  for (auto& f : files_) {
    // A file without THREAD has one instance for all threads, so it outlives this one.
    if (!f->thread) continue;
    for (auto it = f->instances.begin(); it != f->instances.end();) {
      if (Lower(it->first) == Lower(name)) {
        std::unique_ptr<orv::File>& file = it->second;
        // The instance is destroyed on the thread that used it, before its entry is erased.
        w->second->Run([&file] { file.reset(); });
        it = f->instances.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The worker goes last, because the releases above run on it.
  workers_.erase(w);
}

bool Session::RunFile(const std::string& path) {
  std::string why;
  std::unique_ptr<std::istream> in = OpenInput(path, "read", &why);
  if (!in) {
    out_.flush();
    err_ << path << ": cannot read the file\n";
    ++unexpected_;
    return false;
  }
  BeginSource(path);
  std::string line;
  // The stop is tested before reading, so no further line is taken after a statement ended the
  // session.
  while (!stopped_ && std::getline(*in, line)) {
    if (!RunLine(line)) break;
  }
  return EndSource();
}

std::vector<std::string> Session::Completions(std::string_view prefix) const {
  static const char* const kWords[] = {
      "add",      "append",  "blob",     "build",      "builder",    "cat",      "clear",
      "close",    "command", "copy",     "create",     "delete",     "drivers",  "duplicate",
      "echo",     "empty",   "end",      "exit",       "expect",     "file",     "files",
      "get",      "help",    "hold",     "keynumber",  "list",       "lock",     "mode",
      "next",     "null",    "nulls",    "omit",       "on",         "op",       "open",
      "parallel", "pointer", "position", "previous",   "print",      "prop",     "propx",
      "put",      "quit",    "read",     "records",    "recordsize", "remove",   "rename",
      "repeat",   "reset",   "set",      "setnonnull", "setnull",    "show",     "skip",
      "snapshot", "stream",  "sync",     "timer",      "trace",      "watch",    "import",
      "export",   "dump",    "describe", "output",     "headers",    "nullvalue"};
  std::vector<std::string> out;
  std::string p = Lower(prefix);
  auto offer = [&](const std::string& word) {
    // The comparison ignores case and the word is offered as declared: `cust.na` gives Cust.Name.
    // An empty prefix matches every word.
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
  for (auto& f : root_->files_)
    if (Lower(f->label) == Lower(label)) return f.get();
  return nullptr;
}

orv::File* Session::FileOf(std::string_view label) {
  FileEntry* entry = FindFile(label);
  MutexLock lock(&root_->instances_mu_);
  // This looks up and never creates: a THREAD file that the current thread has not used yet gives
  // null, as does an unknown label. Instance makes the missing one.
  if (entry == nullptr || entry->instances.empty()) return nullptr;
  if (!entry->thread) return entry->instances.begin()->second.get();
  auto it = entry->instances.find(Worker::Current());
  return it != entry->instances.end() ? it->second.get() : nullptr;
}

orv::File* Session::Instance(FileEntry* entry) {
  // A file without THREAD has its one instance from its declaration on.
  if (!entry->thread) return entry->instances.begin()->second.get();
  // The threads of a parallel block make their instances at the same time.
  MutexLock lock(&root_->instances_mu_);
  // The lookup adds an empty slot for a thread seen for the first time, and Declare fills it. The
  // lock is held throughout, so the map does not change under another thread.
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
    // An instance of "main", or of a thread that has no worker, is released on the calling thread.
    if (entry->thread && thread != "main" && w != workers_.end())
      w->second->Run([&file] { file.reset(); });
    else
      file.reset();
  }
  entry->instances.clear();
}

}  // namespace memsh
