/*
 * Turns arbitrary bytes and doubles into text for table cells, JSON, CSV, hex and memsh literals.
 * SequenceLength finds how many bytes make one character, CodePoint decodes them and Columns gives
 * their width; TextWidth and AppendShown walk a text in the same steps, so the width measured is
 * the width written. An invalid byte is consumed alone, which lets a walk go on at the next byte.
 * The functions keep no state between calls.
 */
#include "console/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace memsh {

namespace {

// Length of the valid UTF-8 sequence at p (n bytes available), 0 when the
// bytes there are no valid sequence (overlong forms, surrogates and code
// points above U+10FFFF included).
size_t SequenceLength(const unsigned char* p, size_t n) {
  // Needs n of at least 1, since the lead byte is read unchecked.
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  // The bound is tested before the byte is read, so a sequence cut off by the end of the text
  // gives 0. The second byte's range is narrowed below for the lead bytes that need it.
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < n && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  // E0 9F BF would decode to 0x7FF, which two bytes can hold, so the second byte starts at A0.
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  // ED A0 80 would be U+D800, the first surrogate.
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  // F4 8F BF BF is U+10FFFF, the last code point.
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// The code point of a valid sequence of len bytes.
uint32_t CodePoint(const unsigned char* p, size_t len) {
  // len must be a non-zero result of SequenceLength; nothing is checked again. E2 82 AC gives
  // 0x2000 | 0x80 | 0x2C = 0x20AC.
  switch (len) {
    case 1:
      return p[0];
    case 2:
      return (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    case 3:
      return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    default:
      return (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
  }
}

// Columns a character takes on a terminal: 0 for combining marks, 2 for
// East Asian wide and full-width characters and emoji, else 1.
size_t Columns(uint32_t c) {
  if (c < 0x300) return 1;
  if ((c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
      (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B || c == 0x200C ||
      c == 0x200D)
    return 0;
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD))
    return 2;
  return 1;
}

// Appends the text with control characters as '.' and invalid bytes as
// '?', at most max columns; returns the columns appended.
size_t AppendShown(std::string* out, std::string_view text, size_t max) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0, cols = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      if (cols + 1 > max) break;
      out->push_back(IsControl(c) ? '.' : static_cast<char>(c));
      ++i;
      ++cols;
    } else if (size_t len = SequenceLength(p + i, n - i)) {
      size_t w = Columns(CodePoint(p + i, len));
      // A combining mark has width 0 and passes even when cols equals max, so it stays with the
      // character before it. A wide character with one column left stops the walk, and the result
      // is then max - 1.
      if (cols + w > max) break;
      out->append(text.data() + i, len);
      i += len;
      cols += w;
    } else {
      if (cols + 1 > max) break;
      out->push_back('?');
      ++i;
      ++cols;
    }
  }
  return cols;
}

}  // namespace

size_t TextWidth(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0, cols = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      ++cols;
    } else if (size_t len = SequenceLength(p + i, n - i)) {
      cols += Columns(CodePoint(p + i, len));
      i += len;
    } else {
      ++i;
      ++cols;
    }
  }
  return cols;
}

void AppendCell(std::string* out, std::string_view text, size_t width, bool right) {
  size_t cols = TextWidth(text);
  // With width 4 and three wide characters (6 columns), one fits in 3 columns, shown is 2, then
  // '~' and one blank make 4.
  if (cols > width) {
    // Cut: what fits in width - 1 columns, the mark, and blanks where a wide
    // character did not fit.
    size_t shown = AppendShown(out, text, width > 0 ? width - 1 : 0);
    if (width > 0) out->push_back('~');
    out->append(width > 0 ? width - 1 - shown : 0, ' ');
    return;
  }
  if (right) out->append(width - cols, ' ');
  AppendShown(out, text, cols);
  if (!right) out->append(width - cols, ' ');
}

void AppendPrintable(std::string* out, std::string_view text) {
  // No character takes more columns than it has bytes, so this limit never cuts the text.
  AppendShown(out, text, 2 * text.size());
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
  // Each piece is copied up to and including its quote, then the quote is repeated: a"b becomes
  // "a""b".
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
  // One resize, then direct writes; the pointer is taken after it because the buffer can move.
  // bytes must not view *out for the same reason.
  out->resize(at + 2 * bytes.size());
  char* d = out->data() + at;
  for (unsigned char c : bytes) {
    *d++ = kDigits[c >> 4];
    *d++ = kDigits[c & 15];
  }
}

void AppendShortestReal(std::string* out, double value, bool single) {
  // Handled apart so that every NaN gives the same text, whatever its sign.
  if (std::isnan(value)) {
    out->append("nan");
    return;
  }
  char buf[64];
  // The float overload matters for single: 0.1f widened to double would print as
  // 0.10000000149011612, as a float it is 0.1.
  std::to_chars_result r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value))
                                  : std::to_chars(buf, buf + sizeof buf, value);
  // The exponent without its '+' (1e300): memsh reads a number token up to
  // the first '+', and strtod, JSON and CSV readers take it either way.
  for (char* p = buf; p < r.ptr; ++p) {
    if (*p == '+') {
      out->append(buf, static_cast<size_t>(p - buf));
      out->append(p + 1, static_cast<size_t>(r.ptr - p - 1));
      return;
    }
  }
  out->append(buf, static_cast<size_t>(r.ptr - buf));
}

std::string QuoteLiteral(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    // One control character or invalid byte turns the whole text into hex, newline included; empty
    // bytes give ''.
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
