// Data out of a session and back in: a table with every field type, NULL
// flags, arrays, groups, memos and BLOBs is exported to CSV and imported
// into a new session, and dumped as a script and run in a new session; the
// new table must list the same rows in row order and in every key order.
// The dump also keeps what listings do not show: the values under NULL
// flags and the record as `show` reads it, and `describe` reads the same.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/session.h"
#include "console/text.h"
#include "console/values.h"
#include "runtime/core/file_access.h"

namespace {

const char kDeclaration[] = R"(file T name 'data_rt' create
  byte B
  short S
  ushort US
  long Id
  ulong UL
  date D
  time Tm
  sreal F
  real R
  bfloat4 H4
  bfloat8 H8
  decimal Dec 9 2
  pdecimal PDec 7 3
  string Name 12
  cstring CS 8
  pstring PS 8
  group G
    string GA 4
    short GB
  end
  string Whole 6 over G
  long Arr dim 2 3
  key ById +Id
  key ByName +Name -Id dup nocase
  index ByF +F dup
  dynamic index Dyn dup
  memo Note 40
  memo Raw 8 binary
  blob Pic
  blob Txt text
end)";

// Runs lines on a session and collects what they print; a failure of any
// statement fails the test.
class Console {
 public:
  Console() : s_(out_, err_) {}

  std::string Run(const std::string& text) {
    out_.str("");
    err_.str("");
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) s_.RunLine(line);
    EXPECT_EQ(err_.str(), "") << "while running:\n" << text;
    // A failure counts when the next statement settles it: the count is
    // checked after one more (neutral) statement.
    std::string out = out_.str();
    s_.RunLine("print");
    EXPECT_EQ(s_.unexpected_failures(), 0) << out << "\nwhile running:\n" << text;
    return out;
  }

 private:
  std::ostringstream out_, err_;
  memsh::Session s_;
};

std::string TempPath(const std::string& name) {
  return testing::TempDir() + "memsh_data_" + std::to_string(getpid()) + "_" + name;
}

// Random rows for the table, as memsh statements. A NULL field holds a
// blank value, as a CSV file gives it (an empty field), unless
// values_under_nulls: a dump keeps those values too.
class Rows {
 public:
  Rows(uint32_t seed, bool values_under_nulls) : rng_(seed), values_(values_under_nulls) {}

  std::string Script(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += Row(i) + "\n";
    // Gaps in the row ids: a dump numbers them again, in the same order.
    for (int i = 3; i < n; i += 7)
      s += "T.Id = " + std::to_string(Id(i)) + "; get T.ById; delete T\n";
    s += "build T.ByF\nbuild T.Dyn '-UL'\n";
    return s;
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }
  static int Id(int i) { return i * 7 - 100; }

  std::string Text() {
    static const char* const kTexts[] = {"",
                                         "a",
                                         "Smith, John",
                                         "say \"hi\"",
                                         " lead",
                                         "trail ",
                                         "\xc3\xa9\xc3\xa9\xc3\xa9",
                                         "\xe6\x97\xa5\xe6\x9c\xac",
                                         "bad\xff",
                                         "a\nb",
                                         "tab\there",
                                         "it's",
                                         "x,y\"z"};
    return kTexts[Pick(sizeof kTexts / sizeof kTexts[0])];
  }
  std::string Bytes(int max) {
    std::string b(static_cast<size_t>(Pick(max + 1)), '\0');
    for (char& c : b) c = static_cast<char>(Pick(256));
    return b;
  }
  static std::string Fit(std::string t, size_t room) {
    if (t.size() > room) t.resize(room);  // a cut character is bytes like any
    return t;
  }
  std::string Real(bool single) {
    // Any finite value, from its bits.
    for (;;) {
      uint64_t bits = (uint64_t{static_cast<uint32_t>(rng_())} << 32) | rng_();
      double v;
      if (single) {
        uint32_t b32 = static_cast<uint32_t>(bits);
        float f;
        std::memcpy(&f, &b32, 4);
        v = f;
      } else {
        std::memcpy(&v, &bits, 8);
      }
      if (!std::isfinite(v)) continue;
      std::string t;
      memsh::AppendShortestReal(&t, v, single);
      return t;
    }
  }

  std::string Row(int i) {
    std::vector<std::string> st = {"clear T", "setnonnull T", "T.Id = " + std::to_string(Id(i))};
    static const char* const kNullable[] = {"B", "D", "F", "Dec", "Name", "CS", "GA", "Arr"};
    std::vector<std::string> nulls;
    for (const char* f : kNullable)
      if (Chance(15)) nulls.push_back(f);
    auto set = [&](const std::string& field, const std::string& value) {
      std::string label = field.substr(0, field.find('['));
      bool null = std::find(nulls.begin(), nulls.end(), label) != nulls.end();
      if (Chance(70) && (values_ || !null)) st.push_back("T." + field + " = " + value);
    };
    set("B", std::to_string(Pick(256)));
    set("S", std::to_string(Pick(65536) - 32768));
    set("US", std::to_string(Pick(65536)));
    set("UL", std::to_string(static_cast<uint32_t>(rng_())));
    set("D", memsh::FormatDate(1 + Pick(2900000)));
    set("Tm", memsh::FormatTime(1 + Pick(8640000)));
    set("F", Real(true));
    set("R", Real(false));
    static const char* const kHost[] = {"0.75", "-123.125", "1e10", "3.5", "-0.5"};
    set("H4", kHost[Pick(5)]);
    set("H8", kHost[Pick(5)]);
    set("Dec", std::to_string(Pick(2000000) - 1000000) + "." + std::to_string(10 + Pick(90)));
    set("PDec", std::to_string(Pick(2000) - 1000) + "." + std::to_string(100 + Pick(900)));
    set("Name", memsh::QuoteLiteral(Fit(Text(), 12)));
    set("CS", memsh::QuoteLiteral(Fit(Text(), 7)));
    set("PS", memsh::QuoteLiteral(Fit(Text(), 7)));
    set("GA", memsh::QuoteLiteral(Fit(Text(), 4)));
    set("GB", std::to_string(Pick(2000) - 1000));
    for (int e = 1; e <= 6; ++e)
      set("Arr[" + std::to_string(e) + "]", std::to_string(static_cast<int32_t>(rng_())));
    set("Note", memsh::QuoteLiteral(Fit(Text() + " " + Text(), 40)));
    std::string raw = Bytes(8);
    if (!raw.empty()) set("Raw", memsh::QuoteLiteral(raw));
    std::string pic = Bytes(300);
    if (!pic.empty()) set("Pic", memsh::QuoteLiteral(pic));
    std::string txt = Text();
    if (!txt.empty()) set("Txt", memsh::QuoteLiteral(txt));
    for (const std::string& f : nulls) st.push_back("setnull T." + f);
    st.push_back("add T");
    std::string line;
    for (const std::string& s : st) line += (line.empty() ? "" : "; ") + s;
    return line;
  }

  std::mt19937 rng_;
  bool values_;
};

// What a table lists: every row in row order and in each key's order.
std::string Listings(Console& c) {
  std::string all;
  for (const char* by : {"", " by ById", " by ByName", " by ByF", " by Dyn"})
    all += c.Run(std::string("list T") + by + " as json");
  return all;
}

// Every record as the buffer holds it after NEXT, with its NULL flags.
std::string Records(Console& c, int rows) {
  std::string script = "set T\n";
  for (int i = 0; i < rows; ++i) script += "next T\nshow T\nnulls T\nshow T.Pic\nshow T.Raw\n";
  return c.Run(script);
}

int RowCount(Console& c) {
  return std::stoi(c.Run("records T"));
}

// The table filled by the rows of a seed, and what it shows.
struct Source {
  std::string listings, records, describe;
  int rows = 0;
};

Source Fill(Console& src, uint32_t seed, bool values_under_nulls) {
  Source s;
  src.Run(kDeclaration);
  src.Run("create T; open T");
  src.Run(Rows(seed, values_under_nulls).Script(60));
  s.rows = RowCount(src);
  EXPECT_GT(s.rows, 40);
  s.listings = Listings(src);
  s.records = Records(src, s.rows);
  s.describe = src.Run("describe T");
  return s;
}

TEST(DataRoundTrip, CsvExportAndImportKeepEveryRowAndKeyOrder) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string csv = TempPath("rows.csv");
    Source src;
    {
      Console c;
      src = Fill(c, seed, false);
      EXPECT_EQ(c.Run("export T to '" + csv + "'"), std::to_string(src.rows) + " rows exported\n");
    }  // the table goes with its session
    Console c;
    c.Run(kDeclaration);
    c.Run("create T; open T");
    EXPECT_EQ(c.Run("import T from '" + csv + "'"), std::to_string(src.rows) + " rows imported\n");
    // A CSV file holds rows, not indexes.
    c.Run("build T.ByF\nbuild T.Dyn '-UL'");
    EXPECT_EQ(Listings(c), src.listings);
    EXPECT_EQ(Records(c, src.rows), src.records);
    EXPECT_EQ(c.Run("describe T"), src.describe);
    std::remove(csv.c_str());
  }
}

TEST(DataRoundTrip, DumpKeepsEveryRowKeyOrderAndTheValuesUnderNulls) {
  for (uint32_t seed : {4u, 5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string dump = TempPath("rows.msh");
    Source src;
    {
      Console c;
      src = Fill(c, seed, true);
      EXPECT_EQ(c.Run("dump T to '" + dump + "'"), std::to_string(src.rows) + " rows dumped\n");
    }
    Console c;
    c.Run("read '" + dump + "'");
    EXPECT_EQ(Listings(c), src.listings);
    EXPECT_EQ(Records(c, src.rows), src.records);
    EXPECT_EQ(c.Run("describe T"), src.describe);
    std::remove(dump.c_str());
  }
}

TEST(DataRoundTrip, DataStatementsTouchNoFileWhenFileAccessIsOff) {
  std::string path = TempPath("off.csv");
  std::ostringstream out, err;
  memsh::Session s(out, err);
  s.RunLine("file T name 'data_off' create; long Id; end; create T; open T");
  orv::AllowFileAccess(false);
  struct Case {
    std::string statement;
    const char* refusal;
  } cases[] = {
      {"import T from '" + path + "'", "import: this session reads no files"},
      {"export T to '" + path + "'", "export: this session writes no files"},
      {"dump T to '" + path + "'", "dump: this session writes no files"},
      {"output '" + path + "'", "output: this session writes no files"},
  };
  for (const Case& c : cases) {
    err.str("");
    s.RunLine(c.statement);
    EXPECT_NE(err.str().find(c.refusal), std::string::npos) << c.statement << ": " << err.str();
  }
  orv::AllowFileAccess(true);
  EXPECT_FALSE(std::ifstream(path).good());
}

}  // namespace
