// File statements: every operation by a readable name with its arguments.

#include <cstring>
#include <ostream>

#include "console/runner.h"
#include "console/values.h"
#include "host/operations.h"
#include "host/properties.h"
#include "host/records.h"
#include "host/result_codes.h"
#include "runtime/window/window_design.h"
#include "runtime/window/window_script.h"

namespace memsh {

// Outside the unnamed namespace so that other source files can refer to it, and atomic so that one
// thread may set it while another reads it.
std::atomic<bool> g_interrupted{false};

namespace {

// Ends the statement by an exception, so callers need no return after it. The functions below call
// it before Report, so last_ still describes the earlier statement when it is thrown.
[[noreturn]] void Fail(std::string message) {
  throw LanguageError{std::move(message)};
}

// Accepts both the signed and the unsigned 32-bit range and keeps the bit pattern: 4294967295
// comes back as -1 and 2147483648 as INT32_MIN, while 4294967296 is refused. The `what` text names
// the argument in the error.
int32_t Int32(int64_t v, const char* what) {
  if (v < INT32_MIN || v > UINT32_MAX) Fail(std::string(what) + " does not fit 32 bits");
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Open modes by words: access (read, write, read write) and sharing
// (deny all, deny write, deny read, deny none / any). What is not given is
// taken from the default: read write, deny write.
int32_t OpenMode(Cursor& c) {
  constexpr int32_t kDefaultAccess = OPEN_READ_WRITE, kDefaultShare = OPEN_DENY_WRITE;
  if (c.done()) return kDefaultAccess | kDefaultShare;
  // A number stands for the whole mode and goes through as given; neither default is merged into
  // it.
  if (c.PeekInteger()) return Int32(c.Integer("the open mode"), "the open mode");
  // -1 marks a part that no word has set. Words may come in either order, and a later word for the
  // same part replaces an earlier one.
  int32_t access = -1, share = -1;
  while (!c.done()) {
    if (c.Word("read")) {
      // `read write` is two words for one access mode, so `write` is looked for right after
      // `read`, before the loop could take it as a mode of its own.
      access = c.Word("write") ? OPEN_READ_WRITE : OPEN_READ;
    } else if (c.Word("write")) {
      access = OPEN_WRITE;
    } else if (c.Word("readwrite")) {
      access = OPEN_READ_WRITE;
    } else if (c.Word("deny")) {
      if (c.Word("all"))
        share = OPEN_DENY_ALL;
      else if (c.Word("write"))
        share = OPEN_DENY_WRITE;
      else if (c.Word("read"))
        share = OPEN_DENY_READ;
      else if (c.Word("none"))
        share = OPEN_DENY_NONE;
      else
        Fail("expected all, write, read or none after deny");
    } else if (c.Word("any") || c.Word("shared")) {
      share = OPEN_DENY_NONE;
    } else {
      Fail("unknown open mode word '" + c.Next("").text +
           "' (read, write, read write, deny all|write|read|none, or a number)");
    }
  }
  // Each part falls back separately: `read` alone gives OPEN_READ with OPEN_DENY_WRITE, and `deny
  // none` alone gives OPEN_READ_WRITE with OPEN_DENY_NONE.
  if (access < 0) access = kDefaultAccess;
  if (share < 0) share = kDefaultShare;
  return access | share;
}

}  // namespace

// Resolves `File` or `File.Part`, with an optional index after a field, into pointers owned by the
// file's entry. At most one of field, memo and key ends up non-null; all three null means the file
// itself. Callers test these to refuse the kinds their statement does not take.
Ref StatementRunner::ParseRef(const char* what) {
  Ref ref;
  ref.text = c_.Label(what);
  std::string text = ref.text;
  size_t dot = text.find('.');
  // Without a dot, find gives npos and substr(0, npos) is the whole text, so a plain label takes
  // the same path.
  std::string file = text.substr(0, dot);
  ref.entry = s_.FindFile(file);
  if (ref.entry == nullptr) Fail("no file " + file + " is declared");
  // The instance belongs to the calling thread, so the same label can lead to different orv::File
  // objects when the file has the THREAD attribute.
  ref.file = s_.Instance(ref.entry);
  if (dot == std::string::npos) return ref;
  std::string part = text.substr(dot + 1);
  if (part.find('.') != std::string::npos) Fail("too many parts in " + text);
  // Fields are tried before memos and memos before keys, so a label that a field shares with a key
  // means the field here. The assignment inside each condition leaves the pointer null when the
  // lookup misses, which is what lets callers tell the kinds apart.
  if ((ref.field = ref.entry->Field(part)) != nullptr) {
    if (c_.Punct('[')) {
      const FieldInfo& f = *ref.field;
      std::vector<int64_t> idx;
      do {
        idx.push_back(c_.Integer("an array index"));
      } while (c_.Punct(','));
      c_.ExpectPunct(']');
      // An array takes either one index per dimension or a single index over all its elements. A
      // field without dimensions takes no index at all, not even [1].
      if (f.dims.empty() || (idx.size() != f.dims.size() && idx.size() != 1))
        Fail(ref.text + " is not an array of " + std::to_string(idx.size()) + " dimension(s)");
      // Row-major, 1-based indexes; a single index counts all elements.
      uint64_t flat = 0;
      if (idx.size() == 1) {
        if (idx[0] < 1 || idx[0] > f.elements) Fail("index out of range for " + ref.text);
        flat = static_cast<uint64_t>(idx[0] - 1);
      } else {
        // Each step multiplies by the size of the current dimension before adding its index. With
        // dims 3 and 4, [2,3] gives 0*3+1 = 1, then 1*4+2 = 6, the same element as the single
        // index [7]. Checking each index against its own dimension stops [1,5] from silently
        // reaching the next row.
        for (size_t i = 0; i < idx.size(); ++i) {
          if (idx[i] < 1 || idx[i] > f.dims[i]) Fail("index out of range for " + ref.text);
          flat = flat * f.dims[i] + static_cast<uint64_t>(idx[i] - 1);
        }
      }
      // The element is stored from 0. The separate indexed flag is needed because element 0 would
      // otherwise look the same as a field named without an index.
      ref.element = static_cast<uint32_t>(flat);
      ref.indexed = true;
    }
    return ref;
  }
  if ((ref.memo = ref.entry->Memo(part)) != nullptr) return ref;
  if ((ref.key = ref.entry->Key(part)) != nullptr) return ref;
  Fail("file " + ref.entry->label + " has no field, memo or key " + part);
}

Ref StatementRunner::FileRef() {
  Ref r = ParseRef("a file label");
  if (r.field || r.memo || r.key) Fail("expected a file, found " + r.text);
  return r;
}

// Also used in the middle of a statement, after `by` in SET and after `key` in op. The key may
// belong to any declared file, so a caller that needs one of its own file must compare the
// entries.
Ref StatementRunner::KeyRef() {
  Ref r = ParseRef("a key (File.Key)");
  if (!r.key) Fail("expected a key (File.Key), found " + r.text);
  return r;
}

// For the NULL statements, which work on one field or on the whole record; a null field pointer in
// the result means the record.
Ref StatementRunner::FieldOrRecord() {
  Ref r = ParseRef("a file or field");
  if (r.memo || r.key) Fail("expected a file or one of its fields, found " + r.text);
  return r;
}

// Turns the property's answer into a label for the error message. The property gives the FileKey's
// address as decimal text, so each declared key's address is written the same way and compared.
// Returns an empty string when the property fails or no key matches, and Report then leaves the
// key out.
std::string StatementRunner::KeyName(Ref& ref) {
  // The duplicate-key property names the FileKey that refused the record.
  orv::Result k = ref.file->PropGet(PropText<PROP_DUPLICATE_KEY>());
  if (!k.ok() || k.text.empty()) return "";
  for (const KeyInfo& key : ref.entry->keys) {
    // Key numbers count from 1 in the declaration, but KeyAt is indexed from 0.
    FileKey* fk = ref.file->KeyAt(key.number - 1);
    if (std::to_string(reinterpret_cast<intptr_t>(fk)) == k.text) return key.label;
  }
  return "";
}

// Reads a field or memo as text. Language errors cover a key, a whole file and a group; a blob
// that cannot be sized or is empty reads as an empty string instead of failing.
std::string StatementRunner::ReadValue() {
  Ref r = ParseRef("a field");
  if (r.key) Fail(r.text + " is a key; a value names a field or memo");
  if (r.memo) {
    if (!r.memo->blob) {
      // Trailing blanks and NUL bytes are dropped from a text memo, so they do not count in a
      // comparison. Blobs below keep each byte, since their trailing bytes may be data.
      std::string t = r.file->Memo(r.memo->label);
      while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
      return t;
    }
    orv::Result size = r.file->BlobSize(r.memo->number);
    // Besides covering a failed size call, this keeps the end offset below from becoming -1 for an
    // empty blob. A blob of 10 bytes is read with offsets 0 and 9.
    if (!size.ok() || size.value <= 0) return "";
    return r.file->BlobRead(r.memo->number, 0, static_cast<int32_t>(size.value) - 1).text;
  }
  if (!r.field) Fail("a value names a field of the file, as " + r.text + ".Label");
  if (r.field->group) Fail(r.text + " is a group; name one of its fields");
  return r.indexed ? FormatFieldElement(r.file, *r.field, r.element)
                   : FormatFieldValue(r.file, *r.field);
}

// The common end of the file statements: it records the outcome in last_ for a following
// expectation, then either reports the failure or prints or captures the result. The `show`
// argument decides which part of the result counts as the statement's answer.
void StatementRunner::Report(Ref& ref, const orv::Result& r, Show show) {
  auto& last = s_.last_;
  // Everything is reset first, so an expectation cannot match a value, text or message left by an
  // earlier statement.
  last = Session::Last();
  last.statement = true;
  last.code = r.code;
  // What the statement returned, even when it failed: `expect value` and
  // `expect string` look at it.
  if (show == Show::kValue) {
    last.value = r.value;
    last.has_value = true;
  } else if (show == Show::kText || show == Show::kHex) {
    last.text = r.text;
    last.has_text = true;
  }
  if (r.code != 0) {
    // The property is asked only after a duplicate-key error, when it can name the key that
    // refused the record.
    std::string key = r.code == ERR_DUPLICATE_KEY ? KeyName(ref) : "";
    std::string message = r.message;
    if (!key.empty()) message += " (key " + key + ")";
    // The file error and its detail whenever the runtime gives them: the
    // detail often says why (a driver library not found, and where).
    std::string file_error = r.file_error != r.message ? r.file_error : "";
    // With message M, file error F and detail D the line reads `M [F: D]`; with only a detail it
    // reads `M [D]`. A file error equal to the message is dropped above, so the same words are not
    // shown twice.
    if (!file_error.empty() || !r.detail.empty()) {
      message += " [" + file_error;
      if (!file_error.empty() && !r.detail.empty()) message += ": ";
      message += r.detail + "]";
    }
    last.message = message;
    // On the terminal even while output goes to a file.
    s_.term_ << s_.FailurePrefix(st_.line) << "error " << r.code << ": " << message << "\n";
    // Marks the failure as pending rather than counting it at once, because the next statement may
    // be an expectation that settles it. The return that follows skips the capture, so a variable
    // keeps its old value when the statement fails.
    s_.StatementFailed(st_.line);
    return;
  }
  std::string stored;
  switch (show) {
    case Show::kNothing:
      break;
    case Show::kValue:
      stored = std::to_string(r.value);
      if (capture_.empty()) s_.out_ << r.value << "\n";
      break;
    case Show::kText:
    case Show::kHex:
      // The variable gets the raw bytes even for kHex; only the printed form is hexadecimal. That
      // is why a captured POSITION can be handed back to `reset` or `get ... position` unchanged.
      stored = r.text;
      if (capture_.empty()) {
        if (show == Show::kHex)
          s_.out_ << Hex(r.text) << "\n";
        else if (r.text.empty())
          s_.out_ << "''\n";
        else
          s_.out_ << Printable(r.text) << "\n";
      }
      break;
  }
  // A kNothing statement that succeeds under a capture stores an empty string, replacing what the
  // variable held.
  if (!capture_.empty()) s_.variables_[capture_] = stored;
}

// Runs the statement if verb is a file operation; false means the verb is not one of these and no
// argument has been read, so the caller can try it elsewhere. Branches finish reading their
// arguments before calling the runtime, so that a language error leaves the file untouched.
bool StatementRunner::RunFileStatement(const std::string& verb) {
  // Statements that take a file and nothing else.
  struct Simple {
    const char* word;
    // A pointer to a member function without arguments; an operation that needs an argument cannot
    // go in this table and gets a branch below.
    orv::Result (orv::File::*run)();
    Show show;
  };
  static const Simple kSimple[] = {
      {"create", &orv::File::Create, Show::kNothing},
      {"close", &orv::File::Close, Show::kNothing},
      {"remove", &orv::File::Remove, Show::kNothing},
      {"add", &orv::File::Add, Show::kNothing},
      {"append", &orv::File::Append, Show::kNothing},
      {"delete", &orv::File::Delete, Show::kNothing},
      {"empty", &orv::File::Empty, Show::kNothing},
      {"next", &orv::File::Next, Show::kNothing},
      {"previous", &orv::File::Previous, Show::kNothing},
      {"prev", &orv::File::Previous, Show::kNothing},
      {"recordsize", &orv::File::RecordSize, Show::kValue},
      {"keynumber", &orv::File::KeyNumber, Show::kValue},
      {"name", &orv::File::Name, Show::kText},
      {"stream", &orv::File::Stream, Show::kNothing},
      {"lock", &orv::File::Lock, Show::kNothing},
      {"watch", &orv::File::Watch, Show::kNothing},
      {"probe", &orv::File::Probe, Show::kNothing},
  };
  for (const Simple& s : kSimple) {
    if (verb == s.word) {
      Ref f = FileRef();
      // Must come before the call: words left over are a language error, and checking later would
      // report it after the operation had already run.
      c_.End();
      Report(f, (f.file->*s.run)(), s.show);
      return true;
    }
  }
  if (verb == "open") {
    Ref f = FileRef();
    int32_t mode = OpenMode(c_);
    Report(f, f.file->Open(mode), Show::kNothing);
  } else if (verb == "copy" || verb == "rename") {
    Ref f = FileRef();
    std::string name = c_.Value("the new name");
    c_.End();
    Report(f, verb == "copy" ? f.file->Copy(name) : f.file->Rename(name), Show::kNothing);
  } else if (verb == "put") {
    Ref f = FileRef();
    if (c_.Word("at")) {
      int32_t id = Int32(c_.Integer("the row id"), "the row id");
      c_.End();
      Report(f, f.file->PutAt(id), Show::kNothing);
    } else {
      c_.End();
      Report(f, f.file->Put(), Show::kNothing);
    }
  } else if (verb == "duplicate") {
    Ref r = ParseRef("a file or key");
    c_.End();
    if (r.field || r.memo) Fail("expected a file or key, found " + r.text);
    Report(r, r.key ? r.file->DuplicateKey(r.file_key()) : r.file->Duplicate(), Show::kValue);
  } else if (verb == "build") {
    Ref r = ParseRef("a file or key");
    if (r.field || r.memo) Fail("expected a file or key, found " + r.text);
    // An order string is looked for only after a key. For a whole file it is left unread, and End
    // then refuses it.
    if (r.key && c_.PeekValue()) {
      std::string order = c_.Value("the order string");
      c_.End();
      Report(r, r.file->BuildIndex(r.file_key(), order), Show::kNothing);
    } else {
      c_.End();
      Report(r, r.key ? r.file->BuildKey(r.file_key()) : r.file->Build(), Show::kNothing);
    }
  } else if (verb == "set") {
    SetStatement();
  } else if (verb == "reset") {
    Ref r = ParseRef("a file or key");
    if (r.field || r.memo) Fail("expected a file or key, found " + r.text);
    std::string pos = c_.Value("the position (a $variable from POSITION)");
    c_.End();
    Report(r, r.key ? r.file->Reset(r.file_key(), pos) : r.file->Reset(pos), Show::kNothing);
  } else if (verb == "skip") {
    Ref f = FileRef();
    int32_t n = Int32(c_.Integer("the count"), "the count");
    c_.End();
    Report(f, f.file->Skip(n), Show::kNothing);
  } else if (verb == "omit") {
    if (!c_.Word("memos")) Fail("expected 'omit memos File'");
    Ref f = FileRef();
    c_.End();
    Report(f, f.file->OmitMemos(), Show::kNothing);
  } else if (verb == "get" || verb == "reget") {
    GetStatement();
  } else if (verb == "position") {
    Ref r = ParseRef("a file or key");
    c_.End();
    if (r.field || r.memo) Fail("expected a file or key, found " + r.text);
    Report(r, r.key ? r.file->Position(r.file_key()) : r.file->Position(), Show::kHex);
  } else if (verb == "pointer") {
    Ref r = ParseRef("a file or key");
    c_.End();
    if (r.field || r.memo) Fail("expected a file or key, found " + r.text);
    Report(r, r.key ? r.file->KeyPointer(r.file_key()) : r.file->Pointer(), Show::kValue);
  } else if (verb == "records") {
    Ref r = ParseRef("a file or key");
    if (r.field || r.memo) Fail("expected a file or key, found " + r.text);
    if (c_.Word("exceed")) {
      int64_t n = c_.Integer("the limit");
      c_.End();
      if (r.key) Fail("records ... exceed takes a file");
      // Checked here instead of through Int32 because the limit is unsigned: Int32 would let -1
      // through, and the cast would turn it into 4294967295.
      if (n < 0 || n > UINT32_MAX) Fail("the limit must be between 0 and 4294967295");
      Report(r, r.file->RecordsExceed(static_cast<uint32_t>(n)), Show::kValue);
    } else {
      c_.End();
      Report(r, r.key ? r.file->KeyRecords(r.file_key()) : r.file->Records(), Show::kValue);
    }
  } else if (verb == "null" || verb == "setnull" || verb == "setnonnull") {
    Ref r = FieldOrRecord();
    c_.End();
    // An empty label stands for the whole record in the three NULL calls below.
    std::string label = r.field ? r.field->label : "";
    orv::Result res = verb == "null"      ? r.file->IsNull(label)
                      : verb == "setnull" ? r.file->SetNull(label)
                                          : r.file->SetNonNull(label);
    Report(r, res, verb == "null" ? Show::kValue : Show::kNothing);
  } else if (verb == "nulls") {
    Ref f = FileRef();
    if (c_.Punct('=')) {
      std::string flags = c_.Value("the NULL flags ('0' and '1' per field)");
      c_.End();
      // The runtime takes bytes of value 0 and 1, not digits, so '01' becomes the bytes 0 and 1.
      // The reading branch below does the reverse to make the flags printable.
      for (char& ch : flags) {
        if (ch != '0' && ch != '1')
          Fail("NULL flags are '0' (not NULL) or '1' (NULL), one per field");
        ch = ch == '1' ? 1 : 0;
      }
      Report(f, f.file->NullsSet(flags), Show::kNothing);
    } else {
      c_.End();
      orv::Result r = f.file->NullsGet();
      for (char& ch : r.text) ch = ch ? '1' : '0';
      Report(f, r, Show::kText);
    }
  } else if (verb == "prop" || verb == "propx") {
    Property(verb == "propx");
  } else if (verb == "blob") {
    Blob();
  } else if (verb == "clear") {
    Ref f = FileRef();
    // 0 is the plain clear; `high` and `low` are words for 1 and -1, and any other fill has to be
    // given as a number.
    int32_t fill = 0;
    if (c_.Word("high"))
      fill = 1;
    else if (c_.Word("low"))
      fill = -1;
    else if (!c_.done())
      fill = Int32(c_.Integer("the fill value"), "the fill value");
    c_.End();
    Report(f, f.file->Clear(fill), Show::kNothing);
  } else if (verb == "snapshot") {
    Snapshot();
  } else if (verb == "command") {
    Ref f = FileRef();
    std::string cmd = c_.Value("the command string");
    c_.End();
    Report(f, f.file->Command(cmd), Show::kText);
  } else if (verb == "trace") {
    Ref f = FileRef();
    if (c_.Word("on")) {
      std::string path = c_.Value("the trace file's name");
      c_.End();
      // An empty name is exactly what `trace off` passes to the property, so it would turn tracing
      // off instead of on.
      if (path.empty()) Fail("trace on needs a file name");
      Report(f, f.file->PropSet(PropText<PROP_TRACE_FILE>(), path), Show::kNothing);
    } else if (c_.Word("off")) {
      c_.End();
      Report(f, f.file->PropSet(PropText<PROP_TRACE_FILE>(), ""), Show::kNothing);
    } else {
      Fail("expected 'trace File on 'name'' or 'trace File off'");
    }
  } else if (verb == "hold") {
    Ref f = FileRef();
    // Without an argument -1 is passed, which keeps "no time given" apart from an explicit 0.
    int32_t secs = c_.done() ? -1 : Int32(c_.Integer("the seconds"), "the seconds");
    c_.End();
    Report(f, f.file->Hold(secs), Show::kNothing);
  } else if (verb == "builder") {
    Builder();
  } else if (verb == "op") {
    // op File CODE [item ...] [strings 'a' ...] [text]
    Ref f = FileRef();
    int32_t code = Int32(c_.Integer("the operation code"), "the operation code");
    std::vector<intptr_t> items;
    std::vector<std::string> strings;
    bool text = false;
    // Items and strings are collected in separate lists, so the order matters within each list but
    // not between them. A quoted token is a string; anything that is neither quoted nor one of the
    // two words must be an integer.
    while (!c_.done()) {
      if (c_.Word("text")) {
        text = true;
      } else if (c_.Word("key")) {
        Ref k = KeyRef();
        // A key is passed as the address of its FileKey, carried in an integer-sized item.
        items.push_back(reinterpret_cast<intptr_t>(k.file_key()));
      } else if (c_.Peek()->kind == Token::kString) {
        strings.push_back(c_.Value("a string"));
      } else {
        items.push_back(static_cast<intptr_t>(c_.Integer("an argument item")));
      }
    }
    // The views point into the strings, so they are made only once the list is complete; a later
    // push_back could move the strings and leave the views dangling.
    std::vector<std::string_view> views(strings.begin(), strings.end());
    // The same test tells the runtime whether to expect a string and tells Report what to show.
    // The word `text` forces this for a code that OpLeavesString does not list.
    Report(f, f.file->Op(code, items, views, text || OpLeavesString(code)),
           text || OpLeavesString(code) ? Show::kText : Show::kValue);
  } else {
    return false;
  }
  return true;
}

// builder File [toggle N] [accept N] [close]
//
// Opens the driver string builder of the file's driver on the file's
// driver string. On a terminal the window shows there; otherwise the
// events given here drive it (toggle check box N, press control N, close).
// What OK returns becomes the file's driver string: in its declaration
// and, through the driver string property, in the file's open state.
void StatementRunner::Builder() {
  Ref f = FileRef();
  // Drops events still queued from an earlier builder statement, for example one that failed on a
  // bad word after queuing a toggle.
  orv::ClearScript();
  // Events given here drive the window even on a terminal.
  bool scripted = !c_.done();
  while (!c_.done()) {
    if (c_.Word("toggle"))
      orv::QueueToggle(Int32(c_.Integer("a control number"), "a control"));
    else if (c_.Word("accept"))
      orv::QueueAccept(Int32(c_.Integer("a control number"), "a control"));
    else if (c_.Word("close"))
      orv::QueueClose();
    else
      Fail("unexpected '" + c_.Next("").text + "' (toggle N, accept N, close)");
  }
  orv::FileDecl& d = *f.entry->decl;
  std::unique_ptr<orv::Designer> designer;
  std::string why;
  if (!orv::Designer::Open(d.driver(), &designer, &why))
    Fail("driver " + d.driver() + " has no driver string builder: " + why);
  // The window edits a copy, so cancelling leaves the declaration's string as it was.
  std::string text = d.driver_string();
  if (scripted) orv::UseScriptedWindows(true);
  bool ok = designer->EditDriverString(&text);
  if (scripted) orv::UseScriptedWindows(false);
  orv::ClearScript();
  // Filled in by hand because a cancelled window yields no Result to report. Cancelling therefore
  // counts as a statement that ran with code 0 and left no text, and a capture variable is not
  // changed.
  s_.last_ = Session::Last();
  s_.last_.statement = true;
  if (!ok) {
    s_.out_ << "(cancelled; the driver string stays '" << d.driver_string() << "')\n";
    return;
  }
  // The declaration is updated before the open state, so it holds the new string even when the
  // property call below fails.
  d.Driver(d.driver(), text);
  orv::Result r = f.file->PropSet(PropText<PROP_DRIVER_STRING>(), text);
  if (!r.ok()) {
    Report(f, r, Show::kNothing);
    return;
  }
  s_.last_.text = text;
  s_.last_.has_text = true;
  if (!capture_.empty())
    s_.variables_[capture_] = text;
  else
    s_.out_ << "'" << text << "'\n";
}

// set File                         SET(file)            41
// set File by File.Key             SET(file, key)       42
// set File at ROWID                SET(file, pointer)   43
// set File.Key                     SET(key)             44
// set File.Key by value            SET(key, key)        45
// set File.Key at ENTRY            SET(key, pointer)    46
// set File.Key by value at ROWID   SET(key, key, ptr)   47
void StatementRunner::SetStatement() {
  Ref r = ParseRef("a file or key");
  if (r.field || r.memo) Fail("expected a file or key, found " + r.text);
  orv::Result res;
  if (!r.key) {
    if (c_.Word("by")) {
      Ref k = KeyRef();
      // KeyRef accepts a key of any declared file, so the owner is compared before the key reaches
      // this file's runtime call.
      if (k.entry != r.entry) Fail(k.text + " is not a key of " + r.entry->label);
      c_.End();
      res = r.file->SetByKey(k.file_key());
    } else if (c_.Word("at")) {
      int32_t id = Int32(c_.Integer("the row id"), "the row id");
      c_.End();
      res = r.file->SetFrom(id);
    } else {
      c_.End();
      res = r.file->Set();
    }
  } else {
    FileKey* k = r.file_key();
    if (c_.Word("by")) {
      if (!c_.Word("value")) Fail("expected 'by value'");
      if (c_.Word("at")) {
        int32_t id = Int32(c_.Integer("the row id"), "the row id");
        c_.End();
        res = r.file->SetByValueFrom(k, id);
      } else {
        c_.End();
        res = r.file->SetByValue(k);
      }
    } else if (c_.Word("at")) {
      // After a key without `by value`, the number is a position in that key, not a row id as in
      // the other `at` forms.
      int32_t n = Int32(c_.Integer("the entry number"), "the entry number");
      c_.End();
      res = r.file->SetFromEntry(k, n);
    } else {
      c_.End();
      res = r.file->Set(k);
    }
  }
  Report(r, res, Show::kNothing);
}

// get File ROWID                   GET(file, pointer)        16
// get File position $p             REGET(file, position)     66
// get File.Key                     GET(file, key)            15
// get File.Key entry N             GET(key, pointer)         17
// get File.Key position $p         REGET(key, position)      67
void StatementRunner::GetStatement() {
  Ref r = ParseRef("a file or key");
  if (r.field || r.memo) Fail("expected a file or key, found " + r.text);
  orv::Result res;
  // Tested before the split between key and file because both accept it. The saved position is
  // taken as raw bytes, as `position` captured them.
  if (c_.Word("position")) {
    std::string pos = c_.Value("the position (a $variable from POSITION)");
    c_.End();
    res = r.key ? r.file->GetByPosition(r.file_key(), pos) : r.file->GetByPosition(pos);
  } else if (r.key) {
    if (c_.Word("entry")) {
      int32_t n = Int32(c_.Integer("the entry number"), "the entry number");
      c_.End();
      res = r.file->GetByEntry(r.file_key(), n);
    } else {
      c_.End();
      res = r.file->GetByKey(r.file_key());
    }
  } else {
    // A file without `position` has no default row, so leaving out the number is a language error,
    // not a read of the current record.
    int32_t id = Int32(c_.Integer("the row id"), "the row id");
    c_.End();
    res = r.file->Get(id);
  }
  Report(r, res, Show::kNothing);
}

}  // namespace memsh
