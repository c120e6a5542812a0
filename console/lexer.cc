/*
 * Turns console text into statements made of tokens, and tokens back into text. SplitLine() makes
 * one pass with a single position: a branch that finds a token hands it to push() and moves past
 * it, and finish() closes a statement. Blocks are cut in two stages: SplitLine() keeps what stands
 * between braces as tokens of the enclosing statement, and SplitBlock() divides such a token
 * range, using TokensText() to give the inner statements their text.
 */
#include "console/lexer.h"

#include <cctype>

namespace memsh {

namespace {

bool IsWordStart(char c) {
  // The cast matters: the cctype functions are undefined for negative values, which a plain char
  // can hold.
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}
bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool Token::Is(std::string_view word) const {
  return kind == kWord && Lower(text) == Lower(word);
}

bool SplitLine(std::string_view line, int line_number, std::vector<Statement>* out,
               std::string* error, bool* open_block) {
  // Statements gather here and move to *out only in the last step, so an early return leaves *out
  // untouched.
  std::vector<Statement> found;
  Statement cur;
  cur.line = line_number;
  int at_line = line_number;  // the line of the character at i
  size_t start = 0;           // where the current statement's text begins
  int depth = 0;              // open braces
  size_t i = 0;
  auto push = [&](Token::Kind kind, std::string text) {
    if (cur.tokens.empty()) cur.line = at_line;
    cur.tokens.push_back({kind, std::move(text), at_line});
  };
  // A statement without tokens is dropped, so blank lines, comments and doubled ';' yield nothing.
  // The text is cut from start up to i, so start may move to the next statement only after this
  // call.
  auto finish = [&]() {
    if (!cur.tokens.empty()) {
      std::string_view t = line.substr(start, i - start);
      while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n'))
        t.remove_prefix(1);
      while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r'))
        t.remove_suffix(1);
      cur.text = std::string(t);
      found.push_back(std::move(cur));
    }
    cur = Statement();
    cur.line = at_line;
  };
  // A '-' or '.' right after one of these belongs to an expression, not to
  // a number: "$i-1" subtracts.
  auto glued = [&](size_t k) {
    if (k == 0) return false;
    char p = line[k - 1];
    return std::isalnum(static_cast<unsigned char>(p)) || p == '_' || p == '.' || p == '\'' ||
           p == '"' || p == ')' || p == ']';
  };
  // yyyy-mm-dd at k: a date is one number token.
  auto date_length = [&](size_t k) -> size_t {
    // Checks the shape only and returns its length, or 0 for no date. 1990-5-7 gives 8;
    // 1990-05-171 gives 0, as a digit follows the two taken for the day, and is then split at each
    // '-'.
    size_t j = k, n = line.size();
    auto digits = [&](size_t lo, size_t hi) {
      size_t d = 0;
      while (j < n && IsDigit(line[j]) && d < hi) ++j, ++d;
      return d >= lo;
    };
    if (!digits(4, 4) || j >= n || line[j] != '-') return 0;
    ++j;
    if (!digits(1, 2) || j >= n || line[j] != '-') return 0;
    ++j;
    if (!digits(1, 2)) return 0;
    if (j < n && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '.')) return 0;
    return j - k;
  };
  const size_t n = line.size();
  while (i < n) {
    char c = line[i];
    if (c == '\n') {
      // Only a block's lines are joined: inside braces the end of a line
      // separates statements, as ';' does.
      if (depth > 0) push(Token::kPunct, ";");
      ++at_line;
      ++i;
      if (depth == 0) {
        finish();
        start = i;
      }
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      while (i < n && line[i] != '\n') ++i;
    } else if (c == ';' && depth > 0) {
      // Inside braces ';' separates the statements of a block.
      push(Token::kPunct, ";");
      ++i;
    } else if (c == ';') {
      finish();
      start = ++i;
    } else if ((c == 'x' || c == 'X') && i + 1 < n && line[i + 1] == '\'') {
      // x'hex': bytes given in hex.
      size_t j = i + 2;
      std::string bytes;
      while (j < n && line[j] != '\'' && line[j] != '\n') ++j;
      if (j >= n || line[j] != '\'') {
        *error = "unterminated string";
        return false;
      }
      // Two digits make a byte: x'4142' gives 4*16+1 = 65 and 4*16+2 = 66, the string AB. x''
      // gives an empty string.
      std::string_view hex = line.substr(i + 2, j - i - 2);
      if (hex.size() % 2 != 0) {
        *error = "hex string needs an even number of digits";
        return false;
      }
      for (size_t k = 0; k < hex.size(); k += 2) {
        int hi = HexDigit(hex[k]), lo = HexDigit(hex[k + 1]);
        if (hi < 0 || lo < 0) {
          *error = "bad hex digit in x'...'";
          return false;
        }
        bytes.push_back(static_cast<char>(hi * 16 + lo));
      }
      push(Token::kString, std::move(bytes));
      i = j + 1;
    } else if (IsWordStart(c)) {
      size_t j = i;
      while (j < n && IsWordChar(line[j])) ++j;
      push(Token::kWord, std::string(line.substr(i, j - i)));
      i = j;
    } else if (IsDigit(c) ||
               ((c == '-' || c == '.') && i + 1 < n && IsDigit(line[i + 1]) && !glued(i))) {
      size_t j = i + 1;
      // The date is tried first, as the loop below stops at the '-' and would take only the year.
      if (size_t d = IsDigit(c) ? date_length(i) : 0) {
        j = i + d;
      } else {
        std::string_view lead = line.substr(c == '-' ? i + 1 : i);
        // In hex an 'e' is a digit, not an exponent: 0x1e-5 becomes 0x1e, '-' and 5, while 1e-5
        // stays whole. lead leaves out a '-' sign so that -0x1e counts as hex too.
        bool hex = lead.size() > 1 && lead[0] == '0' && (lead[1] == 'x' || lead[1] == 'X');
        while (j < n) {
          char d = line[j];
          if (std::isalnum(static_cast<unsigned char>(d)) || d == '.' || d == ':') {
            ++j;
          } else if ((d == '-' || d == '+') && !hex && (line[j - 1] == 'e' || line[j - 1] == 'E') &&
                     j + 1 < n && IsDigit(line[j + 1])) {
            j += 2;  // the exponent's sign: 1e-5
          } else {
            break;
          }
        }
      }
      push(Token::kNumber, std::string(line.substr(i, j - i)));
      i = j;
    } else if (c == '\'' || c == '"') {
      std::string text;
      size_t j = i + 1;
      bool closed = false;
      // A string cannot cross a line end, even inside a block: a newline before the closing quote
      // makes it unterminated.
      while (j < n && line[j] != '\n') {
        // Only the opening kind of quote can end the string, and two in a row stand for one:
        // 'it''s' gives it's.
        if (line[j] == c) {
          if (j + 1 < n && line[j + 1] == c) {
            text.push_back(c);
            j += 2;
            continue;
          }
          closed = true;
          break;
        }
        text.push_back(line[j++]);
      }
      if (!closed) {
        *error = "unterminated string";
        return false;
      }
      push(Token::kString, std::move(text));
      i = j + 1;
    } else if (c == '$') {
      size_t j = i + 1;
      while (j < n && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_')) ++j;
      if (j == i + 1) {
        *error = "'$' must be followed by a variable name";
        return false;
      }
      push(Token::kVariable, std::string(line.substr(i + 1, j - i - 1)));
      i = j;
    } else if (std::string_view("=+-*/%&|[],(){}<>!").find(c) != std::string_view::npos) {
      if (c == '{') ++depth;
      // A '}' with no open brace stays a plain token and leaves depth at 0, so line ends and ';'
      // go on ending statements.
      if (c == '}' && depth > 0) --depth;
      push(Token::kPunct, std::string(1, c));
      ++i;
    } else {
      *error = std::string("unexpected character '") + c + "'";
      return false;
    }
  }
  if (depth > 0) {
    // Reached only when the scan got to the end of the text with no other error. The flag is never
    // cleared here, so the caller must start it at false.
    if (open_block) *open_block = true;
    *error = "'{' without its '}'";
    return false;
  }
  finish();
  for (auto& s : found) out->push_back(std::move(s));
  return true;
}

std::vector<Statement> SplitBlock(const std::vector<Token>& tokens, size_t from, size_t to) {
  std::vector<Statement> body;
  Statement cur;
  int depth = 0;
  size_t first = from;
  // The extra step at k == to closes the last statement, and the test below stops there before it
  // reads tokens[to]. The tokens a ; { b ; c } give two statements, since the inner ';' is met at
  // depth 1.
  for (size_t k = from; k <= to; ++k) {
    bool end = k == to || (depth == 0 && tokens[k].IsPunct(';'));
    if (end) {
      if (!cur.tokens.empty()) {
        cur.line = cur.tokens[0].line;
        cur.text = TokensText(tokens, first, k);
        body.push_back(std::move(cur));
      }
      cur = Statement();
      first = k + 1;
      continue;
    }
    if (tokens[k].IsPunct('{')) ++depth;
    if (tokens[k].IsPunct('}') && depth > 0) --depth;
    if (cur.tokens.empty()) first = k;
    cur.tokens.push_back(tokens[k]);
  }
  return body;
}

std::string TokensText(const std::vector<Token>& tokens, size_t from, size_t to) {
  std::string out;
  for (size_t k = from; k < to && k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    if (!out.empty() && !t.IsPunct(',') && !t.IsPunct(']')) out += ' ';
    switch (t.kind) {
      case Token::kString: {
        out += '\'';
        for (char c : t.text) {
          // Doubling the quote lets SplitLine() read the text back: it's is written 'it''s'.
          if (c == '\'') out += '\'';
          out += c;
        }
        out += '\'';
        break;
      }
      case Token::kVariable:
        out += '$' + t.text;
        break;
      default:
        out += t.text;
    }
  }
  return out;
}

}  // namespace memsh
