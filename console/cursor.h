// Reads the tokens of one statement in order; every miss raises a
// LanguageError that names what was expected.
#ifndef CONSOLE_CURSOR_H_
#define CONSOLE_CURSOR_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/lexer.h"

namespace memsh {

class Cursor {
 public:
  // variables: the session's $variables, read where a value is expected.
  Cursor(const std::vector<Token>& tokens, const std::map<std::string, std::string>* variables,
         size_t pos = 0)
      : t_(tokens), vars_(variables), pos_(pos) {}

  bool done() const { return pos_ >= t_.size(); }
  size_t pos() const { return pos_; }
  const Token* Peek(size_t ahead = 0) const {
    return pos_ + ahead < t_.size() ? &t_[pos_ + ahead] : nullptr;
  }
  const Token& Next(const char* what);  // any token
  // Consumes the word (any letter case) when it comes next.
  bool Word(std::string_view word);
  bool Punct(char c);
  void ExpectPunct(char c);
  // A label: a word.
  std::string Label(const char* what);
  // A whole number: a number token or a variable holding one.
  int64_t Integer(const char* what);
  bool PeekInteger() const;
  // A value: a string, a number, a word or a variable, as text.
  std::string Value(const char* what);
  bool PeekValue() const;
  // Fails when tokens are left.
  void End();

 private:
  const std::vector<Token>& t_;
  const std::map<std::string, std::string>* vars_;
  size_t pos_;
};

}  // namespace memsh

#endif  // CONSOLE_CURSOR_H_
