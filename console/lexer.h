// Splits console input into statements and their tokens.
//
// A statement ends at the end of a line or at a ';' outside a string and
// outside braces. Inside braces ';' and the end of a line are tokens (';')
// that separate the statements of a block, so a block may span lines: the
// text handed to SplitLine then holds the lines joined by '\n'. '#' starts
// a comment that runs to the end of its line. Tokens:
//   word     letters, digits, '_' and '.', starting with a letter or '_'
//            (Cust, Cust.Name, read)
//   number   anything starting with a digit, or '-' or '.' before a digit,
//            up to the next blank or punctuation other than '.' and ':'
//            (12, -3, 0x42, 12.50, 12:30:05); a date yyyy-mm-dd is one
//            number (1990-05-17). A '-' right after a word, number, string
//            or ')' is the operator, not a sign: $i-1 and $i - 1 subtract,
//            skip F -1 skips back. Its meaning is the statement's to decide
//   string   '...' or "..." with the quote doubled inside; x'4142' is a
//            string given as hex bytes
//   variable $name
//   punct    any other single character: = + - * / % & | [ ] , ( ) { } < > !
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
  int line = 0;                          // the line the token is on
  bool Is(std::string_view word) const;  // a word equal in any letter case
  bool IsPunct(char c) const { return kind == kPunct && text.size() == 1 && text[0] == c; }
};

struct Statement {
  std::vector<Token> tokens;
  int line = 0;      // line of the statement's first token
  std::string text;  // the statement as written, for echo
};

// Tokenizes one line (or the lines of a block, joined by '\n', the first
// being line_number). Appends its statements to *out; returns false with
// *error set when the text cannot be read (nothing is appended then). When
// the only fault is a '{' still open at the end and open_block is given,
// *open_block is set: the caller joins the next line and tries again.
bool SplitLine(std::string_view line, int line_number, std::vector<Statement>* out,
               std::string* error, bool* open_block = nullptr);

// The statements of a block's tokens [from, to): separated by ';' tokens at
// the block's own level (a nested { ... } stays inside its statement).
std::vector<Statement> SplitBlock(const std::vector<Token>& tokens, size_t from, size_t to);

// The tokens as text (strings quoted again), for echo and messages.
std::string TokensText(const std::vector<Token>& tokens, size_t from, size_t to);

// Lower-case copy.
std::string Lower(std::string_view s);

}  // namespace memsh

#endif  // CONSOLE_LEXER_H_
