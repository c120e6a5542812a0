// Several threads adding, putting, deleting and reading one shared content
// at once, each through a file of its own; the table and its keys verify
// after every step, afterwards every key holds exactly the table's rows in
// order, and no content lock is left held.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "registry/mem_content.h"
#include "tests/files/people_table.h"
#include "tests/support/content_check.h"
#include "tests/support/test_file.h"

namespace {

using memtest::Id;

void Work(const std::string& name, int thread, int ops, std::vector<std::string>* failures) {
  auto f = memtest::Declare(memtest::PeopleDecl(name));
  orv::Result r = f->Open(memtest::kReadWriteShared);
  if (!r.ok()) {
    failures->push_back("open " + std::to_string(r.code));
    return;
  }
  FileKey* by_id = f->KeyAt("BYID");
  FileKey* by_name = f->KeyAt("BYNAME");
  std::mt19937 rng(thread * 7919 + 1);
  const char* names[] = {"ANN", "BEN", "CAT", "DAN", "EVE"};
  std::vector<int> mine;
  auto check = [&](const orv::Result& res, const char* what, bool end_ok = false) {
    if (res.ok() || (end_ok && res.code == 33)) return;
    failures->push_back(std::string(what) + " " + std::to_string(res.code) + " " + res.message);
  };
  for (int i = 0; i < ops; ++i) {
    switch (rng() % 6) {
      case 0:
      case 1: {
        int id = thread * 100000 + i;
        check(memtest::AddRow(f.get(), id, names[rng() % 5], static_cast<int>(rng() % 50)), "add");
        mine.push_back(id);
        break;
      }
      case 2:
        if (!mine.empty()) {
          f->SetField("ID", mine[rng() % mine.size()]);
          check(f->GetByKey(by_id), "get");
          f->SetField("NAME", names[rng() % 5]);
          check(f->Put(), "put");
        }
        break;
      case 3:
        if (!mine.empty()) {
          size_t at = rng() % mine.size();
          f->SetField("ID", mine[at]);
          check(f->GetByKey(by_id), "get");
          check(f->Delete(), "delete");
          mine.erase(mine.begin() + at);
        }
        break;
      default:
        f->SetField("NAME", names[rng() % 5]);
        check(f->SetByValue(by_name), "set");
        for (int k = 0; k < 3; ++k) check(f->Next(), "next", true);
        check(f->Set(), "set");
        check(f->Skip(2), "skip");
        check(f->Previous(), "previous", true);
        break;
    }
    // The table and its keys verify after every step, under the content
    // lock, while the other threads go on.
    if (std::string bad = memtest::ContentProblems(*f); !bad.empty()) {
      failures->push_back("step " + std::to_string(i) + ": " + bad);
      return;
    }
  }
}

TEST(WriteThreads, SharedContentStaysConsistent) {
  const std::string name = memtest::FreshName("THREADS");
  auto f = memtest::Declare(memtest::PeopleDecl(name));
  memtest::CreateAndOpen(f.get());
  constexpr int kThreads = 4;
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(Work, name, t + 1, 400, &failures[t]);
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t)
    for (const std::string& s : failures[t]) ADD_FAILURE() << "thread " << t + 1 << ": " << s;

  // Rows of the table, in row id order.
  std::set<int32_t> rows;
  ASSERT_TRUE(f->Set().ok());
  while (f->Next().ok()) rows.insert(static_cast<int32_t>(f->Pointer().value));
  EXPECT_EQ(static_cast<intptr_t>(rows.size()), f->Records().value);

  // Every key: one entry per row, in key order.
  for (const char* k : {"BYID", "BYNAME"}) {
    FileKey* key = f->KeyAt(k);
    EXPECT_EQ(f->KeyRecords(key).value, f->Records().value) << k;
    std::set<int32_t> seen;
    std::string last_name;
    int last_id = -1;
    ASSERT_TRUE(f->Set(key).ok());
    while (f->Next().ok()) {
      seen.insert(static_cast<int32_t>(f->Pointer().value));
      if (std::string(k) == "BYID") {
        EXPECT_LT(last_id, Id(f.get()));
        last_id = Id(f.get());
      } else {
        EXPECT_LE(last_name, f->Field("NAME"));
        last_name = f->Field("NAME");
      }
    }
    EXPECT_EQ(seen, rows) << k;
  }

  EXPECT_EQ(memtest::ContentProblems(*f), "");

  // No thread left the content lock held: another thread can take it.
  MemContent* content = mem_content_of(f->fcb());
  bool entered = false;
  std::thread probe([&] {
    entered = content->TryEnter();
    if (entered) content->Leave();
  });
  probe.join();
  EXPECT_TRUE(entered);
}

}  // namespace
