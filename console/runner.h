// The statements of the language that act on files: parsing their
// arguments, running them through the program API, and reporting the
// outcome as a program sees it. Used by Session only.
#ifndef CONSOLE_RUNNER_H_
#define CONSOLE_RUNNER_H_

#include <atomic>
#include <string>

#include "console/cursor.h"
#include "console/session.h"

namespace memsh {

// Set by SIGINT: stops a listing (and a script) at the next row.
extern std::atomic<bool> g_interrupted;

// What a statement reference names: a file, or one of its fields, memos or
// keys (Cust, Cust.Name, Cust.Codes[2], Cust.Notes, Cust.KeyId).
struct Ref {
  FileEntry* entry = nullptr;
  orv::File* file = nullptr;
  const FieldInfo* field = nullptr;
  uint32_t element = 0;  // 0-based, all dimensions flattened
  bool indexed = false;  // an element was named ([i] or [i,j])
  const MemoInfo* memo = nullptr;
  const KeyInfo* key = nullptr;
  std::string text;  // as written
  FileKey* file_key() const { return key ? file->KeyAt(key->number - 1) : nullptr; }
};

class Progress;
class RowSink;

// What a listing reads: the key (none: row order), the key value to start
// from (SET by value), at most limit rows (-1: all), and its format.
struct ListRequest {
  const KeyInfo* key = nullptr;
  std::vector<std::string> from;
  int64_t limit = -1;
  ListFormat format = ListFormat::kBox;
};

// How a successful statement shows its outcome.
enum class Show { kNothing, kValue, kText, kHex };

class StatementRunner {
 public:
  // start: the first token after the statement's verb.
  // Values of the statement may name fields (File.Field), read from the
  // record buffer of the calling thread's instance.
  StatementRunner(Session& s, const Statement& st, size_t start, std::string capture = "")
      : s_(s), st_(st), c_(st.tokens, &s.variables_, start), capture_(std::move(capture)) {
    c_.set_field_reader([this](Cursor&) { return ReadValue(); });
  }

  // Runs the statement whose first word is verb; false when verb is no
  // file statement.
  bool RunFileStatement(const std::string& verb);
  void Assign();     // Cust.Name = value
  void Expect();     // expect ...
  void List();       // list Cust ...
  void ShowThing();  // show Cust[.X]
  // The statements that move data in and out and describe files: import,
  // export, dump, describe, output, headers, nullvalue (import.cc,
  // export.cc, dump.cc, describe.cc); false when verb is none of them.
  bool RunDataStatement(const std::string& verb);

  Cursor& cursor() { return c_; }

 private:
  Ref ParseRef(const char* what);
  std::string ReadValue();  // File.Field[...] or File.Memo in an expression
  Ref FileRef();            // must name a file
  Ref KeyRef();             // must name a key
  Ref FieldOrRecord();      // a file (the record) or one of its fields
  // Reports r as the statement's outcome.
  void Report(Ref& ref, const orv::Result& r, Show show);
  std::string FieldText(Ref& ref, const FieldInfo& f, uint32_t element);
  void SetField(Ref& ref, const std::string& value);
  void Property(bool extended);
  void Blob();
  void Snapshot();
  void Builder();
  void SetStatement();
  void GetStatement();
  std::string KeyName(Ref& ref);  // the key that refused a record (error 40)

  // Listings and what reads like one (listing.cc).
  void ListOptions(Ref& r, ListRequest* q, bool format);
  // Reads the rows q names into sink and puts the file's state back;
  // reports the outcome and returns the rows read.
  int64_t Traverse(Ref& r, const ListRequest& q, RowSink& sink, Progress* progress);
  void Import();    // import.cc
  void Export();    // export.cc
  void Output();    // export.cc
  void Dump();      // dump.cc
  void Describe();  // describe.cc

  Session& s_;
  const Statement& st_;
  Cursor c_;
  std::string capture_;  // $variable that receives the value
};

// The text of a field in the record buffer as the console shows it: dates
// and times in their readable form (empty when zero), decimals with their
// places, arrays as their elements joined by ','.
std::string FormatFieldValue(orv::File* file, const FieldInfo& f);
std::string FormatFieldElement(orv::File* file, const FieldInfo& f, uint32_t element);

// The declaration of the file as memsh reads it back: `file ...` to `end`
// (describe.cc).
std::string DeclarationText(const FileEntry& entry);

// box | csv | json | line, as the next word of c.
ListFormat ParseFormat(Cursor& c);

// SQL LIKE of `expect error like`: '%' any run of characters, '_' one
// (UTF-8) character, ASCII letters in any case.
bool Like(std::string_view text, std::string_view pattern);

}  // namespace memsh

#endif  // CONSOLE_RUNNER_H_
