// A listing is invisible: memsh's `list` changes nothing that the next
// statement sees.
//
// Two files with the same declaration and different names get the same
// random statement sequence; at random points a `list T1` (random mode,
// key, sometimes a limit) runs on T1 only. After every statement what T1's
// and T2's statements printed (outcome, values, positions, error texts) and
// their record buffers with the memo (`show`) must be the same, and both
// tables must verify (table, keys, share counts). A difference is shrunk
// to a short sequence and printed as a memsh script.
//
// Environment: MEM_MODEL_ITERATIONS the number of sequences (default: as
// many as two seconds take, at least 20), MEM_MODEL_SEED the first seed
// (default 1), MEM_MODEL_STEPS the statements of a sequence (default 200).

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/session.h"
#include "tests/support/content_check.h"
#include "tests/support/linked_driver.h"

namespace {

// A statement for both files: '%' stands for the file label (T1 or T2), so
// "$p% = position %.ById" keeps one variable per file.
struct Step {
  std::string statement;
  std::string listing;  // run on T1 just before the statement; "" for none
};

const char* const kDeclaration[] = {
    "file % name 'model_%' create",
    "  long Id",
    "  string Name 8",
    "  string Tag 4",
    "  key ById +Id",
    "  key ByName -Name dup nocase",
    "  key ByTag +Tag opt",
    "  memo Note 6",
    "end",
};

const char* const kStart[] = {
    "create %; open %",
    "$p% = ''; $k% = ''",
};

std::string For(const std::string& statement, const std::string& label) {
  std::string out;
  for (char c : statement) {
    if (c == '%')
      out += label;
    else
      out += c;
  }
  return out;
}

// What a statement printed, with what names its file taken out: the file's
// label and name, and the script line of a message.
std::string Normalized(std::string text, const std::string& label) {
  static const std::regex kLine("line [0-9]+: ");
  text = std::regex_replace(text, kLine, "");
  std::string name = "model_" + label;
  for (const std::string& word : {name, label}) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at))
      text.replace(at, word.size(), "%");
  }
  return text;
}

struct Divergence {
  bool found = false;
  size_t step = 0;  // the statement after which the files differ
  std::string what, t1, t2;
};

// "" when the table behind the file verifies, else what does not.
std::string Unsound(memsh::Session& s, const char* label) {
  orv::File* f = s.FileOf(label);
  return f != nullptr ? memtest::ContentProblems(*f) : std::string("no file ") + label;
}

// Runs the steps on a fresh session and reports the first difference.
Divergence Play(const std::vector<Step>& steps) {
  std::ostringstream out, err;
  memsh::Session s(out, err);
  auto run = [&](const std::string& line) {
    out.str("");
    err.str("");
    s.RunLine(line);
    return out.str() + err.str();
  };
  Divergence d;
  std::string setup;
  for (const char* label : {"T1", "T2"}) {
    for (const char* line : kDeclaration) setup += run(For(line, label));
    for (const char* line : kStart) setup += run(For(line, label));
  }
  if (!setup.empty()) {
    d.found = true;
    d.what = "the files could not be made";
    d.t1 = setup;
    return d;
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& st = steps[i];
    if (!st.listing.empty()) run(For(st.listing, "T1"));
    std::string a = Normalized(run(For(st.statement, "T1")), "T1");
    std::string b = Normalized(run(For(st.statement, "T2")), "T2");
    if (a != b) {
      d = {true, i, "the statement answered differently", a, b};
      return d;
    }
    a = run("show T1");
    b = run("show T2");
    if (a != b) {
      d = {true, i, "the record buffers differ", a, b};
      return d;
    }
    a = Unsound(s, "T1");
    b = Unsound(s, "T2");
    if (!a.empty() || !b.empty()) {
      d = {true, i, "a table does not verify", a, b};
      return d;
    }
  }
  return d;
}

// ---- Random sequences ----

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::vector<Step> Sequence(size_t n) {
    std::vector<Step> steps;
    for (size_t i = 0; i < n; ++i) {
      Step st;
      if (Chance(15)) st.listing = Listing();
      st.statement = Statement();
      steps.push_back(st);
    }
    return steps;
  }

 private:
  bool Chance(int percent) { return Pick(100) < percent; }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  template <typename T, size_t N>
  const T& One(const T (&items)[N]) {
    return items[Pick(static_cast<int>(N))];
  }

  std::string Key() {
    static const char* const kKeys[] = {"%.ById", "%.ByName", "%.ByTag"};
    return One(kKeys);
  }
  std::string Number() {
    static const char* const kEdges[] = {"0", "-1", "2147483647", "-2147483648", "100"};
    if (Chance(20)) return One(kEdges);
    return std::to_string(1 + Pick(12));
  }
  std::string Count() {
    static const char* const kEdges[] = {"0", "100", "-100", "2147483647", "-2147483648"};
    if (Chance(10)) return One(kEdges);
    return std::to_string(Pick(7) - 3);
  }

  std::string Listing() {
    static const char* const kModes[] = {"", " as box", " as csv", " as json", " as line"};
    static const char* const kKeys[] = {"", " by ById", " by T1.ByName", " by ByTag"};
    std::string l = "list T1";
    l += One(kKeys);
    if (Chance(15)) l += " limit " + std::to_string(Pick(3));
    return l + One(kModes);
  }

  std::string Assignment() {
    static const char* const kNames[] = {
        "''",   "'a'",    "'A'",        "'ab'",       "'AB'",       "'aB'",
        "'a '", "'a   '", "' a'",       "'b'",        "'B'",        "'zz'",
        "'ZZ'", "' '",    "'abcdefgh'", "'ABCDEFGH'", "'abcdefg '", "'abcdefgH'"};
    static const char* const kTags[] = {"''", "''", "' '", "'x'", "'X'", "'y'", "'x '", "'  y'"};
    static const char* const kNotes[] = {"''", "'n'", "'N'", "'note  '", "'abcdef'"};
    switch (Pick(4)) {
      case 3:
        return "%.Note = " + std::string(One(kNotes));
      case 0:
        return "%.Id = " + Number();
      case 1:
        return "%.Name = " + std::string(One(kNames));
      default:
        return "%.Tag = " + std::string(One(kTags));
    }
  }

  std::string Statement() {
    // A closed file refuses nearly everything: it opens again soon.
    if (closed_ && Chance(25)) {
      closed_ = false;
      return "open %";
    }
    int w = Pick(100);
    if (w < 22) return Assignment();
    if (w < 30) return "add %";
    if (w < 33) return "append %";
    if (w < 37) return "put %";
    if (w < 41) return "delete %";
    if (w < 42) {
      if (Chance(50)) return "empty %";
      closed_ = true;
      return "close %";
    }
    if (w < 54) {
      switch (Pick(7)) {
        case 0:
          return "set %";
        case 1:
          return "set % by " + Key();
        case 2:
          return "set % at " + Number();
        case 3:
          return "set " + Key();
        case 4:
          return "set " + Key() + " by value";
        case 5:
          return "set " + Key() + " at " + Number();
        default:
          return "set " + Key() + " by value at " + Number();
      }
    }
    if (w < 57) return Chance(50) ? "reset % $p%" : "reset " + Key() + " $k%";
    if (w < 70) return "next %";
    if (w < 77) return "previous %";
    if (w < 81) return "skip % " + Count();
    if (w < 86) {
      switch (Pick(5)) {
        case 0:
          return "get % " + Number();
        case 1:
          return "get " + Key();
        case 2:
          return "get " + Key() + " entry " + Number();
        case 3:
          return "get % position $p%";
        default:
          return "get " + Key() + " position $k%";
      }
    }
    if (w < 89) return Chance(50) ? "$p% = position %" : "$k% = position " + Key();
    if (w < 91) return Chance(50) ? "position %" : "position " + Key();
    if (w < 94) return Chance(50) ? "pointer %" : "pointer " + Key();
    if (w < 96) return "keynumber %";
    if (w < 97) return "omit memos %";
    return Chance(50) ? "records %" : "records " + Key();
  }

  std::mt19937 rng_;
  bool closed_ = false;
};

// ---- Shrinking ----

// Greedy: drop chunks of steps, then single listings, while a difference
// remains; the steps after the difference go at once.
std::vector<Step> Shrink(std::vector<Step> steps, Divergence* d) {
  auto keep_if_fails = [&](std::vector<Step> c) {
    Divergence e = Play(c);
    if (!e.found) return false;
    c.resize(e.step + 1);
    steps = std::move(c);
    *d = e;
    return true;
  };
  steps.resize(d->step + 1);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t chunk = std::max<size_t>(steps.size() / 2, 1);; chunk /= 2) {
      for (size_t i = 0; i < steps.size();) {
        std::vector<Step> c(steps.begin(), steps.begin() + i);
        c.insert(c.end(), steps.begin() + std::min(i + chunk, steps.size()), steps.end());
        if (keep_if_fails(std::move(c)))
          changed = true;
        else
          i += chunk;
      }
      if (chunk == 1) break;
    }
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].listing.empty()) continue;
      std::vector<Step> c = steps;
      c[i].listing.clear();
      if (keep_if_fails(std::move(c))) changed = true;
    }
  }
  return steps;
}

std::string Commented(const std::string& label, const std::string& text) {
  std::string out;
  std::istringstream in(text.empty() ? std::string("(nothing)") : text);
  for (std::string line; std::getline(in, line);) out += "# " + label + line + "\n";
  return out;
}

// The steps as the memsh script that the session ran.
std::string Script(std::vector<Step> steps, const Divergence& d) {
  steps.resize(std::min(steps.size(), d.step + 1));
  std::string s;
  for (const char* label : {"T1", "T2"})
    for (const char* line : kDeclaration) s += For(line, label) + "\n";
  for (const char* line : kStart) s += For(line, "T1") + "; " + For(line, "T2") + "\n";
  for (const Step& st : steps) {
    if (!st.listing.empty()) s += st.listing + "\n";
    s += For(st.statement, "T1") + "\n" + For(st.statement, "T2") + "\n";
  }
  s += "# " + d.what + " after the last statement:\n";
  s += Commented("T1: ", d.t1) + Commented("T2: ", d.t2);
  return s;
}

uint64_t Setting(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 0) : fallback;
}

TEST(ListingModel, AListingAtRandomPointsChangesNothingTheNextStatementSees) {
  // The tables are checked through the driver's own classes.
  ASSERT_NE(memtest::UseLinkedDriver(), 0);
  // Without a count the run takes about two seconds, whatever the build.
  const uint64_t iterations = Setting("MEM_MODEL_ITERATIONS", 0);
  const uint64_t first = Setting("MEM_MODEL_SEED", 1);
  const size_t length = Setting("MEM_MODEL_STEPS", 200);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  uint64_t seed = first;
  for (; iterations > 0 ? seed < first + iterations
                        : seed < first + 20 || std::chrono::steady_clock::now() < deadline;
       ++seed) {
    std::vector<Step> steps = Generator(static_cast<uint32_t>(seed)).Sequence(length);
    Divergence d = Play(steps);
    if (!d.found) continue;
    std::vector<Step> small = Shrink(steps, &d);
    // Without its listings the sequence must run alike on both files, or
    // the difference is none of the listings' doing.
    std::vector<Step> bare = small;
    for (Step& st : bare) st.listing.clear();
    bool listings = !Play(bare).found;
    ADD_FAILURE() << "MEM_MODEL_SEED=" << seed << ": " << d.what << " after " << small.size()
                  << " statements"
                  << (listings ? "" : " (the files differ without the listings too)")
                  << "; reproducer:\n"
                  << Script(small, d);
    return;
  }
  std::cout << "seeds " << first << " to " << seed - 1 << ", " << length
            << " statements each: no listing showed\n";
}

// The cases the console's own part of a listing has to keep: the listing
// after a failed statement (its save answers that statement's code), a
// pending SKIP, a NEXT past the end, and a listing by another key.
TEST(ListingModel, ListingKeepsTheSequenceAfterAFailedStatementAndAPendingSkip) {
  ASSERT_NE(memtest::UseLinkedDriver(), 0);
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  auto fill = [](std::vector<Step> tail) {
    std::vector<Step> s;
    for (int id = 1; id <= 4; ++id) {
      s.push_back({"%.Id = " + std::to_string(id), ""});
      s.push_back({"%.Name = '" + std::string(1, static_cast<char>('a' + id)) + "'", ""});
      s.push_back({"add %", ""});
    }
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
  };
  const Case cases[] = {
      {"after a failed GET", fill({{"set %.ById", ""},
                                   {"next %", ""},
                                   {"get % 99", ""},
                                   {"next %", "list T1"},
                                   {"keynumber %", ""}})},
      {"after NEXT past the end", fill({{"set %.ById", ""},
                                        {"skip % 4", ""},
                                        {"next %", ""},
                                        {"next %", "list T1"},
                                        {"previous %", ""}})},
      {"pending SKIP", fill({{"set %.ByName", ""},
                             {"skip % 2", ""},
                             {"next %", "list T1 by ById as json"},
                             {"next %", ""}})},
      {"listing by another key", fill({{"set %.ById", ""},
                                       {"next %", ""},
                                       {"keynumber %", "list T1 by ByName"},
                                       {"pointer %.ByName", ""},
                                       {"next %", ""}})},
  };
  for (const Case& c : cases) {
    Divergence d = Play(c.steps);
    EXPECT_FALSE(d.found) << c.name << ": " << d.what << "\n" << Script(c.steps, d);
  }
}

}  // namespace
