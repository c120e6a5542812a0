// The per-call frame as a program meets it: attach on the first call, close
// first, string results, error reports, faults and the key argument.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "driver/base/attach_lock.h"
#include "driver/registration.h"
#include "host/errors.h"
#include "host/records.h"
#include "host/strings.h"
#include "runtime/core/orv_file.h"
#include "runtime/program/program.h"
#include "tests/support/hand_file.h"
#include "tests/support/test_file.h"

namespace {

using orv::File;
using orv::FileDecl;
using orv::Result;

using memtest::Declare;

// The file is declared but not yet attached, so fcb() stays null until a call attaches it. Each
// test gets its own object and therefore its own attach count.
std::unique_ptr<File> Customers() {
  FileDecl d("Cust");
  d.Name("customers").Long("Id").String("Name", 10).Key("KId", {"+Id"});
  return Declare(d);
}

// Reaches the runtime's object for its attaches counter, which lets a test tell one attach from
// two even when the result codes are the same.
orv::OrvFile* Impl(File* f) {
  return orv::OrvFile::From(f->object());
}

// A hand-made file with one key on its first field.
void Simple(HandFile& h) {
  // Key components number the fields from 1 in the order they are added here, so {1} below is ID
  // and {2} would be NAME.
  h.desc().AddSimple(TYPE_LONG, "ID", nullptr);
  h.desc().AddField(TYPE_STRING, 10, "NAME", 0, nullptr, 0);
  h.Key("K", 0, {1}).Finish();
}

TEST(Frame, IgnoredOperationDoesNothing) {
  auto f = Customers();
  // The depth of the string stack is compared before and after, since an operation that left a
  // string behind would upset the calls after it.
  int32_t depth = Orv$StackDepth();
  Result r = f->Op(74);
  EXPECT_EQ(0, r.code);
  EXPECT_EQ(0, r.value);
  EXPECT_EQ(nullptr, f->fcb());
  EXPECT_EQ(depth, Orv$StackDepth());
}

TEST(Frame, FirstCallAttachesOnceAndCloseDoesNotAttach) {
  auto f = Customers();
  // CLOSE on a file that was never attached succeeds without creating a control block; operation
  // 92 below is the first call that does attach.
  EXPECT_TRUE(f->Close().ok());
  EXPECT_EQ(nullptr, f->fcb());
  EXPECT_TRUE(f->Op(92).ok());
  ASSERT_NE(nullptr, f->fcb());
  EXPECT_EQ(1, Impl(f.get())->attaches.load());
  EXPECT_TRUE(f->Op(92).ok());
  EXPECT_EQ(1, Impl(f.get())->attaches.load());
  // The probe leaves an attached file as it was.
  Drv_FCB* fcb = f->fcb();
  EXPECT_EQ(80, f->Probe().code);
  EXPECT_EQ(fcb, f->fcb());
}

TEST(Frame, ProbeOfUnattachedFileLeavesNothing) {
  auto f = Customers();
  EXPECT_EQ(80, f->Probe().code);
  EXPECT_EQ(nullptr, f->fcb());
}

TEST(Frame, CloseFirstGivesAFreshControlBlock) {
  auto f = Customers();
  ASSERT_TRUE(f->Op(92).ok());
  f->fcb()->close_first = 1;
  // A marker in the control block: if the close first really replaces the block, the 77 is gone
  // and the field reads 0 again.
  f->fcb()->host_value92 = 77;
  int32_t attaches = Impl(f.get())->attaches.load();
  EXPECT_TRUE(f->Op(92).ok());
  ASSERT_NE(nullptr, f->fcb());
  EXPECT_EQ(0u, f->fcb()->host_value92);
  EXPECT_EQ(0, f->fcb()->close_first);
  EXPECT_EQ(attaches + 1, Impl(f.get())->attaches.load());
  // The final release never closes first: it detaches once.
  f->fcb()->close_first = 1;
  EXPECT_TRUE(f->Release().ok());
  EXPECT_EQ(nullptr, f->fcb());
}

TEST(Frame, CloseFirstDoesNotReportAStaleError) {
  HandFile h;
  Simple(h);
  ASSERT_EQ(0, h.Call(92));
  h.fcb()->close_first = 1;
  // Leaves an old error 33 in place before the call. The close first succeeds, so the call must
  // answer 0 and not pass the 33 on as its own.
  Orv$seterror(33);
  // CLOSE does not attach: its result is that of the close first.
  EXPECT_EQ(0, h.Call(7));
  EXPECT_EQ(0, Orv$ERRORCODE());
  EXPECT_EQ(nullptr, h.fcb());
}

TEST(Frame, NoHandlerOperationsReturnOne) {
  auto f = Customers();
  // These two are told apart by their value: they return 1 together with error 80, while for the
  // next group only the code is checked. That group includes numbers such as 500 and -3, which
  // must be refused in the same way.
  for (int32_t op : {2, 14}) {
    Result r = f->Op(op);
    EXPECT_EQ(80, r.code) << op;
    EXPECT_EQ(1, r.value) << op;
  }
  for (int32_t op : {88, 90, 100, 127, 500, -3}) EXPECT_EQ(80, f->Op(op).code) << op;
  for (int32_t op : {35, 39, 92, 93, 108}) EXPECT_TRUE(f->Op(op).ok()) << op;
}

TEST(Frame, CreateFailureOtherThanOpenClosesFirst) {
  auto f = Customers();
  ASSERT_TRUE(f->Op(92).ok());
  // Open already: the host answers 52 and the file stays as it is.
  f->fcb()->state |= STATE_OPEN;
  EXPECT_EQ(52, f->Create().code);
  EXPECT_EQ(0, f->fcb()->close_first);
  f->fcb()->state &= ~STATE_OPEN;
  // Without the create attribute CREATE fails with a code other than 52, and that kind of failure
  // sets close_first to 1.
  f->fcb()->attribute_bits &= ~FCB_ATTR_CREATE;
  Result r = f->Create();
  EXPECT_NE(0, r.code);
  EXPECT_NE(52, r.code);
  EXPECT_EQ(1, f->fcb()->close_first);
}

TEST(Frame, RecordSizeEntryAndName) {
  auto f = Customers();
  EXPECT_EQ(80, f->RecordSize().code);
  // The record size is answered only while this state bit is set; before that the same call gives
  // 80.
  f->fcb()->state |= STATE_RECORD_SIZE;
  Result r = f->RecordSize();
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(static_cast<intptr_t>(f->record_length()), r.value);
  f->fcb()->state &= ~STATE_RECORD_SIZE;
  EXPECT_NE(0, f->Entry().value);
  r = f->Name();
  EXPECT_TRUE(r.ok());
  EXPECT_EQ("customers", r.text);
}

TEST(Frame, EntryOfTheLinkedDriver) {
  HandFile h;
  Simple(h);
  EXPECT_EQ(reinterpret_cast<intptr_t>(&MEMORY), h.Call(91));
}

// A file whose attach fails: a key component names no field.
void BadKey(HandFile& h) {
  // Only one field is declared, so component 9 is out of range and each attach ends with error 75.
  h.desc().AddSimple(TYPE_LONG, "ID", nullptr);
  h.Key("K", 0, {9}).Finish();
}

TEST(Frame, FailedAttachLeavesTheStringsTheCallerExpects) {
  HandFile h("orders");
  BadKey(h);
  int32_t depth = Orv$StackDepth();
  std::string text = "x";
  // The argument is pushed after the depth was taken. The failed call must still consume it and
  // leave one result, which CallForString takes off: +1 -1 +1 -1 brings the depth back to where it
  // began.
  Orv$PushString("29000", 5);
  h.CallForString(72, &text, {0});
  EXPECT_EQ(75, Orv$ERRORCODE());
  EXPECT_EQ("", text);
  EXPECT_EQ(depth, Orv$StackDepth());
  EXPECT_EQ(nullptr, h.fcb());
  // The name is still answered although the attach fails again and there is no control block, so
  // it has to come from the file object itself.
  h.CallForString(23, &text);
  EXPECT_EQ(75, Orv$ERRORCODE());
  EXPECT_EQ("orders", text);
  EXPECT_EQ(depth, Orv$StackDepth());
}

TEST(Frame, BlobSlicesKeepTheStackBalancedWhenTheirHandlerDoesNotRun) {
  HandFile h;
  BadKey(h);
  int32_t depth = Orv$StackDepth();
  // The two slice operations balance the stack in opposite ways: 75 leaves one empty string for
  // its caller to pop, while 76 must remove the string pushed for it. Both must hold even though
  // the attach fails before a handler runs.
  h.Call(75, {1, 1, 4});  // owes its result string
  EXPECT_EQ(75, Orv$ERRORCODE());
  EXPECT_EQ(depth + 1, Orv$StackDepth());
  OrvTemp t;
  Orv$PopTemp(&t);
  EXPECT_EQ(0, t.len);
  Orv$freestr(&t);
  Orv$PushString("bytes", 5);
  h.Call(76, {1, 1, 5});  // was given its bytes
  EXPECT_EQ(depth, Orv$StackDepth());
}

TEST(Frame, NameWithLengthByte) {
  struct Case {
    std::string stored;
    std::string expected;
  };
  std::string long_name(200, 'n');
  // The first byte is the length: 5 takes HELLO and leaves the xx out. 0xC8 is 200, which a signed
  // char would read as -56, so this case shows that the byte is taken as unsigned.
  for (const Case& c : {Case{std::string("\x05HELLOxx"), "HELLO"},
                        Case{std::string("\xC8") + long_name, long_name}}) {
    HandFile h;
    Simple(h);
    h.obj()->name = c.stored.c_str();
    // The length -2 marks a name that starts with its own length byte. The object only points at
    // the text, which lives in the case list until the loop ends.
    h.obj()->name_len = -2;
    std::string text;
    h.CallForString(23, &text);
    EXPECT_EQ(0, Orv$ERRORCODE());
    EXPECT_EQ(c.expected, text);
    EXPECT_STREQ(c.expected.c_str(), h.fcb()->name);
  }
}

TEST(Frame, FaultInPositionGives90AndOneEmptyString) {
  HandFile h;
  Simple(h);
  ASSERT_EQ(0, h.Call(92));
  // The key array is read (to check the key argument) before the content
  // lock is entered.
  Drv_KCB* keys = h.fcb()->keys;
  // Address 16 is not mapped, so reading the array through it faults inside the call. The real
  // pointer is put back right after, before anything else uses the keys.
  h.fcb()->keys = reinterpret_cast<Drv_KCB*>(16);
  int32_t depth = Orv$StackDepth();
  EXPECT_EQ(0, h.Call(62, {reinterpret_cast<intptr_t>(h.key(0))}));
  h.fcb()->keys = keys;
  EXPECT_EQ(90, Orv$ERRORCODE());
  EXPECT_STRNE("", Orv$FILEERROR());
  EXPECT_STRNE("", Orv$FILEERRORDETAIL());  // the call stack
  // Operation 62 returns a string, so even after a fault exactly one must be on the stack, here an
  // empty one.
  ASSERT_EQ(depth + 1, Orv$StackDepth());
  OrvTemp t;
  Orv$PopTemp(&t);
  EXPECT_EQ(0, t.len);
  Orv$freestr(&t);
  // The file works on, also for another thread: the fault left the file's
  // lock (this thread would enter it again even if it had not).
  EXPECT_EQ(0, h.Call(92));
  auto other = std::async(std::launch::async, [&h] { return h.Call(92) == 0; });
  ASSERT_EQ(std::future_status::ready, other.wait_for(std::chrono::seconds(10)));
  EXPECT_TRUE(other.get());
}

// The attach lock is shared between files. If the fault left it held, a different file on a
// different thread would wait for it, which the ten second limit turns into a failure.
TEST(Frame, FaultReleasesAttachLock) {
  HandFile h;
  Simple(h);
  FileKey** keys = h.obj()->keys;
  h.obj()->keys = reinterpret_cast<FileKey**>(16);  // read under AttachLock
  EXPECT_EQ(0, h.Call(92));
  EXPECT_EQ(90, Orv$ERRORCODE());
  h.obj()->keys = keys;
  // Another thread can still attach a file of its own.
  auto other = std::async(std::launch::async, [] {
    HandFile o;
    Simple(o);
    return o.Call(92) == 0 && Orv$ERRORCODE() == 0;
  });
  ASSERT_EQ(std::future_status::ready, other.wait_for(std::chrono::seconds(10)));
  EXPECT_TRUE(other.get());
}

TEST(Frame, KeyArgumentMustBeOneOfTheFilesKeys) {
  HandFile a, b;
  Simple(a);
  Simple(b);
  ASSERT_EQ(0, a.Call(92));
  ASSERT_EQ(0, b.Call(92));
  FileKey stale = *a.key(0);  // a copy: its Drv_KCB does not lead back to it
  // Three wrong keys, each refused with 75: none at all, a key of another attached file, and a
  // copy whose address is not the one its control block refers to.
  for (FileKey* k : {static_cast<FileKey*>(nullptr), b.key(0), &stale}) {
    a.Call(33, {reinterpret_cast<intptr_t>(k)});
    EXPECT_EQ(75, Orv$ERRORCODE());
  }
  // A garbage number is refused without being read through (it would fault).
  for (intptr_t garbage : {intptr_t{16}, intptr_t{-2}}) {
    a.Call(33, {garbage});
    EXPECT_EQ(75, Orv$ERRORCODE()) << garbage;
  }
  // The file's own key passes the frame (the host then refuses a closed file).
  a.Call(33, {reinterpret_cast<intptr_t>(a.key(0))});
  EXPECT_NE(75, Orv$ERRORCODE());
}

TEST(Frame, Commands) {
  struct Case {
    const char* command;
    int32_t code;
    bool closes_first;
  };
  // Commands are matched with their letter case: "register" is refused with 80 while "REGISTER"
  // succeeds. The refused ones still attach the file, so fcb() can be read for each case.
  for (const Case& c :
       {Case{"register", 80, false}, Case{"IMPORTFILE", 37, false}, Case{"OTHER", 80, false},
        Case{"REGISTER", 0, true}, Case{"CLEANUP", 0, true}}) {
    SCOPED_TRACE(c.command);
    HandFile h;
    Simple(h);
    Orv$PushString(c.command, static_cast<int32_t>(strlen(c.command)));
    std::string text;
    intptr_t v = h.CallForString(60, &text);
    EXPECT_EQ(c.code, Orv$ERRORCODE());
    EXPECT_EQ(c.closes_first, h.fcb()->close_first == 1);
    if (strcmp(c.command, "REGISTER") == 0) {
      EXPECT_EQ(reinterpret_cast<intptr_t>(&MEM_DrvReg), v);
      // REGISTER gives the same address twice, as the returned value and as decimal text in the
      // string result.
      EXPECT_EQ(std::to_string(reinterpret_cast<uintptr_t>(&MEM_DrvReg)), text);
    } else {
      EXPECT_EQ("", text);
    }
    if (strcmp(c.command, "CLEANUP") == 0) {
      // CLEANUP empties the key list of the file object, but the attached control block is only
      // rebuilt by the next call, through close_first.
      EXPECT_EQ(nullptr, h.obj()->keys);
      // The next call closes and attaches again, now without keys.
      EXPECT_EQ(0, h.Call(92));
      EXPECT_EQ(0u, h.fcb()->nkeys);
    }
  }
}

TEST(Frame, ReattachReplacesArraysAndRepointsKeys) {
  HandFile h;
  h.desc().AddSimple(TYPE_LONG, "ID", nullptr);
  h.desc().AddField(TYPE_STRING, 10, "NAME", 0, nullptr, 0);
  h.Key("K1", 0, {1}).Key("K2", 0, {2}).Memo("M", 16).Finish();
  ASSERT_EQ(0, h.Call(92));
  Drv_FCB* fcb = h.fcb();
  // The two pointers are set to different keys, 1 and 0, so that a reattach that mixed them up
  // would show. Afterwards they are compared by index in the array the block then holds, since the
  // old addresses may no longer be valid.
  fcb->current_key = &fcb->keys[1];
  fcb->duplicate_key = &fcb->keys[0];
  fcb->reattach = 1;
  ASSERT_EQ(0, h.Call(92));
  ASSERT_EQ(fcb, h.fcb());
  EXPECT_EQ(0, fcb->reattach);
  EXPECT_EQ(&fcb->keys[1], fcb->current_key);
  EXPECT_EQ(&fcb->keys[0], fcb->duplicate_key);
  // The program's own key and memo structures must follow too, or they would keep pointing into
  // the replaced arrays.
  EXPECT_EQ(fcb->current_key, h.key(1)->kcb);
  EXPECT_EQ(fcb->memos[0].buffer, h.memo(0)->buffer);
}

TEST(Frame, FailedReattachDetaches) {
  HandFile h;
  Simple(h);
  ASSERT_EQ(0, h.Call(92));
  h.fcb()->reattach = 1;
  int32_t bad = 9;
  const int32_t* good = h.key(0)->components;
  // Component 9 names no field, so the reattach fails as a first attach would, and the file ends
  // up without a control block. The good pointer is restored at the end because bad goes out of
  // scope before h does.
  h.key(0)->components = &bad;
  h.Call(92);
  EXPECT_EQ(75, Orv$ERRORCODE());
  EXPECT_EQ(nullptr, h.fcb());
  h.key(0)->components = good;
}

}  // namespace

namespace {

TEST(FrameThreads, ConcurrentFirstCallsAttachOnce) {
  // Only the first calls on a fresh file can race to attach, so each round makes a new one and
  // lets six threads call it. However they interleave, the count must end at 1.
  for (int round = 0; round < 20; ++round) {
    auto f = Customers();
    std::vector<std::future<bool>> calls;
    for (int t = 0; t < 6; ++t) {
      calls.push_back(std::async(std::launch::async, [&f] { return f->Op(92).ok(); }));
    }
    for (auto& c : calls) EXPECT_TRUE(c.get());
    EXPECT_EQ(1, Impl(f.get())->attaches.load());
  }
}

TEST(FrameThreads, PerThreadFileTakesNoAttachLock) {
  HandFile h;
  Simple(h);
  // Set before the first call, since the attach made by that call is what must go ahead without
  // the lock.
  h.obj()->flags |= FILE_FLAG_THREAD;
  std::promise<void> held, release;
  std::thread holder([&] {
    mem_attach_lock_enter();
    held.set_value();
    release.get_future().wait();
    mem_attach_lock_leave();
  });
  // Waits until the other thread really holds the lock; otherwise the call could finish simply by
  // being early.
  held.get_future().wait();
  auto call = std::async(std::launch::async, [&h] { return h.Call(92) == 0 && h.fcb(); });
  bool finished = call.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The outcome is already stored in finished. The lock is released before any check, so that a
  // call that did block can still end and call.get() does not hang.
  release.set_value();
  holder.join();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(call.get());
  EXPECT_EQ(0, h.Call(104));
}

}  // namespace
