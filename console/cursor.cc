#include "console/cursor.h"

#include "console/session.h"
#include "console/values.h"

namespace memsh {

namespace {
[[noreturn]] void Fail(std::string message) {
  throw LanguageError{std::move(message)};
}

std::string Describe(const Token& t) {
  switch (t.kind) {
    case Token::kString:
      return "'" + t.text + "'";
    case Token::kVariable:
      return "$" + t.text;
    default:
      return "'" + t.text + "'";
  }
}
}  // namespace

const Token& Cursor::Next(const char* what) {
  if (done()) Fail(std::string("expected ") + what + " at the end of the statement");
  return t_[pos_++];
}

bool Cursor::Word(std::string_view word) {
  if (!done() && t_[pos_].Is(word)) {
    ++pos_;
    return true;
  }
  return false;
}

bool Cursor::Punct(char c) {
  if (!done() && t_[pos_].IsPunct(c)) {
    ++pos_;
    return true;
  }
  return false;
}

void Cursor::ExpectPunct(char c) {
  if (done()) Fail(std::string("expected '") + c + "' at the end of the statement");
  if (!Punct(c)) Fail(std::string("expected '") + c + "', found " + Describe(t_[pos_]));
}

std::string Cursor::Label(const char* what) {
  if (done()) Fail(std::string("expected ") + what + " at the end of the statement");
  const Token& t = t_[pos_];
  if (t.kind != Token::kWord) Fail(std::string("expected ") + what + ", found " + Describe(t));
  ++pos_;
  return t.text;
}

bool Cursor::PeekInteger() const {
  if (done()) return false;
  const Token& t = t_[pos_];
  if (t.kind == Token::kNumber) return ParseInteger(t.text).has_value();
  if (t.kind == Token::kVariable && vars_) {
    auto it = vars_->find(t.text);
    return it != vars_->end() && ParseInteger(it->second).has_value();
  }
  return false;
}

int64_t Cursor::Integer(const char* what) {
  if (done()) Fail(std::string("expected ") + what + " at the end of the statement");
  const Token& t = t_[pos_];
  std::string text;
  if (t.kind == Token::kNumber) {
    text = t.text;
  } else if (t.kind == Token::kVariable) {
    text = Value(what);
    --pos_;
  } else {
    Fail(std::string("expected ") + what + " (a whole number), found " + Describe(t));
  }
  auto v = ParseInteger(text);
  if (!v) Fail(std::string("expected ") + what + " (a whole number), found " + Describe(t));
  ++pos_;
  return *v;
}

bool Cursor::PeekValue() const {
  if (done()) return false;
  const Token& t = t_[pos_];
  return t.kind == Token::kString || t.kind == Token::kNumber || t.kind == Token::kVariable;
}

std::string Cursor::Value(const char* what) {
  if (done()) Fail(std::string("expected ") + what + " at the end of the statement");
  const Token& t = t_[pos_];
  if (t.kind == Token::kVariable) {
    auto it = vars_ ? vars_->find(t.text) : decltype(vars_->end()){};
    if (!vars_ || it == vars_->end()) Fail("variable $" + t.text + " is not set");
    ++pos_;
    return it->second;
  }
  if (t.kind == Token::kPunct) Fail(std::string("expected ") + what + ", found " + Describe(t));
  ++pos_;
  return t.text;
}

void Cursor::End() {
  if (!done()) Fail("unexpected " + Describe(t_[pos_]) + " after the statement");
}

}  // namespace memsh
