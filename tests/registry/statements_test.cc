// Shared contents as a program sees them: the runtime's file statements
// on files declared with the MEMORY driver.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/program/program.h"
#include "tests/support/test_file.h"

namespace {

// Open modes: an access or'd with what the opener denies to others.
using memtest::kReadShared;
using memtest::kReadWriteExclusive;
using memtest::kReadWriteShared;
using orv::kDenyAll;
using orv::kDenyNone;
using orv::kDenyRead;
using orv::kDenyWrite;
using orv::kOpenNoAccess;
using orv::kOpenReadOnly;
using orv::kOpenReadWrite;
using orv::kOpenWriteOnly;

using orv::File;
using orv::FileDecl;
using orv::Result;

// What the tests vary in a file declaration. Declare supplies the rest, so two values with the
// same name and name_size describe the same layout, and a different name_size makes a layout that
// CREATE refuses on an existing content.
struct Decl {
  std::string name;
  uint32_t name_size = 20;
  std::string driver_string;
  bool thread = false;
};

// Builds the declaration alone. The Create() in the chain is an attribute of the declaration, so a
// content comes to exist only when a test calls Create() on the returned file; until then Open
// gives 2.
std::unique_ptr<File> Declare(const Decl& spec) {
  FileDecl d("T");
  d.Name(spec.name).Driver("MEMORY", spec.driver_string).Create();
  if (spec.thread) d.Thread();
  d.Long("Id").String("Name", spec.name_size).Key("KId", {"+Id"});
  return memtest::Declare(d);
}
std::unique_ptr<File> Declare(const std::string& name) {
  Decl spec;
  spec.name = name;
  return Declare(spec);
}

// Hands back the code of the ADD unchecked, so that each caller, including those on other threads,
// asserts it on its own line.
int32_t AddRow(File& f, int id, const char* name) {
  f.SetField("Id", id);
  f.SetField("Name", name);
  return f.Add().code;
}

// A failed count is reported as a test failure but the value is still returned: ASSERT macros
// return without a value and so can't be used in a function that gives a result.
intptr_t Records(File& f) {
  Result r = f.Records();
  EXPECT_TRUE(r.ok()) << r.message;
  return r.value;
}

// A content with rows 1..n, made and closed by a file of its own (which
// stays declared, so the content is not dropped by its final release).
std::unique_ptr<File> MakeTable(const std::string& name, int n) {
  auto maker = Declare(name);
  EXPECT_EQ(maker->Create().code, 0);
  EXPECT_EQ(maker->Open(kReadWriteShared).code, 0);
  // With n of 0 the loop adds nothing and the content exists but is empty, which suits the tests
  // that look only at open modes.
  for (int i = 1; i <= n; ++i) EXPECT_EQ(AddRow(*maker, i, "ROW"), 0);
  EXPECT_EQ(maker->Close().code, 0);
  return maker;
}

TEST(RegistryStatementsTest, OpenCreateCloseAndLetterCase) {
  auto a = Declare("Lifecycle");
  // The declaration alone has made nothing, so the open finds no content and gives 2.
  EXPECT_EQ(a->Open(kReadWriteShared).code, 2);
  ASSERT_EQ(a->Create().code, 0);
  ASSERT_EQ(a->Open(kReadWriteShared).code, 0);
  ASSERT_EQ(AddRow(*a, 1, "ONE"), 0);
  ASSERT_EQ(AddRow(*a, 2, "TWO"), 0);
  // Differs from the first name in letter case only, and must reach the same content: the two rows
  // added through a are counted through b.
  auto b = Declare("LIFECYCLE");
  ASSERT_EQ(b->Open(kReadWriteShared).code, 0);
  EXPECT_EQ(Records(*b), 2);
  EXPECT_EQ(b->Close().code, 0);
  EXPECT_EQ(a->Close().code, 0);
  // CLOSE keeps the rows.
  ASSERT_EQ(b->Open(kReadShared).code, 0);
  EXPECT_EQ(Records(*b), 2);
}

TEST(RegistryStatementsTest, OpenKeepsTheModeAndItsStateBits) {
  auto maker = MakeTable("Modes", 0);
  auto keeper = Declare("Modes");  // keeps the content through the releases
  ASSERT_EQ(keeper->Open(kOpenNoAccess | kDenyNone).code, 0);
  struct Case {
    int32_t mode;
    bool deny, shared;
    uint32_t reported;  // to the host
  } cases[] = {
      {kOpenReadOnly, false, false, kReadShared},
      {kOpenReadWrite | kDenyWrite, true, true, kOpenReadWrite | kDenyWrite},
      {kReadShared, false, false, kReadShared},
      {kReadWriteExclusive, true, true, kReadWriteExclusive},
      {kOpenNoAccess | kDenyNone, false, true, kOpenNoAccess | kDenyNone},
  };
  // The control block must keep the mode just as it was passed, while the host may be told another
  // one: a plain kOpenReadOnly stays so in open_mode but is reported as kReadShared. The state
  // bits are checked apart from both, since kOpenNoAccess with kDenyNone sets STATE_SHARED without
  // STATE_DENY.
  for (const Case& c : cases) {
    auto f = Declare("Modes");
    ASSERT_EQ(f->Open(c.mode).code, 0) << c.mode;
    EXPECT_EQ(f->fcb()->open_mode, static_cast<uint32_t>(c.mode));
    EXPECT_EQ((f->fcb()->state & STATE_DENY) != 0, c.deny) << c.mode;
    EXPECT_EQ((f->fcb()->state & STATE_SHARED) != 0, c.shared) << c.mode;
    EXPECT_EQ(f->object()->host_open_mode, c.reported) << c.mode;
    ASSERT_EQ(f->Close().code, 0);
  }
}

// A file declared without a name reaches no content and makes none; an
// empty new name is refused as well. A second name that the host gives
// stands in for the missing name.
TEST(RegistryStatementsTest, NamelessFilesAndEmptyNewNames) {
  auto maker = MakeTable("Named", 2);
  auto nameless = Declare("");
  // The operations run in this order on one nameless file. The second OPEN comes last to show that
  // none of the statements before it gave the file a content to reach. The lambdas capture
  // nothing, which lets them convert to the plain function pointer.
  const struct {
    const char* what;
    Result (*run)(File&);
  } ops[] = {
      {"CREATE", [](File& f) { return f.Create(); }},
      {"OPEN", [](File& f) { return f.Open(kReadWriteShared); }},
      {"COPY", [](File& f) { return f.Copy("Named2"); }},
      {"RENAME", [](File& f) { return f.Rename("Named2"); }},
      {"REMOVE", [](File& f) { return f.Remove(); }},
      {"OPEN after the others", [](File& f) { return f.Open(kReadWriteShared); }},
  };
  for (const auto& op : ops) EXPECT_EQ(op.run(*nameless).code, 45) << op.what;
  EXPECT_EQ(maker->Copy("").code, 45);
  EXPECT_EQ(maker->Rename("").code, 45);
  ASSERT_EQ(nameless->Release().code, 0);
  // Both COPY and RENAME were asked for this name, so the 2 from the open shows that the refused
  // statements left nothing behind under it.
  auto other = Declare("Named2");
  EXPECT_EQ(other->Open(kReadWriteShared).code, 2);
  ASSERT_EQ(maker->Open(kReadWriteShared).code, 0);
  EXPECT_EQ(Records(*maker), 2);
  ASSERT_EQ(maker->Close().code, 0);

  auto labelled = Declare("");
  ASSERT_TRUE(labelled->Name().ok());  // attaches
  // Upper case on purpose: the second name is matched without regard to case too, so this reaches
  // the two rows of "Named".
  labelled->fcb()->second_name = strdup("NAMED");
  ASSERT_EQ(labelled->Open(kReadWriteShared).code, 0);
  EXPECT_EQ(Records(*labelled), 2);
  ASSERT_EQ(labelled->Close().code, 0);
  // The rename works on the content found through the second name. The file other, which got 2 for
  // "Named2" above, now opens it and finds the two rows.
  ASSERT_EQ(labelled->Rename("Named2").code, 0);
  ASSERT_EQ(other->Open(kReadWriteShared).code, 0);
  EXPECT_EQ(Records(*other), 2);
}

TEST(RegistryStatementsTest, ShareModes) {
  auto maker = MakeTable("Shares", 0);
  // Holds the content throughout (neither reads, writes nor denies), so
  // the final releases of the files below do not drop it.
  auto keeper = Declare("Shares");
  ASSERT_EQ(keeper->Open(kOpenNoAccess | kDenyNone).code, 0);
  // The modes in held are opened first, each by a file of its own; then mode is tried by one more
  // file and must give code, 0 for let in or 5 for refused.
  struct Case {
    std::vector<int32_t> held;
    int32_t mode;
    int32_t code;
  } cases[] = {
      {{kReadWriteShared, kReadWriteShared}, kReadWriteExclusive, 5},
      {{kReadWriteShared}, kReadWriteShared, 0},
      {{kOpenReadOnly | kDenyWrite}, kOpenWriteOnly | kDenyWrite, 5},
      {{kOpenReadOnly | kDenyWrite}, kOpenReadWrite | kDenyWrite, 5},
      {{kOpenReadOnly | kDenyWrite}, kReadShared, 0},
      {{}, kReadWriteExclusive, 0},
      {{kOpenNoAccess | kDenyAll}, kReadShared, 5},
      {{kOpenNoAccess | kDenyAll}, kOpenWriteOnly | kDenyNone, 5},
      {{kOpenNoAccess | kDenyAll}, kOpenNoAccess | kDenyNone, 0},
  };
  // Both directions count. A holder with kOpenReadOnly and kDenyWrite lets kReadShared in, but
  // refuses kOpenWriteOnly with kDenyWrite by 5. A holder that denies all still lets in an opener
  // that asks for no access and denies nothing.
  for (const Case& c : cases) {
    // Declared inside the loop so that holders and opener are released at the end of each round; a
    // mode left over from one case would change the result of the next.
    std::vector<std::unique_ptr<File>> holders;
    for (int32_t m : c.held) {
      holders.push_back(Declare("Shares"));
      ASSERT_EQ(holders.back()->Open(m).code, 0);
    }
    auto opener = Declare("Shares");
    EXPECT_EQ(opener->Open(c.mode).code, c.code) << std::hex << c.mode;
  }
  // All closed again: the exclusive mode opens.
  auto last = Declare("Shares");
  EXPECT_EQ(last->Open(kReadWriteExclusive).code, 0);
}

TEST(RegistryStatementsTest, RefusedSecondOpenThenCloseLeavesTheCountsTrue) {
  auto maker = MakeTable("Again", 1);
  auto a = Declare("Again");
  ASSERT_EQ(a->Open(kReadWriteShared).code, 0);
  // 52 tells that this file is already open, whatever mode is asked for. It is not the 5 of a
  // share conflict, which comes from what other files hold.
  EXPECT_EQ(a->Open(kReadWriteExclusive).code, 52);
  EXPECT_EQ(a->Create().code, 52);
  EXPECT_EQ(Records(*a), 1);  // still open, with its first mode
  EXPECT_EQ(a->Close().code, 0);
  // Nothing stays counted: the matrix starts afresh.
  auto x = Declare("Again");
  auto y = Declare("Again");
  ASSERT_EQ(x->Open(kReadWriteShared).code, 0);
  ASSERT_EQ(y->Open(kReadWriteShared).code, 0);
  // The file is closed now, so the refusal is the share conflict with x and y and no longer 52.
  EXPECT_EQ(a->Open(kReadWriteExclusive).code, 5);
  EXPECT_EQ(a->Close().code, 0);  // a refused open leaves nothing to close
  EXPECT_EQ(x->Close().code, 0);
  EXPECT_EQ(y->Close().code, 0);
  // Passes only if no share mode of x or y is still counted after their closes, and the refused
  // open before added none.
  EXPECT_EQ(a->Open(kReadWriteExclusive).code, 0);
}

TEST(RegistryStatementsTest, CreateRefusedWhileHeldAndForAnotherLayout) {
  auto maker = MakeTable("Created", 3);
  auto holder = Declare("Created");
  auto creator = Declare("Created");
  // Also a holder with access 3, which neither reads, writes nor denies.
  for (int32_t mode : {kReadShared, kOpenNoAccess | kDenyNone}) {
    ASSERT_EQ(holder->Open(mode).code, 0) << std::hex << mode;
    EXPECT_EQ(creator->Create().code, 5) << std::hex << mode;
    // The refused CREATE must not have emptied the content under its holder.
    EXPECT_EQ(Records(*holder), 3) << std::hex << mode;
    ASSERT_EQ(holder->Close().code, 0);
  }

  Decl wide;
  wide.name = "Created";
  // The content was made with a Name of 20, so 30 is another layout: CREATE gives 75 and names the
  // size in file_error instead of replacing the rows.
  wide.name_size = 30;
  auto w = Declare(wide);
  Result r = w->Create();
  EXPECT_EQ(r.code, 75);
  EXPECT_NE(r.file_error.find("SIZE"), std::string::npos) << r.file_error;
  // REMOVE goes through although the layout differs, and it has to come first: only once the old
  // content is gone can CREATE make one with the wider field. The count of 0 below confirms that
  // the three old rows are not carried over.
  EXPECT_EQ(w->Remove().code, 0);
  EXPECT_EQ(w->Create().code, 0);
  ASSERT_EQ(w->Open(kReadWriteShared).code, 0);
  EXPECT_EQ(Records(*w), 0);
}

TEST(RegistryStatementsTest, RenameAndCopy) {
  auto maker = MakeTable("Source", 3);
  EXPECT_EQ(maker->Rename("SOURCE").code, 5);  // its own name in other case
  ASSERT_EQ(maker->Copy("Target").code, 0);
  EXPECT_EQ(maker->Copy("target").code, 5);
  auto t = Declare("Target");
  ASSERT_EQ(t->Open(kReadWriteExclusive).code, 0);  // the copy counts no share modes
  EXPECT_EQ(Records(*t), 3);
  // Adding to the copy separates the two: it has 4 rows while the source stays at 3, so they share
  // no storage for rows.
  ASSERT_EQ(AddRow(*t, 4, "MORE"), 0);
  EXPECT_EQ(Records(*t), 4);
  auto s = Declare("Source");
  ASSERT_EQ(s->Open(kReadShared).code, 0);
  EXPECT_EQ(Records(*s), 3);
  ASSERT_EQ(t->Close().code, 0);
  ASSERT_EQ(t->Rename("Renamed").code, 0);
  // The file is still declared with the old name, which no longer leads anywhere; the four rows
  // are found under the new one.
  EXPECT_EQ(t->Open(kReadShared).code, 2);
  auto r = Declare("Renamed");
  ASSERT_EQ(r->Open(kReadShared).code, 0);
  EXPECT_EQ(Records(*r), 4);
}

TEST(RegistryStatementsTest, FinalReleaseDropsAnUnheldContent) {
  auto maker = MakeTable("Dropped", 2);
  {
    // A second declared file that has the content open is what lets it outlive its maker. After
    // the close the holder's declaration alone is enough, as the reopen with both rows shows.
    auto holder = Declare("Dropped");
    ASSERT_EQ(holder->Open(kReadWriteShared).code, 0);
    maker.reset();  // its final release: the holder keeps the content
    ASSERT_EQ(holder->Close().code, 0);
    ASSERT_EQ(holder->Open(kReadWriteShared).code, 0);
    EXPECT_EQ(Records(*holder), 2);
  }  // the holder's final release drops it
  auto later = Declare("Dropped");
  EXPECT_EQ(later->Open(kReadWriteShared).code, 2);
}

TEST(RegistryStatementsTest, ThreadedContentOnlyForThreadFiles) {
  // A content is separate for each thread only when the driver string has the switch, in any
  // letter case, and the file has the THREAD attribute. The last two cases have one without the
  // other and must share.
  struct Case {
    const char* driver_string;
    bool thread;
    bool separate;
  } cases[] = {
      {"/THREADEDCONTENT", true, true},
      {"/threadedcontent", true, true},
      {"/THREADEDCONTENT", false, false},
      {"", true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new name for each case, from "PerThread0" to "PerThread3", keeps the cases from meeting
    // each other's contents.
    Decl spec{"PerThread" + std::to_string(n++), 20, c.driver_string, c.thread};
    // Stays -1 if the inner thread never gets to its open. A failed ASSERT in a thread leaves only
    // that lambda, so the checks after the joins then fail as well instead of passing on a
    // default.
    int32_t in_b = -1;
    intptr_t rows_b = -1;
    std::thread a([&] {
      auto maker = Declare(spec);
      ASSERT_EQ(maker->Create().code, 0);
      ASSERT_EQ(maker->Open(kReadWriteShared).code, 0);
      ASSERT_EQ(AddRow(*maker, 1, "A"), 0);
      // Runs while maker is still declared and open in the outer thread. A result of 2 therefore
      // means that the content is out of reach from here, not that it was already dropped.
      std::thread b([&] {
        auto reader = Declare(spec);
        in_b = reader->Open(kReadShared).code;
        if (in_b == 0) rows_b = Records(*reader);
      });
      b.join();
    });
    a.join();
    if (c.separate) {
      EXPECT_EQ(in_b, 2) << c.driver_string;
    } else {
      EXPECT_EQ(in_b, 0) << c.driver_string;
      EXPECT_EQ(rows_b, 1);
    }
  }
}

TEST(RegistryStatementsTest, ThreadedContentOnTheLoadingThread) {
  // This thread existed before the driver was loaded: its registry is made
  // on first use.
  Decl spec;
  spec.name = "MainThreadOnly";
  spec.driver_string = "/THREADEDCONTENT";
  spec.thread = true;
  auto maker = Declare(spec);
  ASSERT_EQ(maker->Create().code, 0);
  ASSERT_EQ(maker->Open(kReadWriteShared).code, 0);
  ASSERT_EQ(AddRow(*maker, 1, "A"), 0);
  ASSERT_EQ(maker->Close().code, 0);
  int32_t elsewhere = -1;
  // Joined in the same statement, so elsewhere is written before it is read below.
  std::thread([&] { elsewhere = Declare(spec)->Open(kReadShared).code; }).join();
  EXPECT_EQ(elsewhere, 2);
  // Back on the thread that made the content, the row is found; maker is closed but still
  // declared, which keeps the content alive.
  auto again = Declare(spec);
  ASSERT_EQ(again->Open(kReadShared).code, 0);
  EXPECT_EQ(Records(*again), 1);
  ASSERT_EQ(again->Close().code, 0);
  EXPECT_EQ(again->Remove().code, 0);
}

TEST(RegistryStatementsTest, CopyWhileAnotherThreadWritesTheSource) {
  auto maker = MakeTable("Busy", 0);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    auto w = Declare("Busy");
    ASSERT_EQ(w->Open(kReadWriteShared).code, 0);
    // The upper bound on id ends the loop even if stop is never seen.
    for (int id = 1; !stop.load() && id < 100000; ++id) ASSERT_EQ(AddRow(*w, id, "W"), 0);
  });
  for (int i = 0; i < 10; ++i) {
    std::string name = "BusyCopy" + std::to_string(i);
    ASSERT_EQ(maker->Copy(name).code, 0);
    auto c = Declare(name);
    ASSERT_EQ(c->Open(kReadWriteExclusive).code, 0);
    intptr_t rows = Records(*c);
    // Each row has one entry in KId, so a copy taken halfway through an ADD would show as two
    // different counts.
    Result keys = c->KeyRecords(c->KeyAt("KId"));
    ASSERT_TRUE(keys.ok());
    EXPECT_EQ(keys.value, rows);  // rows and key copied as of one moment
  }
  // Must come before the join, which would otherwise wait until the writer has used up its ids.
  stop = true;
  writer.join();
}

}  // namespace
