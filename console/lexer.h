// Splits console input into statements and their tokens.
//
// A statement ends at the end of a line or at a ';' outside a string and
// outside braces (inside braces ';' is a token that separates the
// statements of a block); '#' starts a comment that runs to the end of the
// line. Tokens:
//   word     letters, digits, '_' and '.', starting with a letter or '_'
//            (Cust, Cust.Name, read)
//   number   anything starting with a digit, or '-' or '.' before a digit,
//            up to the next blank or punctuation other than '.', ':', '-'
//            (12, -3, 0x42, 12.50, 1990-05-17, 12:30:05); its meaning is
//            the statement's to decide
//   string   '...' or "..." with the quote doubled inside; x'4142' is a
//            string given as hex bytes
//   variable $name
//   punct    any other single character: = + - [ ] , ( ) * { }
// Errors (an unterminated string, bad hex) name the line.
#ifndef CONSOLE_LEXER_H_
#define CONSOLE_LEXER_H_

#include <string>
#include <string_view>
#include <vector>

namespace memsh {

struct Token {
  enum Kind { kWord, kNumber, kString, kVariable, kPunct } kind = kWord;
  std::string text;                      // strings: the bytes between the quotes, unescaped
  bool Is(std::string_view word) const;  // a word equal in any letter case
  bool IsPunct(char c) const { return kind == kPunct && text.size() == 1 && text[0] == c; }
};

struct Statement {
  std::vector<Token> tokens;
  int line = 0;      // line of the statement's first token
  std::string text;  // the statement as written, for echo
};

// Tokenizes one line. Appends its statements to *out; returns false with
// *error set when the line cannot be read (nothing is appended then).
bool SplitLine(std::string_view line, int line_number, std::vector<Statement>* out,
               std::string* error);

// Lower-case copy.
std::string Lower(std::string_view s);

}  // namespace memsh

#endif  // CONSOLE_LEXER_H_
