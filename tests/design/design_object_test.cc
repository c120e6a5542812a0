// The design-time object: its answers, its reference counting with the
// inner window object, the factory, and the refused import.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "design/mem_design_object.h"
#include "design/mem_design_window.h"
#include "host/decimal.h"
#include "host/errors.h"
#include "runtime/program/program.h"
#include "runtime/window/window_design.h"
#include "runtime/window/window_script.h"
#include "tests/design/design_fixture.h"
#include "tests/support/test_file.h"

namespace {

using orv::File;
using orv::FileDecl;

// Adds nothing to the base fixture; it gives these tests the scripted windows and NewObject under
// a suite name of their own.
class DesignObject : public ScriptedWindows {};

TEST_F(DesignObject, FeatureAnswers) {
  IDriverDesign* d = NewObject();
  ASSERT_NE(nullptr, d);
  // Feature 2 is the one answered with 1. Zero, a negative number and numbers past it must give 0
  // rather than an error.
  struct Case {
    int32_t feature;
    uint8_t want;
  } cases[] = {{1, 0}, {2, 1}, {0, 0}, {3, 0}, {-1, 0}, {1000, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.want, d->HasFeature(c.feature)) << c.feature;
  // Asked twice, because the answers must not change or be used up by the first call.
  for (int i = 0; i < 2; ++i) {
    EXPECT_STREQ("*.*", d->FilePattern());
    EXPECT_STREQ("All Files", d->FileDescription());
  }
  EXPECT_EQ(0, d->Release());
}

TEST_F(DesignObject, LastReleaseDestroysBothObjects) {
  // Both live counts are taken first and compared as differences, so objects that exist elsewhere
  // in the process don't disturb the test.
  int32_t objects = MemDesignObject::Alive();
  int32_t windows = Orv$MemTLive(&kMemDesignWindowClass);
  IDriverDesign* d = NewObject();
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(objects + 1, MemDesignObject::Alive());
  EXPECT_EQ(windows + 1, Orv$MemTLive(&kMemDesignWindowClass));
  EXPECT_EQ(1, d->GetUsage());
  // Link and Release both return the count after the call: 1 goes up to 2 and 3, then down to 2, 1
  // and 0.
  EXPECT_EQ(2, d->Link());
  EXPECT_EQ(3, d->Link());
  EXPECT_EQ(2, d->Release());
  EXPECT_EQ(1, d->Release());
  // One reference is left here, so the object must still be alive; the next Release brings the
  // count to 0 and takes the inner window with it.
  EXPECT_EQ(objects + 1, MemDesignObject::Alive());
  EXPECT_EQ(0, d->Release());
  EXPECT_EQ(objects, MemDesignObject::Alive());
  EXPECT_EQ(windows, Orv$MemTLive(&kMemDesignWindowClass));
}

// The inner object counts its holders in decimal arithmetic; each release
// returns the holders that remain, and the last one frees it.
TEST_F(DesignObject, InnerWindowCountsHolders) {
  int32_t windows = Orv$MemTLive(&kMemDesignWindowClass);
  MemDesignWindow* w = mem_new_design_window();
  ASSERT_NE(nullptr, w);
  const MemDesignWindowOps* ops = w->IDRVMETAWINDOW;
  // COUNT holds the holders beyond the first, so a new object has COUNT 0 and usage 1. After two
  // links usage is 3 and COUNT is 2.
  EXPECT_EQ(0u, w->COUNT);
  EXPECT_EQ(0, w->THREADED);
  EXPECT_EQ(1u, ops->usage(w));
  EXPECT_EQ(2u, ops->link(w));
  EXPECT_EQ(3u, ops->link(w));
  EXPECT_EQ(2u, w->COUNT);
  EXPECT_EQ(2u, ops->release(w));
  EXPECT_EQ(1u, ops->release(w));
  EXPECT_EQ(0u, w->COUNT);
  EXPECT_EQ(1u, ops->feature(w, 2));
  EXPECT_EQ(0u, ops->feature(w, 1));
  EXPECT_EQ(windows + 1, Orv$MemTLive(&kMemDesignWindowClass));
  EXPECT_EQ(0u, ops->release(w));
  EXPECT_EQ(windows, Orv$MemTLive(&kMemDesignWindowClass));
  // The decimal arithmetic behind the counting must leave nothing on its stack.
  EXPECT_EQ(0, Orv$DStackDepth());
}

// The factory makes two objects, so a failure of the outer one must not leave an inner window
// behind. Both live counts have to be back at their starting values.
TEST_F(DesignObject, FactoryWhoseOuterAllocationFailsLeavesNothing) {
  int32_t objects = MemDesignObject::Alive();
  int32_t windows = Orv$MemTLive(&kMemDesignWindowClass);
  auto* saved = mem_design_object_alloc;
  mem_design_object_alloc = [](size_t) -> void* { return nullptr; };
  void* d = mem_design_factory();
  // The allocator hook is global, so it is put back before any check and before another test can
  // make an object.
  mem_design_object_alloc = saved;
  EXPECT_EQ(nullptr, d);
  EXPECT_EQ(objects, MemDesignObject::Alive());
  EXPECT_EQ(windows, Orv$MemTLive(&kMemDesignWindowClass));
}

// ---- Import, through the runtime's design-time calls ----------------------

std::unique_ptr<File> Declare(const std::string& name) {
  // This describes the file without attaching it, so fcb() is still null. Tests that need the file
  // itself call Create and Open on the result.
  FileDecl d("T");
  d.Name(name).Create().Long("Id").Key("K", {"+Id"});
  return memtest::Declare(d);
}

// TakeShown empties the record, so each call sees what was shown since the one before. Entries of
// other kinds are dropped with it.
std::vector<orv::Shown> Warnings() {
  std::vector<orv::Shown> out;
  for (const orv::Shown& s : orv::TakeShown())
    if (s.kind == orv::Shown::kWarning) out.push_back(s);
  return out;
}

class DesignImport : public ScriptedWindows {
 protected:
  void SetUp() override {
    // Scripted windows are switched on before the designer opens, so no window of this fixture
    // waits for a real user.
    ScriptedWindows::SetUp();
    std::string why;
    ASSERT_TRUE(orv::Designer::Open("MEMORY", &designer_, &why)) << why;
  }
  std::unique_ptr<orv::Designer> designer_;
};

TEST_F(DesignImport, NeverSeenFileIsAttachedThenRefused) {
  auto f = Declare("design_import_1");
  ASSERT_EQ(nullptr, f->fcb());
  // Import needs a control block, so it attaches the file first and refuses afterwards: the result
  // is 37, yet fcb() is now set and points back to the file.
  orv::Result r = designer_->ImportFile(*f);
  EXPECT_EQ(37, r.code);
  ASSERT_NE(nullptr, f->fcb());
  EXPECT_EQ(f->object(), f->fcb()->file);
  EXPECT_STREQ("design_import_1", Orv$ERRORFILE());
  std::vector<orv::Shown> w = Warnings();
  ASSERT_EQ(1u, w.size());
  EXPECT_EQ("File Import", w[0].title);
  EXPECT_EQ("File Driver does not support File Import", w[0].text);
  EXPECT_EQ(0x30u, w[0].style);

  // The attached file goes on as usual.
  EXPECT_TRUE(f->Create().ok());
  EXPECT_TRUE(f->Open().ok());
  // The code is the same for an open file, but the warning box is left out. The earlier Warnings
  // call emptied the record, so an old box can't be counted here.
  EXPECT_EQ(37, designer_->ImportFile(*f).code);
  EXPECT_TRUE(Warnings().empty()) << "no box for an open file";
  EXPECT_TRUE(f->Close().ok());
  EXPECT_TRUE(f->Remove().ok());
}

// The command string must lead to the same refusal as the designer's call, with the same rule for
// the box.
TEST_F(DesignImport, CommandRefusesAlikeWithTheBoxOnlyWhenNotOpen) {
  auto f = Declare("design_import_2");
  EXPECT_EQ(37, f->Command("IMPORTFILE").code);
  EXPECT_EQ(1u, Warnings().size());
  ASSERT_TRUE(f->Create().ok());
  ASSERT_TRUE(f->Open().ok());
  EXPECT_EQ(37, f->Command("IMPORTFILE").code);
  EXPECT_TRUE(Warnings().empty());
  f->Close();
  f->Remove();
}

TEST_F(DesignImport, AttachErrorIsTheResult) {
  auto f = Declare("design_import_3");
  FileKey* key = f->KeyAt(0);
  ASSERT_NE(nullptr, key);
  auto* saved = key->components;
  key->components = nullptr;  // the attach refuses the key
  orv::Result r = designer_->ImportFile(*f);
  // The key belongs to the file, so its components are restored before the checks and before the
  // file is destroyed.
  key->components = saved;
  EXPECT_EQ(ERR_STRUCTURE, r.code);
  // A failed attach leaves no control block, and its own error is returned instead of 37, without
  // a box.
  EXPECT_EQ(nullptr, f->fcb());
  EXPECT_TRUE(Warnings().empty());
}

// A fault inside the import's attach is reported as 90 and leaves
// AttachLock free for other threads.
TEST_F(DesignImport, FaultInTheAttachBecomesError90) {
  auto f = Declare("design_import_4");
  FileKey** saved = f->object()->keys;
  // Address 16 is not mapped, so the first read through keys faults in the middle of the attach.
  f->object()->keys = reinterpret_cast<FileKey**>(uintptr_t{16});
  orv::Result r = designer_->ImportFile(*f);
  f->object()->keys = saved;
  EXPECT_EQ(90, r.code);
  EXPECT_TRUE(Warnings().empty());
  auto g = Declare("design_import_5");
  int32_t other = 0;
  // The second import runs on another thread, where a lock left held would block it and join would
  // never return. Getting 37 shows that it went through the attach to the refusal.
  std::thread t([&] { other = designer_->ImportFile(*g).code; });
  t.join();
  EXPECT_EQ(37, other);
}

TEST_F(DesignImport, DesignerAnswersAndEditsThroughTheRuntime) {
  EXPECT_TRUE(designer_->HasFeature(2));
  EXPECT_FALSE(designer_->HasFeature(1));
  EXPECT_EQ("*.*", designer_->FilePattern());
  EXPECT_EQ("All Files", designer_->FileDescription());
  std::string s = "threadedcontent";
  // Control 3 is OK, 4 is Cancel and 1 is the check box.
  orv::QueueAccept(3);
  EXPECT_TRUE(designer_->EditDriverString(&s));
  EXPECT_EQ("/THREADEDCONTENT ", s);
  // The toggle is thrown away by Cancel: the call returns false and the string stays as it was.
  orv::QueueToggle(1);
  orv::QueueAccept(4);
  EXPECT_FALSE(designer_->EditDriverString(&s));
  EXPECT_EQ("/THREADEDCONTENT ", s);
  s = "";
  orv::QueueToggle(1);
  orv::QueueAccept(3);
  // The size includes the terminator, so 8 leaves room for the seven characters of "/THREAD".
  EXPECT_TRUE(designer_->EditDriverString(&s, 8));
  EXPECT_EQ("/THREAD", s);

  std::unique_ptr<orv::Designer> none;
  std::string why;
  EXPECT_FALSE(orv::Designer::Open("NOSUCHDRV", &none, &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
