// The script language run in-process: expressions, the values a field
// refuses, expectations, snapshot outcomes, blocks over lines, parallel
// threads and the small console statements (exit N, help TOPIC).

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/runner.h"
#include "console/session.h"

namespace {

// A session with captured output. Each test declares its files with a
// name of its own, so contents never meet across tests.
struct Script {
  // The streams are declared before the session because members are built in this order and
  // destroyed in reverse: the session gets streams that already exist, and is gone before they
  // are.
  std::ostringstream out, err;
  memsh::Session s{out, err};

  // The script runs during construction, so a setup that fails leaves its messages for the first
  // Err() or Out() call.
  explicit Script(const std::string& script) { Lines(script); }
  // The shutdown runs in the destructor's body, while the session and both streams are still
  // alive.
  ~Script() { s.Shutdown(); }
  // Feeds the session one line at a time, without the newline. Declarations and blocks over
  // several lines thus arrive in several RunLine calls, and a later Lines call goes on in the same
  // session. The end of the text is not announced: a test that needs that calls EndSource itself.
  void Lines(const std::string& script) {
    std::istringstream in(script);
    std::string line;
    while (std::getline(in, line)) s.RunLine(line);
  }
  std::string Out() {
    // Copies the text and then empties the stream, so each call returns just what was printed
    // since the call before. The case loops depend on this to tell one row's output from the next.
    std::string o = out.str();
    out.str("");
    return o;
  }
  std::string Err() {
    std::string e = err.str();
    err.str("");
    return e;
  }
};

const char kTable[] =
    "file T name 'lang_%s' create\n"
    "  long Id; long N; string Name 8; short Pair dim 2; date D; time At\n"
    "  byte Y; short S; ushort U; ulong UL; sreal F; real R; bfloat4 B4; bfloat8 B8\n"
    "  decimal Dc 5 2\n"
    "  key ById +Id\n"
    "  memo Notes 20\n"
    "end\n"
    "create T; open T\n";

std::string Table(const std::string& tag) {
  std::string s = kTable;
  // Swaps the two characters of the placeholder for the tag, so "expect" gives the name
  // lang_expect, which a row of Expectations.CaseTable reads back. Without a placeholder, find
  // would return npos and replace would throw.
  return s.replace(s.find("%s"), 2, tag);
}

TEST(Expressions, CaseTable) {
  // Each row sets exactly one of value and error; the loop below picks its checks by whether value
  // is null.
  struct Case {
    const char* expression;
    const char* value;  // printed, or nullptr when refused
    const char* error;  // part of the refusal's message
  };
  // Some rows pin less obvious rules. '&' binds looser than '+', so 'a' & 1 + 1 is a2. `days`
  // takes the whole sum after it: with $n = 4, days $n - 3 is days 1. Ticks are hundredths counted
  // from 1, so 100 shows .99, and a day ends at 8640000, which makes 8640001 the first value
  // refused. The product 9000000000000000000 would fit in a signed 64-bit integer, yet it is out
  // of range here, as is 4611686018427387904 + 1.
  const Case kCases[] = {
      {"1 + 2 * 3", "7", nullptr},
      {"(1 + 2) * 3", "9", nullptr},
      {"7 / 2", "3", nullptr},
      {"-7 / 2", "-3", nullptr},
      {"-7 % 3", "-1", nullptr},
      {"7 % -3", "1", nullptr},
      {"- $n", "-4", nullptr},
      {"$n-1", "3", nullptr},
      {"$n - 1", "3", nullptr},
      {"10-3", "7", nullptr},
      {"0x10 + 1", "17", nullptr},
      {"'a' & 1 + 1", "a2", nullptr},
      {"'it''s' & ' ' & $n", "it's 4", nullptr},
      {"12.50", "12.50", nullptr},  // a value alone keeps its text
      {"2024-01-05", "2024-01-05", nullptr},
      {"1e-5", "1e-5", nullptr},
      {"T.Id + 1", "42", nullptr},
      {"T.Name & '!'", "Bob!", nullptr},
      {"T.Pair[2] * 10", "70", nullptr},
      {"T.Pair", "0,7", nullptr},
      {"T.Notes", "memo", nullptr},
      {"T.D", "2024-02-29", nullptr},
      {"days 1", "1800-12-29", nullptr},
      {"days $n - 3", "1800-12-29", nullptr},
      {"ticks 100", "00:00:00.99", nullptr},
      {"12.5 + 1", nullptr, "'12.5' is not a whole number"},
      {"'x' * 2", nullptr, "'x' is not a whole number"},
      {"1 / 0", nullptr, "division by zero"},
      {"5 % 0", nullptr, "remainder by zero"},
      {"4611686018427387904 + 1", nullptr, "out of range"},
      {"3000000000 * 3000000000", nullptr, "out of range"},
      {"(1 + 2", nullptr, "expected ')'"},
      {"1 +", nullptr, "at the end of the statement"},
      {"days -1", nullptr, "days takes a day number"},
      {"ticks 8640001", nullptr, "ticks takes a time value"},
      {"T.Nope", nullptr, "has no field, memo or key Nope"},
      {"Nope.Id", nullptr, "no file Nope"},
      {"T.ById", nullptr, "is a key"},
      {"$unset", nullptr, "$unset is not set"},
  };
  // The rows read these values: Id 41 gives 42 for T.Id + 1, and Pair prints as 0,7 because only
  // its second element is set. The rows just print, so one session serves them all.
  Script r(Table("expr") +
           "T.Id = 41; T.Name = 'Bob'; T.Pair[2] = 7; T.Notes = 'memo'; T.D = 2024-02-29\n"
           "$n = 4\n");
  // Stops here if the setup failed, since the rows would then fail for a reason that is not
  // theirs.
  ASSERT_EQ(r.Err(), "");
  r.Out();
  for (const Case& c : kCases) {
    r.Lines(std::string("print ") + c.expression);
    std::string out = r.Out(), err = r.Err();
    // A value must match the whole output and leave no message; a refusal must print nothing and
    // is matched by part of its text.
    if (c.value) {
      EXPECT_EQ(out, std::string(c.value) + "\n") << c.expression;
      EXPECT_EQ(err, "") << c.expression;
    } else {
      EXPECT_EQ(out, "") << c.expression;
      EXPECT_NE(err.find(c.error), std::string::npos) << c.expression << ": " << err;
    }
  }
}

// A field is a value wherever a value goes: assignments, variables,
// expectations, statement arguments.
TEST(Expressions, FieldsAsValues) {
  // Id 5 makes $x 10 and Name 'x10'. T.N - 4 is 1, so the GET reads the one record added so far.
  // The repeat then adds Ids 10, 20 and 30, which makes four records. At the end Pair is 3,4,
  // equal to its first element joined with ',4'.
  Script r(Table("fields") +
           "T.Id = 5; T.Name = 'x'\n"
           "T.N = T.Id\n"
           "$x = T.Id * 2\n"
           "T.Name = T.Name & $x\n"
           "expect T.N = 5\n"
           "expect T.Name = 'x10'\n"
           "expect T.N = T.Id\n"
           "add T\n"
           "get T T.N - 4\n"
           "expect ok\n"
           "repeat 3 { T.Id = $i * 10; add T }\n"
           "records T\n"
           "expect value 4\n"
           // An index on one side names that side's element only.
           "T.Pair[1] = 3; T.Pair[2] = T.Pair[1] + 1\n"
           "expect T.Pair = T.Pair[1] & ',4'\n"
           "expect T.Pair[2] = 4\n");
  EXPECT_EQ(r.Err(), "");
  // Counts the `expect` statements that ran, so a script that broke off early cannot pass.
  EXPECT_EQ(r.s.expectations(), 7);
  EXPECT_EQ(r.s.ExitStatus(), 0) << r.Out();
}

TEST(Values, RefusedOrStored) {
  struct Case {
    const char* field;
    const char* value;
    const char* shown;  // what the field shows afterwards, or nullptr: refused
    const char* error;  // part of the refusal
  };
  // Fractions round for whole number fields (7.6 is stored as 8) and a value too small for SREAL
  // becomes 0. BFLOAT8 has about the same limit as BFLOAT4, so 1e300 is refused there although
  // REAL takes 1e308. Plain numbers are refused for dates and times, which want `days` or `ticks`.
  const Case kCases[] = {
      {"Y", "255", "255", nullptr},
      {"Y", "7.6", "8", nullptr},
      {"Y", "256", nullptr, "(BYTE, 0 to 255)"},
      {"Y", "-1", nullptr, "(BYTE, 0 to 255)"},
      {"S", "-32769", nullptr, "(SHORT, -32768 to 32767)"},
      {"U", "65536", nullptr, "(USHORT, 0 to 65535)"},
      {"N", "2147483648", nullptr, "(LONG, -2147483648 to 2147483647)"},
      {"N", "'one'", nullptr, "(LONG, -2147483648 to 2147483647)"},
      {"UL", "4294967295", "4294967295", nullptr},
      {"UL", "-1", nullptr, "(ULONG, 0 to 4294967295)"},
      {"F", "3.4e38", nullptr, nullptr},
      {"F", "0.5", "0.5", nullptr},
      {"F", "1e300", nullptr, "(SREAL, -3.4028235e+38 to 3.4028235e+38)"},
      {"F", "'nan'", nullptr, "SREAL"},
      {"F", "'-inf'", nullptr, "SREAL"},
      {"F", "1e-50", "0", nullptr},
      {"R", "1e308", "1e308", nullptr},
      {"R", "'nan'", nullptr, "(REAL, finite numbers)"},
      {"R", "'inf'", nullptr, "(REAL, finite numbers)"},
      {"R", "1e999", nullptr, "(REAL, finite numbers)"},
      {"B4", "1.7e38", nullptr, nullptr},
      {"B4", "1.8e38", nullptr, "(BFLOAT4, -1.7014117e+38 to 1.7014117e+38)"},
      {"B8", "1e300", nullptr, "(BFLOAT8, -1.7014118e+38 to 1.7014118e+38)"},
      {"B8", "'nan'", nullptr, "BFLOAT8"},
      {"Dc", "999.99", "999.99", nullptr},
      {"Dc", "1000", nullptr, "(DECIMAL(5,2), -999.99 to 999.99)"},
      {"Dc", "'nan'", nullptr, "(DECIMAL(5,2), -999.99 to 999.99)"},
      {"D", "2024-01-05", "2024-01-05", nullptr},
      {"D", "20240105", nullptr, "a day number as days 20240105"},
      {"D", "2023-02-30", nullptr, "not a valid date yyyy-mm-dd"},
      {"D", "days 57216", "1957-08-23", nullptr},
      {"D", "''", "", nullptr},
      {"At", "12:30", "12:30:00", nullptr},
      {"At", "100", nullptr, "a time value as ticks 100"},
      {"At", "24:00", nullptr, "not a valid time"},
      {"At", "ticks 100", "00:00:00.99", nullptr},
  };
  Script r(Table("values"));
  ASSERT_EQ(r.Err(), "");
  for (const Case& c : kCases) {
    std::string field = std::string("T.") + c.field;
    r.Lines("show " + field);
    // The rows share one record, so a field still holds what the last accepted row stored: Y shows
    // 8 when 256 is tried, and must still show 8 afterwards.
    std::string before = r.Out();
    r.Lines(field + " = " + c.value);
    std::string err = r.Err();
    r.Lines("show " + field);
    std::string after = r.Out();
    // The error member decides whether a refusal is expected. A row with neither error nor shown
    // text, such as 3.4e38 for F, must be accepted, but its printed form is not compared.
    if (c.error) {
      EXPECT_NE(err.find(field), std::string::npos) << field << " = " << c.value << ": " << err;
      EXPECT_NE(err.find(c.error), std::string::npos) << field << " = " << c.value << ": " << err;
      EXPECT_EQ(after, before) << field << " = " << c.value << ": the field keeps its value";
    } else {
      EXPECT_EQ(err, "") << field << " = " << c.value;
      if (c.shown) {
        EXPECT_EQ(after, std::string(c.shown) + "\n") << field << " = " << c.value;
      }
    }
  }
}

TEST(Expectations, CaseTable) {
  // The third count is for failed statements that no outcome expectation took up. An expectation
  // that fails can still take one up: `expect not error 40` after the duplicate gives 0, 1, 0.
  struct Case {
    const char* statements;
    int passed, failed, unexpected;
  };
  // The file holds row 1 and the buffer has Id 1: `add T` fails with 40.
  const Case kCases[] = {
      {"add T; expect error 40 like '%ById%'", 1, 0, 0},
      {"add T; expect error like '%BYID%'", 1, 0, 0},
      {"add T; expect error like '%duplicate_key%'", 1, 0, 0},
      {"add T; expect error 40 like 'ById'", 0, 1, 0},
      {"add T; expect error 5|40", 1, 0, 0},
      {"add T; expect error 5|52", 0, 1, 0},
      {"add T; expect not ok", 1, 0, 0},
      {"add T; expect not error 40", 0, 1, 0},
      {"add T; expect not error 5|52", 1, 0, 0},
      {"records T; expect not value 2", 1, 0, 0},
      // A failed statement's value and string: compared, but the failure
      // stays unexpected unless an outcome expectation takes it up.
      {"close T; records T; expect value 0", 1, 0, 1},
      {"close T; records T; expect value 0; expect error 7", 2, 0, 0},
      {"name T; expect string 'lang_expect'", 1, 0, 0},
      {"name T; expect not string 'x'", 1, 0, 0},
      {"get T 9; expect string ''", 0, 1, 1},
      {"add T", 0, 0, 1},
  };
  for (const Case& c : kCases) {
    // A fresh session for each row, because the counts add up over a session and some rows close
    // the file.
    Script r(Table("expect") + "T.Id = 1; add T\n");
    ASSERT_EQ(r.Err(), "");
    r.Lines(c.statements);
    // Ends the input before the counts are read: the last row is a failing `add T` with no
    // expectation after it.
    r.s.EndSource();
    EXPECT_EQ(r.s.expectations(), c.passed + c.failed) << c.statements;
    std::string summary =
        std::to_string(c.passed) + " passed, " + std::to_string(c.failed) + " failed";
    // The summary names unexpected failures only when there are some, with a singular for one: the
    // last row gives "0 passed, 0 failed; 1 statement failed unexpectedly".
    if (c.unexpected)
      summary += "; " + std::to_string(c.unexpected) + " statement" +
                 (c.unexpected == 1 ? "" : "s") + " failed unexpectedly";
    EXPECT_EQ(r.s.Summary(), summary) << c.statements << "\n" << r.Err();
  }
}

TEST(Expectations, Like) {
  EXPECT_TRUE(memsh::Like("The record (key ById)", "%ById%"));
  EXPECT_TRUE(memsh::Like("abc", "a_c"));
  EXPECT_TRUE(memsh::Like("aéc", "a_c"));  // '_' is one character
  EXPECT_TRUE(memsh::Like("ABC", "abc"));
  EXPECT_TRUE(memsh::Like("", "%"));
  EXPECT_TRUE(memsh::Like("a%b", "a%b"));
  // The pattern has to cover the whole text, not just its beginning.
  EXPECT_FALSE(memsh::Like("abc", "ab"));
  EXPECT_FALSE(memsh::Like("abc", "%d%"));
  EXPECT_FALSE(memsh::Like("ab", "a_c"));
}

// The snapshot statements keep the error state; each is judged by its own
// outcome, not by the error of the statement before it.
TEST(Snapshots, OwnOutcome) {
  // The `expect ok` after the save passes only if the save is judged by itself, as the GET before
  // it ended with error 35. Restoring snapshot 0 is the one snapshot statement here that must
  // fail.
  Script r(Table("snap") +
           "T.Id = 1; add T\n"
           "get T 999\n"
           "expect error 35\n"
           "$s = snapshot save T\n"
           "expect ok\n"
           "T.Id = 2; add T\n"
           "snapshot restore T $s\n"
           "expect ok\n"
           "snapshot free T $s\n"
           "expect ok\n"
           "snapshot restore T 0\n"
           "expect error 78\n");
  // Failures that an expectation takes up are reported on the output stream, so the error stream
  // stays empty although two statements fail.
  EXPECT_EQ(r.Err(), "");
  std::string out = r.Out();
  EXPECT_EQ(out.find("error 35"), out.rfind("error 35")) << out;  // the GET's own only
  EXPECT_EQ(r.s.Summary(), "5 passed, 0 failed");
}

// The reason a driver cannot be loaded comes with error 46.
TEST(Failures, DriverDetail) {
  Script r(
      "file X name 'lang_nope' driver 'NOPE' create\n"
      "  long Id\n"
      "end\n"
      "create X\n"
      "expect error 46 like '%NOPE%'\n");
  std::string out = r.Out();
  EXPECT_NE(out.find("line 4: error 46: "), std::string::npos) << out;
  // The match stops at the opening parenthesis, leaving the text of the reason itself unchecked.
  EXPECT_NE(out.find("[driver \"NOPE\" not found ("), std::string::npos) << out;
  EXPECT_EQ(r.s.Summary(), "1 passed, 0 failed");
}

TEST(Blocks, SpanLines) {
  Script r(Table("blocks") +
           "repeat 3 {\n"
           "  T.Id = $i + 10   # comments end at their line\n"
           "\n"
           "  add T\n"
           "}\n"
           "records T\n"
           "expect value 3\n"
           "repeat 2 {\n"
           "  add T\n"
           "}\n");
  r.s.EndSource();
  std::string out = r.Out();
  EXPECT_NE(out.find("line 17: error 40"), std::string::npos) << out;  // its own line
  EXPECT_EQ(r.s.Summary(), "1 passed, 0 failed; 1 statement failed unexpectedly") << r.Err();
  Script open(Table("open") + "repeat 2 {\n  add T\n");
  EXPECT_TRUE(open.s.continuing());
  open.s.EndSource();
  EXPECT_NE(open.Err().find("line 9: '{' is not closed by '}'"), std::string::npos);
}

// Two threads add to one shared content at the same time, each through its
// own instance of a THREAD file: every row arrives.
TEST(Parallel, ThreadsAddAtOnce) {
  // Thread A adds Ids 1 to 500 and B 1001 to 1500, so no keys collide. Both reach `sync` before A
  // counts, which is why it must see all 1000 records. The second block uses P without opening it
  // again, so each thread's instance has to outlast the first block.
  Script r(
      "file P thread name 'lang_parallel' create\n"
      "  long Id\n"
      "  key ById +Id\n"
      "end\n"
      "create P\n"
      "parallel {\n"
      "  on A { open P read write deny none; repeat 500 { P.Id = $i; add P }; sync; records P }\n"
      "  on B { open P read write deny none; repeat 500 { P.Id = 1000 + $i; add P }; sync }\n"
      "}\n"
      "parallel { on A { records P; expect value 1000 }; on B { P.Id = 1; add P; expect error 40 } "
      "}\n");
  EXPECT_EQ(r.Err(), "");
  // Output comes grouped by thread with its label, A before B, so it can be compared as one fixed
  // text although the threads run at once.
  EXPECT_EQ(r.Out(),
            "[A] 1000\n[A] 1000\n"
            "[B] line 10: error 40: The record would create a duplicate key (key ById)\n");
  EXPECT_EQ(r.s.Summary(), "2 passed, 0 failed");
}

TEST(Parallel, Refusals) {
  struct Case {
    const char* block;
    const char* error;
  };
  const Case kCases[] = {
      {"parallel { open P }", "each statement of a parallel block is 'on THREAD"},
      {"parallel { on A read 'x.msh' }", "'read' cannot run in a parallel block"},
      {"parallel { on A on B add P }", "'on' cannot run in a parallel block"},
      {"parallel { }", "needs at least one"},
      {"sync", "sync belongs in the threads of a parallel block"},
      {"repeat 2 sync", "sync belongs in the threads of a parallel block"},
  };
  // P is never declared in these scripts, so the refusal must be about the form of the block and
  // not about a missing file.
  for (const Case& c : kCases) {
    Script r(c.block);
    EXPECT_NE(r.Err().find(c.error), std::string::npos) << c.block << ": " << r.Err();
  }
}

TEST(Console, ExitAndHelp) {
  // The constructor still feeds the line after `exit 3`; the session has to ignore it.
  Script r("help list\nhelp nothing\nexit 3\nprint 'not run'\n");
  std::string out = r.Out();
  // rfind with position 0 tests whether the output starts with this text.
  EXPECT_EQ(out.rfind("list F [by KEY", 0), 0u) << out;
  EXPECT_EQ(out.find("not run"), std::string::npos);
  EXPECT_NE(r.Err().find("no help on 'nothing'; topics: file, create"), std::string::npos);
  EXPECT_TRUE(r.s.stopped());
  EXPECT_EQ(r.s.ExitStatus(), 3);
  // A refused exit status leaves the session running.
  Script bad("exit 256\n");
  EXPECT_NE(bad.Err().find("the exit status is from 0 to 255"), std::string::npos);
  EXPECT_FALSE(bad.s.stopped());
}

}  // namespace
