#include "console/text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace memsh {

namespace {

// Length of the valid UTF-8 sequence at p (n bytes available), 0 when the
// bytes there are no valid sequence (overlong forms, surrogates and code
// points above U+10FFFF included).
size_t SequenceLength(const unsigned char* p, size_t n) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < n && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// Appends the text with control characters as '.' and invalid bytes as
// '?', at most max characters; returns the characters appended.
size_t AppendShown(std::string* out, std::string_view text, size_t max) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0, chars = 0;
  while (i < n && chars < max) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out->push_back(IsControl(c) ? '.' : static_cast<char>(c));
      ++i;
    } else if (size_t len = SequenceLength(p + i, n - i)) {
      out->append(text.data() + i, len);
      i += len;
    } else {
      out->push_back('?');
      ++i;
    }
    ++chars;
  }
  return chars;
}

}  // namespace

size_t CharCount(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0, chars = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
    } else {
      size_t len = SequenceLength(p + i, n - i);
      i += len ? len : 1;
    }
    ++chars;
  }
  return chars;
}

void AppendCell(std::string* out, std::string_view text, size_t width, bool right) {
  size_t chars = CharCount(text);
  if (chars > width) {
    // Cut: width - 1 characters and the mark.
    AppendShown(out, text, width > 0 ? width - 1 : 0);
    if (width > 0) out->push_back('~');
    return;
  }
  if (right) out->append(width - chars, ' ');
  AppendShown(out, text, chars);
  if (!right) out->append(width - chars, ' ');
}

void AppendPrintable(std::string* out, std::string_view text) {
  AppendShown(out, text, text.size());
}

void AppendJsonString(std::string* out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  out->push_back('"');
  while (i < n) {
    // The common run of plain characters in one append.
    size_t run = i;
    while (run < n && p[run] >= 0x20 && p[run] < 0x80 && p[run] != '"' && p[run] != '\\') ++run;
    if (run > i) {
      out->append(text.data() + i, run - i);
      i = run;
      if (i == n) break;
    }
    unsigned char c = p[i];
    if (c >= 0x80) {
      if (size_t len = SequenceLength(p + i, n - i)) {
        out->append(text.data() + i, len);
        i += len;
        continue;
      }
    }
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default: {
        // A control character, or a byte outside valid UTF-8.
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out->append(esc, 6);
      }
    }
    ++i;
  }
  out->push_back('"');
}

void AppendCsvField(std::string* out, std::string_view text, bool quote_empty) {
  bool quote = text.empty() ? quote_empty : (text.front() == ' ' || text.back() == ' ');
  for (size_t i = 0; i < text.size() && !quote; ++i) {
    char c = text[i];
    quote = c == ',' || c == '"' || c == '\n' || c == '\r';
  }
  if (!quote) {
    out->append(text);
    return;
  }
  out->push_back('"');
  size_t from = 0;
  for (size_t q = text.find('"'); q != std::string_view::npos; q = text.find('"', from)) {
    out->append(text.substr(from, q + 1 - from));
    out->push_back('"');
    from = q + 1;
  }
  out->append(text.substr(from));
  out->push_back('"');
}

void AppendHex(std::string* out, std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  size_t at = out->size();
  out->resize(at + 2 * bytes.size());
  char* d = out->data() + at;
  for (unsigned char c : bytes) {
    *d++ = kDigits[c >> 4];
    *d++ = kDigits[c & 15];
  }
}

void AppendShortestReal(std::string* out, double value, bool single) {
  if (std::isnan(value)) {
    out->append("nan");
    return;
  }
  char buf[64];
  std::to_chars_result r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value))
                                  : std::to_chars(buf, buf + sizeof buf, value);
  out->append(buf, static_cast<size_t>(r.ptr - buf));
}

std::string QuoteLiteral(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    size_t len = IsControl(p[i]) ? 0 : SequenceLength(p + i, n - i);
    if (len == 0) {
      std::string hex = "x'";
      AppendHex(&hex, bytes);
      return hex + "'";
    }
    i += len;
  }
  std::string out = "'";
  for (char c : bytes) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  return out + "'";
}

}  // namespace memsh
