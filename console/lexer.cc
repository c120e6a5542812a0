#include "console/lexer.h"

#include <cctype>

namespace memsh {

namespace {

bool IsWordStart(char c) {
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
               std::string* error) {
  std::vector<Statement> found;
  Statement cur;
  cur.line = line_number;
  size_t start = 0;  // where the current statement's text begins
  int depth = 0;     // open braces
  size_t i = 0;
  auto finish = [&]() {
    if (!cur.tokens.empty()) {
      std::string_view t = line.substr(start, i - start);
      while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
      while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r'))
        t.remove_suffix(1);
      cur.text = std::string(t);
      found.push_back(std::move(cur));
    }
    cur = Statement();
    cur.line = line_number;
  };
  const size_t n = line.size();
  while (i < n) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == ';' && depth > 0) {
      // Inside braces ';' separates the statements of a block.
      cur.tokens.push_back({Token::kPunct, ";"});
      ++i;
    } else if (c == ';') {
      finish();
      start = ++i;
    } else if ((c == 'x' || c == 'X') && i + 1 < n && line[i + 1] == '\'') {
      // x'hex': bytes given in hex.
      size_t j = i + 2;
      std::string bytes;
      while (j < n && line[j] != '\'') ++j;
      if (j >= n) {
        *error = "unterminated string";
        return false;
      }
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
      cur.tokens.push_back({Token::kString, std::move(bytes)});
      i = j + 1;
    } else if (IsWordStart(c)) {
      size_t j = i;
      while (j < n && IsWordChar(line[j])) ++j;
      cur.tokens.push_back({Token::kWord, std::string(line.substr(i, j - i))});
      i = j;
    } else if (IsDigit(c) || ((c == '-' || c == '.') && i + 1 < n && IsDigit(line[i + 1]))) {
      size_t j = i + 1;
      while (j < n && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '.' ||
                       line[j] == ':' || line[j] == '-'))
        ++j;
      cur.tokens.push_back({Token::kNumber, std::string(line.substr(i, j - i))});
      i = j;
    } else if (c == '\'' || c == '"') {
      std::string text;
      size_t j = i + 1;
      bool closed = false;
      while (j < n) {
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
      cur.tokens.push_back({Token::kString, std::move(text)});
      i = j + 1;
    } else if (c == '$') {
      size_t j = i + 1;
      while (j < n && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_')) ++j;
      if (j == i + 1) {
        *error = "'$' must be followed by a variable name";
        return false;
      }
      cur.tokens.push_back({Token::kVariable, std::string(line.substr(i + 1, j - i - 1))});
      i = j;
    } else if (std::string_view("=+-[],(){}*<>!").find(c) != std::string_view::npos) {
      if (c == '{') ++depth;
      if (c == '}' && depth > 0) --depth;
      cur.tokens.push_back({Token::kPunct, std::string(1, c)});
      ++i;
    } else {
      *error = std::string("unexpected character '") + c + "'";
      return false;
    }
  }
  if (depth > 0) {
    *error = "'{' without its '}' on the line";
    return false;
  }
  finish();
  for (auto& s : found) out->push_back(std::move(s));
  return true;
}

}  // namespace memsh
