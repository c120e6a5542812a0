// The expectations of scripts: `expect ...` checks what the statement
// right before it left.

#include <cstdlib>
#include <ostream>

#include "console/runner.h"
#include "console/values.h"
#include "host/records.h"

namespace memsh {

namespace {

[[noreturn]] void Fail(std::string message) {
  throw LanguageError{std::move(message)};
}

char Fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length of the UTF-8 character at text[i] (1 for a byte that starts
// none), so that '_' stands for one character.
size_t CharLength(std::string_view text, size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + n > text.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

}  // namespace

// SQL LIKE: '%' any run of characters, '_' one character, letters in any
// case (ASCII), as in the sqlite3 shell.
bool Like(std::string_view text, std::string_view pattern) {
  size_t t = 0, p = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '%') {
      star = ++p;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == '_') {
      ++p;
      t += CharLength(text, t);
    } else if (p < pattern.size() && Fold(pattern[p]) == Fold(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star;
      resume += CharLength(text, resume);
      t = resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

// expect [not] error [N{|N}] [like 'pattern'] | expect [not] ok
// expect [not] value V | expect [not] string S | expect [not] rows N
// expect [not] File.Field = value
void StatementRunner::Expect() {
  const Session::Last& last = s_.last_;
  std::string want, got;
  bool held = false;
  bool negated = c_.Word("not");
  auto outcome = [&]() {
    if (!last.statement) return std::string("no file statement ran");
    return last.code == 0 ? std::string("ok") : "error " + std::to_string(last.code);
  };
  // An expectation of the outcome takes up a failure before it (it is then
  // part of the script); one of a value, a field or the rows does not.
  bool outcome_expected = c_.Peek() && (c_.Peek()->Is("error") || c_.Peek()->Is("ok"));
  if (outcome_expected) s_.pending_failure_ = false;
  if (c_.Word("error")) {
    // One code, or several separated by '|'.
    std::vector<int64_t> codes;
    if (c_.PeekInteger()) {
      do {
        codes.push_back(c_.Integer("the error code"));
      } while (c_.Punct('|'));
    }
    std::string pattern;
    bool like = c_.Word("like");
    if (like) pattern = c_.Value("the pattern of the message ('%' any text, '_' one character)");
    c_.End();
    held = last.statement && last.code != 0;
    if (!codes.empty()) {
      want = "error ";
      bool one = false;
      for (size_t i = 0; i < codes.size(); ++i) {
        want += (i ? "|" : "") + std::to_string(codes[i]);
        one = one || last.code == codes[i];
      }
      held = held && one;
    } else {
      want = "an error";
    }
    if (like) {
      want += " like '" + Printable(pattern) + "'";
      held = held && Like(last.message, pattern);
    }
    got = outcome();
    if (like && last.code != 0) got += ": " + Printable(last.message);
  } else if (c_.Word("ok")) {
    c_.End();
    want = "ok";
    held = last.statement && last.code == 0;
    got = outcome();
  } else if (c_.Word("value") || c_.Word("string")) {
    // What the statement returned, whether it succeeded or not.
    bool string = st_.tokens[c_.pos() - 1].Is("string");
    std::string v = c_.Value("the value");
    c_.End();
    want = (string ? "string '" + Printable(v) + "'" : "value " + v);
    std::string failed = last.code != 0 ? " (" + outcome() + ")" : "";
    if (!last.statement) {
      got = outcome();
    } else if (last.has_value && !string) {
      got = "value " + std::to_string(last.value) + failed;
      auto n = ParseInteger(v);
      held = n && *n == static_cast<int64_t>(last.value);
    } else if (last.has_text) {
      got = (string ? "string '" : "value '") + Printable(last.text) + "'" + failed;
      held = last.text == v;
    } else {
      got = (string ? "no string" : "no value") + failed;
    }
  } else if (c_.Word("rows")) {
    int64_t n = c_.Integer("the number of rows");
    c_.End();
    want = std::to_string(n) + " rows";
    got = last.rows < 0 ? "no listing" : std::to_string(last.rows) + " rows";
    held = last.rows == n;
  } else {
    Ref r = ParseRef("error, ok, value, string, rows or File.Field");
    if (!r.field && !r.memo) Fail("expect compares a field or memo: expect File.Field = value");
    c_.ExpectPunct('=');
    std::string v = c_.Value("the value");
    c_.End();
    want = r.text + " = '" + Printable(v) + "'";
    if (r.memo) {
      std::string t = r.memo->blob ? "" : r.file->Memo(r.memo->label);
      if (r.memo->blob) {
        orv::Result size = r.file->BlobSize(r.memo->number);
        if (size.ok() && size.value > 0)
          t = r.file->BlobRead(r.memo->number, 0, static_cast<int32_t>(size.value) - 1).text;
      } else {
        while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
      }
      got = "'" + Printable(t) + "'";
      held = t == v;
    } else {
      const FieldInfo& f = *r.field;
      bool indexed = r.indexed;
      std::string have =
          indexed ? FormatFieldElement(r.file, f, r.element) : FormatFieldValue(r.file, f);
      got = "'" + Printable(have) + "'";
      if (f.type == TYPE_DATE || f.type == TYPE_TIME) {
        // Compared in the readable form (days N and ticks N give it too).
        auto d = f.type == TYPE_DATE ? ParseDate(v) : ParseTime(v);
        std::string expected = v;
        if (d) expected = f.type == TYPE_DATE ? FormatDate(*d) : FormatTime(*d);
        held = have == expected;
      } else if (IsNumericType(f.type) && (indexed || f.elements <= 1)) {
        char* end = nullptr;
        double want_n = std::strtod(v.c_str(), &end);
        double have_n = std::strtod(have.c_str(), nullptr);
        held = end && *end == '\0' && !v.empty() && want_n == have_n;
      } else {
        std::string e = v;
        if (f.type == TYPE_STRING)
          while (!e.empty() && e.back() == ' ') e.pop_back();
        held = have == e;
      }
    }
  }
  if (negated) {
    held = !held;
    want = "not " + want;
  }
  if (held) {
    ++s_.passed_;
  } else {
    ++s_.failed_;
    s_.out_.flush();
    s_.err_ << s_.Where(st_.line) << ": expectation failed: expected " << want << ", got " << got
            << "\n";
    s_.StopForBail(s_.Where(st_.line));
  }
}

}  // namespace memsh
