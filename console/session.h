// One memsh session: the declared files, named threads, variables, output
// settings and the expectation counts of a run.
//
// Input arrives a line at a time (RunLine); a line holds statements
// separated by ';'. A file declaration spans statements from `file` to its
// closing `end`. Every file statement runs through the runtime's program
// API on the file the declaration made, so what it reports is what a 4GL
// program finds after the statement.
//
// Failures: a statement that fails (a non-zero error code) is unexpected
// unless the statement right after it is an `expect error ...` (or
// `expect ...` of any kind), which then decides. Language errors (an
// unknown statement, a bad field or value) are always failures and change
// nothing. Outside an interactive session every failure and failed
// expectation names its place (script:line:). ExitStatus() is non-zero
// after any unexpected failure or failed expectation, or what `exit N`
// gave.
//
// Thread-safety: statements run one at a time; a statement sent to a named
// thread with `on` runs there while the caller waits. A `parallel` block
// runs its threads' statements at the same time, each thread in a session
// of its own (its own output, variables, outcome and counts) that shares
// the declared files with this one; the threads' outputs and counts join
// this session when all have ended. Per-thread file instances are made
// (under instances_mu_) and released on their own threads.
#ifndef CONSOLE_SESSION_H_
#define CONSOLE_SESSION_H_

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/lexer.h"
#include "console/worker.h"
#include "host/mutex.h"
#include "runtime/program/program.h"

namespace memsh {

// A field of a declaration, as the console needs it for assignment and
// listing. Numbers count the driver's field array (groups included, from 1).
struct FieldInfo {
  std::string label;
  uint8_t type = 0;
  uint32_t length = 0;  // element length for strings; digits for decimals
  uint8_t places = 0;
  std::vector<uint32_t> dims;
  uint32_t elements = 1;
  bool group = false;
  bool overlaid = false;  // OVER, or inside a group that is
  int number = 0;
};

struct MemoInfo {
  std::string label;
  int number = 0;  // 1-based memo number
  bool blob = false;
  bool binary = false;
  uint32_t size = 0;
};

struct KeyInfo {
  std::string label;
  int number = 0;  // 1-based
  bool dynamic = false;
  bool index = false;
};

// A declared file. A file with the THREAD attribute gets one instance per
// session thread, as a program's THREAD file does; any other file has one
// instance, used from every thread.
struct FileEntry {
  std::string label;
  std::unique_ptr<orv::FileDecl> decl;
  std::vector<FieldInfo> fields;
  std::vector<MemoInfo> memos;
  std::vector<KeyInfo> keys;
  bool thread = false;
  std::map<std::string, std::unique_ptr<orv::File>> instances;  // by thread name

  const FieldInfo* Field(std::string_view label) const;
  const MemoInfo* Memo(std::string_view label) const;
  const KeyInfo* Key(std::string_view label) const;
};

enum class ListFormat { kBox, kCsv, kJson, kLine };

// Raised by statement parsing: a language error with its message.
struct LanguageError {
  std::string message;
};

class Session {
 public:
  Session(std::ostream& out, std::ostream& err);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void set_bail(bool bail) { bail_ = bail; }
  void set_echo(bool echo) { echo_ = echo; }
  void set_interactive(bool on) { interactive_ = on; }
  // The descriptor where long work shows its progress line (a terminal's
  // standard error); -1 (the default) shows none.
  void set_progress(int terminal) { progress_ = terminal; }
  // Bounds the work of the session, for input that nobody vouches for (the
  // fuzz target): at most n steps, a step being a statement (each one that
  // a repeat or `on` runs counts) or a row that a listing shows. Once they
  // are spent the statement is refused with a language error, a listing
  // ends as if interrupted, and the session stops. The threads of a
  // parallel block take their steps from the same count. Unbounded by
  // default.
  void set_step_limit(int64_t n) { root_->steps_left_.store(n); }

  // Runs one input line of the current source. Returns false when the
  // session stops (quit, or -bail after a failure).
  bool RunLine(std::string_view line);
  // Runs a whole script file as the current source; false as RunLine.
  bool RunFile(const std::string& path);
  // Starts a new source (a script, -c, standard input) for locations.
  void BeginSource(std::string name);
  // Ends the current source: settles a failure no expectation followed and
  // reports a declaration left open.
  bool EndSource();

  bool in_declaration() const { return decl_ != nullptr; }
  // A declaration or a { block } is open: the next line continues it.
  bool continuing() const { return decl_ != nullptr || !block_.empty(); }
  // Forgets the lines of a { block } not closed yet (Ctrl-C at the prompt).
  void DropBlock() { block_.clear(); }
  bool stopped() const { return stopped_; }
  int expectations() const { return passed_ + failed_; }
  int unexpected_failures() const { return unexpected_; }
  // "N passed, N failed" (with the count of unexpected failures when any).
  std::string Summary() const;
  int ExitStatus() const {
    if (exit_code_ >= 0) return exit_code_;
    return (failed_ > 0 || unexpected_ > 0) ? 1 : 0;
  }
  // The status `exit N` gave, or -1.
  int exit_code() const { return exit_code_; }

  // Releases every file (each per-thread instance on its thread) and stops
  // the named threads.
  void Shutdown();

  // Words that complete the prefix at the prompt: statement words, file
  // labels, and File.Label for the fields, memos and keys of a file.
  std::vector<std::string> Completions(std::string_view prefix) const;

  // The file a label names as this thread's statements see it (a THREAD
  // file's instance of this thread, once a statement made it); null when
  // there is none. For checks from outside the language, such as tests.
  orv::File* FileOf(std::string_view label);

 private:
  friend class StatementRunner;
  // A declaration between `file` and its `end`.
  struct PendingDecl {
    std::string label;
    std::unique_ptr<orv::FileDecl> decl;
    std::vector<FieldInfo> fields;
    std::vector<MemoInfo> memos;
    std::vector<KeyInfo> keys;
    std::vector<bool> groups;  // open groups: whether each lies over others
    int line = 0;
    bool failed = false;  // a line was refused: the declaration is dropped at end
    bool thread = false;
  };
  struct Source {
    std::string name;
    int line = 0;
  };

  // A session for one thread of a parallel block: shares parent's files.
  Session(Session* parent, std::ostream& out, std::ostream& err);

  bool RunStatement(const Statement& st);
  // Takes one step of the root's limit; false (and this session stopped)
  // when none is left.
  bool Step();
  void Execute(const Statement& st);  // one statement; throws LanguageError
  void Repeat(const Statement& st);
  void Parallel(const Statement& st);
  void EndThread(const Statement& st);
  void Help(const Statement& st);
  void LanguageFailure(const Statement& st, const std::string& message);
  std::string Where(int line) const;
  // "script:line: " before a failure's report; nothing at the prompt.
  std::string FailurePrefix(int line) const;
  // A statement failed at line: unexpected unless an expectation follows.
  void StatementFailed(int line);
  void SettlePending();
  // Counts a failure of the run; with -bail the run stops, saying where.
  void Unexpected(const std::string& where);
  void StopForBail(const std::string& where);

  // Declarations (declare.cc).
  void BeginDeclaration(const Statement& st);
  void DeclarationLine(const Statement& st);
  void FinishDeclaration(const Statement& st);
  void ReleaseFile(FileEntry* entry);

  // The file a label names (in the files of the root session), and its
  // instance for the calling thread.
  FileEntry* FindFile(std::string_view label);
  orv::File* Instance(FileEntry* entry);

  // Statement output goes to out_: the caller's stream (term_), or the
  // file of an `output` statement (output_). Failures of file statements,
  // echo and timer lines always go to term_.
  std::ostream& term_;
  std::ostream out_;
  std::ostream& err_;
  std::unique_ptr<std::ostream> output_;
  std::string output_name_;
  int progress_ = -1;
  // The terminal for a progress line: set for an interactive session on a
  // terminal only.
  int ProgressTerminal() const { return interactive_ ? progress_ : -1; }
  bool headers_ = true;             // titles in box and csv listings
  std::string null_text_ = "NULL";  // a NULL field in box and line listings
  bool bail_ = false;
  bool echo_ = false;
  bool interactive_ = false;
  bool timer_ = false;
  bool stopped_ = false;
  std::atomic<int64_t> steps_left_{-1};  // the root's counts; -1: no limit
  ListFormat format_ = ListFormat::kBox;

  std::vector<Source> sources_;
  std::string block_;  // the lines of a { block } not closed yet
  int block_line_ = 0;
  std::unique_ptr<PendingDecl> decl_;
  std::vector<std::unique_ptr<FileEntry>> files_;
  std::map<std::string, std::unique_ptr<Worker>> workers_;  // by lower-case name
  std::map<std::string, std::string> variables_;
  int exit_code_ = -1;
  Session* root_ = this;        // the session that owns the files
  Barrier* barrier_ = nullptr;  // the `sync` of a parallel block's thread
  Mutex instances_mu_;          // FileEntry::instances of the root's files

  // What the last statement left, for expectations.
  struct Last {
    bool statement = false;  // a file statement ran
    int32_t code = 0;
    intptr_t value = 0;
    bool has_value = false;
    std::string text;
    bool has_text = false;
    std::string message;  // a failure's message as shown: key, file error, detail
    int64_t rows = -1;    // rows shown by a listing
  } last_;
  bool pending_failure_ = false;  // last_ failed and is not yet settled
  std::string pending_where_;     // and where it failed
  int passed_ = 0, failed_ = 0, unexpected_ = 0;
};

}  // namespace memsh

#endif  // CONSOLE_SESSION_H_
