// The texts the console writes and reads for data in and out: the CSV
// reader's records, JSON strings for any bytes, cell widths in terminal
// columns, shortest reals, and string literals that read back.

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/csv.h"
#include "console/text.h"

namespace {

using memsh::CsvField;
using memsh::CsvReader;

// Records as text: fields joined by '|', a quoted field in <>.
std::string ReadAll(const std::string& input, std::string* error) {
  std::istringstream in(input);
  CsvReader r(in);
  std::vector<CsvField> fields;
  std::string out;
  while (r.Next(&fields, error)) {
    out += std::to_string(r.line()) + ":";
    for (size_t i = 0; i < fields.size(); ++i)
      out += (i ? "|" : "") + (fields[i].quoted ? "<" + fields[i].text + ">" : fields[i].text);
    out += "\n";
  }
  if (!error->empty()) out += "error at " + std::to_string(r.line()) + ": " + *error;
  return out;
}

TEST(CsvReaderTest, RecordsAsRfc4180HasThem) {
  struct Case {
    const char* input;
    const char* records;
  } cases[] = {
      {"a,b\n1,2\n", "1:a|b\n2:1|2\n"},
      {"a,b\r\n1,2\r\n", "1:a|b\n2:1|2\n"},
      {"a,b", "1:a|b\n"},  // no line break at the end
      {"\xef\xbb\xbf"
       "a\n",
       "1:a\n"},
      {"x,\"\",\n", "1:x|<>|\n"},  // "" is an empty value, nothing is NULL
      {"\"a,b\",\"say \"\"hi\"\"\"\n", "1:<a,b>|<say \"hi\">\n"},
      {"\"two\nlines\",x\nnext\n", "1:<two\nlines>|x\n3:next\n"},
      {"\"crlf\r\ninside\"\r\n", "1:<crlf\r\ninside>\n"},
      {"a\n\n\nb\n", "1:a\n4:b\n"},  // empty lines are skipped
      {" a , b \n", "1: a | b \n"},  // blanks belong to the value
      {"a\rb,c\n", "1:a\rb|c\n"},    // a lone CR inside a field stays
      {"1,\"open\n", "error at 1: the quoted field opened on line 1 is not closed"},
      {"ok\nab\"c\n",
       "1:ok\nerror at 2: a quote inside field 1, which does not start with a quote"},
      {"\"ab\"c\n", "error at 1: unexpected text after the closing quote of field 1"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ReadAll(c.input, &error), c.records) << c.input;
  }
}

// True when text is one JSON string literal: valid UTF-8, no raw control
// characters, only JSON's escapes.
bool IsJsonString(const std::string& text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"') return false;
    if (c == '\\') {
      char e = text[++i];
      if (e == 'u') {
        for (int k = 0; k < 4; ++k)
          if (!std::isxdigit(static_cast<unsigned char>(text[++i]))) return false;
      } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
        return false;
      }
      continue;
    }
    if (c >= 0x80) {
      size_t n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
      if (n == 0 || i + n >= text.size() - 1) return false;
      for (size_t k = 1; k <= n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
      i += n;
    }
  }
  return true;
}

TEST(TextTest, JsonStringsAreValidForAnyBytes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(static_cast<size_t>(rng() % 12), '\0');
    for (char& c : bytes) c = static_cast<char>(round < 256 ? round : static_cast<int>(rng()));
    std::string json;
    memsh::AppendJsonString(&json, bytes);
    ASSERT_TRUE(IsJsonString(json)) << json;
  }
  std::string json;
  memsh::AppendJsonString(&json, "\xc3\xa9\xff\"\\\n\x01");
  EXPECT_EQ(json, "\"\xc3\xa9\\u00ff\\\"\\\\\\n\\u0001\"");
  json.clear();
  memsh::AppendJsonString(&json, "\xed\xa0\x80");  // a surrogate is no UTF-8
  EXPECT_EQ(json, "\"\\u00ed\\u00a0\\u0080\"");
}

TEST(TextTest, CellsAreMeasuredInColumns) {
  struct Case {
    const char* text;
    size_t width;
    bool right;
    const char* cell;
  } cases[] = {
      {"\xc3\xa9\xc3\xa9\xc3\xa9", 5, false, "\xc3\xa9\xc3\xa9\xc3\xa9  "},
      {"ab", 4, true, "  ab"},
      {"\xe6\x97\xa5\xe6\x9c\xac", 5, false, "\xe6\x97\xa5\xe6\x9c\xac "},  // two wide ones
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 5, false, "\xe6\x97\xa5\xe6\x9c\xac~"},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 4, false, "\xe6\x97\xa5~ "},
      {"abcdef", 4, false, "abc~"},
      {"e\xcc\x81", 2, false, "e\xcc\x81 "},  // a combining mark takes no column
      {"a\tb\xff", 4, false, "a.b?"},
  };
  for (const Case& c : cases) {
    std::string cell;
    memsh::AppendCell(&cell, c.text, c.width, c.right);
    EXPECT_EQ(cell, c.cell) << c.text;
  }
}

TEST(TextTest, ShortestRealsAndLiteralsReadBack) {
  struct Real {
    double v;
    bool single;
    const char* text;
  } reals[] = {
      {0.1f, true, "0.1"},
      {3.141592653589793, false, "3.141592653589793"},
      {1e300, false, "1e300"},
      {-2.5e-7, false, "-2.5e-07"},
      {static_cast<double>(7.038531e-26f), true, "7.038531e-26"},
      {-0.0, false, "-0"},
  };
  for (const Real& r : reals) {
    std::string t;
    memsh::AppendShortestReal(&t, r.v, r.single);
    EXPECT_EQ(t, r.text);
  }
  EXPECT_EQ(memsh::QuoteLiteral("it's"), "'it''s'");
  EXPECT_EQ(memsh::QuoteLiteral("\xc3\xa9t\xc3\xa9"), "'\xc3\xa9t\xc3\xa9'");
  EXPECT_EQ(memsh::QuoteLiteral("a\nb"), "x'610a62'");
  EXPECT_EQ(memsh::QuoteLiteral("\xff"), "x'ff'");
}

}  // namespace
