// Reads the tokens of one statement in order; every miss raises a
// LanguageError that names what was expected.
//
// Values are expressions (Expression):
//   expr    := join
//   join    := sum { '&' sum }                 texts joined
//   sum     := product { ('+' | '-') product } whole numbers
//   product := unary { ('*' | '/' | '%') unary }
//   unary   := '-' unary | 'days' sum | 'ticks' sum | primary
//   primary := STRING | NUMBER | $variable | File.Field[i,...] | WORD | '(' expr ')'
// A value is text; an operand of + - * / % must read as a whole number
// (up to 2^62 in size, overflow refused; / and % truncate toward zero and refuse a
// zero divisor). `days N` is the date of day number N (0: no date), `ticks
// N` the time of time value N (0: no time), in their readable forms.
// File.Field is read by the field reader the statement layer installs (a
// cursor without one takes such a word as its text).
#ifndef CONSOLE_CURSOR_H_
#define CONSOLE_CURSOR_H_

#include <cstdint>
#include <functional>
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

  // Reads File.Field[...] (or a memo) at the cursor, consuming its tokens,
  // and returns its value as text.
  using FieldReader = std::function<std::string(Cursor&)>;
  void set_field_reader(FieldReader reader) { reader_ = std::move(reader); }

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
  // A whole number: an expression whose value is one.
  int64_t Integer(const char* what);
  // A number token or a variable holding a whole number comes next.
  bool PeekInteger() const;
  // A value: an expression (see above), as text.
  std::string Value(const char* what) { return Expression(what); }
  std::string Expression(const char* what);
  // A value can start here: a string, number, variable, '(' or '-'.
  bool PeekValue() const;
  // Fails when tokens are left.
  void End();

 private:
  std::string Join(const char* what);
  std::string Sum(const char* what);
  std::string Product(const char* what);
  std::string Unary(const char* what);
  std::string Primary(const char* what);
  bool PeekOperand() const;

  const std::vector<Token>& t_;
  const std::map<std::string, std::string>* vars_;
  size_t pos_;
  FieldReader reader_;
};

// The arithmetic of expressions on two whole numbers; op is one of
// + - * / %. Raises a LanguageError for an operand that is no whole number,
// an overflow or a zero divisor.
std::string Arithmetic(const std::string& a, char op, const std::string& b);

}  // namespace memsh

#endif  // CONSOLE_CURSOR_H_
