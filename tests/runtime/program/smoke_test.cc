// End to end through the real MEMORY driver, loaded by name from its
// library: declare a file and run statements on it.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/errors.h"
#include "host/strings.h"
#include "runtime/core/orv_file.h"
#include "runtime/core/state.h"
#include "runtime/program/program.h"
#include "tests/support/test_file.h"

namespace {

using orv::File;
using orv::FileDecl;
using orv::Result;

std::unique_ptr<File> People(const char* name) {
  FileDecl d("People");
  d.Name(name).Create().Long("Id").String("Name", 12).Key("KeyId", {"+Id"});
  return memtest::Declare(d);
}

TEST(SmokeTest, AnOperationWithoutHandlerAnswers80) {
  auto f = People("smoke80");
  int32_t depth = Orv$StackDepth();
  Result r = f->Op(2);  // no handler: 80, and the entry returns 1
  EXPECT_EQ(r.code, 80);
  EXPECT_EQ(r.value, 1);
  EXPECT_FALSE(r.message.empty());
  EXPECT_NE(f->fcb(), nullptr) << "the first operation attached the file";
  EXPECT_EQ(orv::OrvFile::From(f->object())->attaches.load(), 1);
  EXPECT_GT(f->driver_number(), 0);
  EXPECT_EQ(Orv$StackDepth(), depth);
}

TEST(SmokeTest, OpenStateDrivesRefusalsAndBookkeeping) {
  auto f = People("smoke_state");
  EXPECT_EQ(f->Next().code, ERR_NOT_OPEN);
  EXPECT_EQ(f->Add().code, ERR_NOT_OPEN);
  ASSERT_TRUE(f->Create().ok()) << f->Create().message;
  EXPECT_EQ(f->fcb()->state & STATE_OPEN, 0u) << "CREATE leaves the file closed";
  ASSERT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  Drv_FCB* fcb = f->fcb();
  EXPECT_NE(fcb->state & STATE_OPEN, 0u);
  EXPECT_NE(f->object()->host_state & orv::kHostActive, 0u);
  EXPECT_EQ(f->Open(memtest::kReadWriteShared).code, ERR_FILE_IS_OPEN);
  EXPECT_EQ(f->Create().code, ERR_FILE_IS_OPEN);

  for (int i = 1; i <= 3; ++i) {
    f->SetField("Id", i);
    f->SetField("Name", "n" + std::to_string(i));
    ASSERT_TRUE(f->Add().ok());
  }
  ASSERT_TRUE(f->Set(f->KeyAt("KeyId")).ok());
  EXPECT_EQ(fcb->last_op, 44);
  Result r = f->Next();
  ASSERT_TRUE(r.ok()) << r.code << " " << r.message;
  EXPECT_EQ(f->Field("Name"), "n1");
  EXPECT_EQ(fcb->last_op, 24);
  EXPECT_EQ(fcb->last_result, 0);
  EXPECT_EQ(fcb->last_positioning_op, 24);
  EXPECT_NE(fcb->state & STATE_RECORD_SIZE, 0u);
  EXPECT_EQ(f->RecordSize().value, 16);
  ASSERT_TRUE(f->Skip(1).ok());
  EXPECT_EQ(fcb->last_op, 49);
  EXPECT_EQ(fcb->last_positioning_op, 24) << "SKIP reads nothing";
  ASSERT_TRUE(f->Next().ok());
  EXPECT_EQ(f->Field("Name"), "n3");
  ASSERT_TRUE(f->Get(2).ok());
  EXPECT_EQ(fcb->last_op, 24) << "GET records no sequence";
  EXPECT_EQ(fcb->last_positioning_op, 16);
  EXPECT_EQ(f->Next().code, 33);
  ASSERT_TRUE(f->Close().ok());
  EXPECT_EQ(fcb->state & STATE_OPEN, 0u);
  EXPECT_EQ(f->Next().code, ERR_NOT_OPEN);
  EXPECT_EQ(f->Remove().code, 0);
}

// A restored position (as a snapshot restore leaves it) is re-established
// by the next NEXT through a nested RESET and NEXT; the nested RESET's
// behaviour bits release it, so the nested NEXT does not re-synchronise
// again, and the outer NEXT continues after the restored row.
TEST(SmokeTest, RestoredPositionIsFollowedOnceByTheNextRead) {
  auto f = People("smoke_resync");
  ASSERT_TRUE(f->Create().ok());
  ASSERT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  for (int i = 1; i <= 3; ++i) {
    f->SetField("Id", i);
    f->SetField("Name", "n" + std::to_string(i));
    ASSERT_TRUE(f->Add().ok());
  }
  ASSERT_TRUE(f->Set().ok());
  Result r = f->Next();
  ASSERT_TRUE(r.ok()) << r.code << " " << r.message;
  std::string first = f->Position().text;
  ASSERT_EQ(first.size(), 4u);
  ASSERT_TRUE(f->Next().ok());
  ASSERT_TRUE(f->Next().ok());
  EXPECT_EQ(f->Field("Name"), "n3");

  Drv_FCB* fcb = f->fcb();
  fcb->restored_pos = static_cast<char*>(malloc(first.size()));
  memcpy(fcb->restored_pos, first.data(), first.size());
  fcb->restored_pos_len = static_cast<uint32_t>(first.size());
  r = f->Next();
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(f->Field("Name"), "n2");
  EXPECT_EQ(fcb->restored_pos, nullptr);
  EXPECT_EQ(fcb->last_op, 24);
  ASSERT_TRUE(f->Next().ok());
  EXPECT_EQ(f->Field("Name"), "n3");
}

TEST(SmokeTest, NameAndHostStatements) {
  auto f = People("smoke_name");
  Result r = f->Name();
  EXPECT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.text, "smoke_name");
  EXPECT_EQ(f->Watch().code, ERR_NOT_OPEN) << "WATCH needs an open file";
  ASSERT_TRUE(f->Create().ok());
  // The re-attach byte makes the driver read the structure again before
  // its next operation.
  f->RequestReattach();
  EXPECT_EQ(f->fcb()->reattach, 1);
  EXPECT_TRUE(f->Name().ok());
  ASSERT_NE(f->fcb(), nullptr);
  EXPECT_EQ(f->fcb()->reattach, 0);
  ASSERT_TRUE(f->Open(memtest::kReadWriteShared).ok());
  f->SetField("Id", 1);
  ASSERT_TRUE(f->Add().ok());
  EXPECT_TRUE(f->Watch().ok());
  EXPECT_TRUE(f->Hold(5).ok());
  EXPECT_TRUE(f->Stream().ok());
  Drv_FCB* fcb = f->fcb();
  EXPECT_EQ(fcb->state & (STATE_WATCH_NEXT | STATE_HOLD_NEXT),
            uint32_t{STATE_WATCH_NEXT} | STATE_HOLD_NEXT);
  EXPECT_EQ(fcb->host_value92, 5u);
  ASSERT_TRUE(f->Get(1).ok());
  EXPECT_EQ(fcb->state & (STATE_WATCHED | STATE_HELD | STATE_WATCH_NEXT),
            uint32_t{STATE_WATCHED} | STATE_HELD);
  ASSERT_TRUE(f->Close().ok());
  EXPECT_EQ(fcb->state & STATE_HOST_STATEMENTS, 0u);
}

// Statements on any thread: each thread has its own files, error state and
// string stack, and the driver is loaded once however many threads ask.
TEST(SmokeTest, StatementsRunOnAnyThread) {
  constexpr int kThreads = 6, kRows = 50;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      auto f = People(("smoke_thread" + std::to_string(t)).c_str());
      if (!f->Create().ok() || !f->Open(memtest::kReadWriteShared).ok()) ++failures;
      for (int i = 1; i <= kRows; ++i) {
        f->SetField("Id", i);
        if (!f->Add().ok()) ++failures;
      }
      if (f->Records().value != kRows) ++failures;
      if (f->Get(9999).code != 35) ++failures;
      std::this_thread::yield();
      if (Orv$ERRORCODE() != 35) ++failures;  // the error state is this thread's
      if (f->Name().text != "smoke_thread" + std::to_string(t)) ++failures;
      f->Close();
      f->Remove();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace

namespace {

// "CLEANUP" lets go of the declared keys through the runtime: the next
// statement re-attaches the file without keys, while the key objects stay
// valid for the program that still holds them.
TEST(SmokeTest, CleanupReleasesTheDeclaredKeys) {
  auto f = People("smokecleanup");
  FileKey* key = f->KeyAt("KeyId");
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(f->Create().code, 0);
  ASSERT_NE(key->kcb, nullptr);
  EXPECT_EQ(f->Command("CLEANUP").code, 0);
  EXPECT_EQ(f->object()->keys, nullptr);
  EXPECT_EQ(f->object()->nkeys, 0);
  EXPECT_EQ(key->kcb, nullptr);
  EXPECT_EQ(f->Records().code, 7) << "closed by the close-first release";
  EXPECT_EQ(f->fcb()->nkeys, 0u);
}

}  // namespace
