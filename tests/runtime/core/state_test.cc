// Driver state: the behaviour bits each operation gets, the refusals of
// the check, and the state bits the record after an operation keeps.

#include <gtest/gtest.h>

#include "host/state.h"
#include "runtime/core/state.h"
#include "runtime/program/program.h"

namespace {

constexpr uint32_t kClear = BEHAVE_CLEAR_ERROR, kForget = BEHAVE_CLEAR_POSOP,
                   kRecord = BEHAVE_RECORD_LAST, kReads = BEHAVE_POSITIONING,
                   kRelease = BEHAVE_RELEASE_RESTORED;

TEST(StateTest, BehaviourBitsPerOperation) {
  struct Case {
    int32_t op;
    uint32_t bits;
  } cases[] = {
      {24, kClear | kRecord | kReads},              // NEXT
      {31, kClear | kRecord | kReads},              // PREVIOUS
      {49, kClear | kRecord},                       // SKIP: arms, reads nothing
      {41, kClear | kRecord | kForget | kRelease},  // SET forms
      {44, kClear | kRecord | kForget | kRelease},
      {47, kClear | kRecord | kForget | kRelease},
      {63, kClear | kRecord | kForget | kRelease},  // RESET releases the restored position
      {64, kClear | kRecord | kForget | kRelease},
      {15, kClear | kReads},  // GET forms read, record no sequence
      {16, kClear | kReads},
      {66, kClear | kReads},
      {67, kClear | kReads},
      {1, kClear},                         // ADD
      {30, kClear},                        // PUT
      {11, kClear | kForget},              // DELETE: no current record
      {13, kClear | kForget},              // EMPTY
      {25, kClear | kForget | kRelease},   // OPEN
      {7, kClear | kForget | kRelease},    // CLOSE
      {10, kClear | kForget | kRelease},   // CREATE
      {104, kClear | kForget | kRelease},  // final release
      {82, kClear | kForget},              // CLEAR
      {61, kClear},                        // POSITION
      {98, 0},                             // snapshot save, restore, free
      {99, 0},
      {102, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(orv::BehaviourFor(c.op), c.bits) << "op " << c.op;
}

TEST(StateTest, CheckRefusesByOpenState) {
  struct Case {
    int32_t op;
    bool open;
    int32_t code;
  } cases[] = {
      {25, true, ERR_FILE_IS_OPEN},
      {48, true, ERR_FILE_IS_OPEN},
      {10, true, ERR_FILE_IS_OPEN},
      {25, false, 0},
      {10, false, 0},
      {24, false, ERR_NOT_OPEN},
      {1, false, ERR_NOT_OPEN},
      {16, false, ERR_NOT_OPEN},
      {42, false, ERR_NOT_OPEN},
      {63, false, ERR_NOT_OPEN},
      {32, false, ERR_NOT_OPEN},
      {61, false, ERR_NOT_OPEN},
      {24, true, 0},
      {1, true, 0},
      {7, false, 0},
      {104, false, 0},
      {3, false, 0} /* BUILD opens for itself */,
      {95, false, 0} /* never fails */,
      {23, false, 0},
      {72, false, 0},
      {68, false, 0},
      {98, false, 0},
  };
  for (const Case& c : cases) {
    Drv_FCB fcb{};
    fcb.state = c.open ? uint32_t{STATE_OPEN} : 0u;
    fcb.behaviour = 0xFFFF;
    EXPECT_EQ(drv_check_state(&fcb, nullptr, c.op, nullptr, 0), c.code)
        << "op " << c.op << (c.open ? " open" : " closed");
    // A refused operation leaves no sequence bookkeeping behind.
    EXPECT_EQ(fcb.behaviour, c.code != 0 ? uint32_t{0} : orv::BehaviourFor(c.op)) << "op " << c.op;
  }
  EXPECT_EQ(drv_check_state(nullptr, nullptr, 24, nullptr, 0), 0);
}

TEST(StateTest, UpdateKeepsOpenAndCurrentRecordBits) {
  Drv_FCB fcb{};
  drv_update_state(&fcb, nullptr, 25, 5, true);  // a refused OPEN changes nothing
  EXPECT_EQ(fcb.state, 0u);
  drv_update_state(&fcb, nullptr, 25, 0, false);
  EXPECT_EQ(fcb.state, uint32_t{STATE_OPEN});
  EXPECT_EQ(drv_check_state(&fcb, nullptr, 25, nullptr, 0), ERR_FILE_IS_OPEN);

  drv_update_state(&fcb, nullptr, 24, 33, false);  // NEXT past the end: no record
  EXPECT_EQ(fcb.state & STATE_RECORD_SIZE, 0u);
  drv_update_state(&fcb, nullptr, 24, 0, false);
  EXPECT_NE(fcb.state & STATE_RECORD_SIZE, 0u);
  drv_update_state(&fcb, nullptr, 35, 0, false);  // other operations keep it
  EXPECT_NE(fcb.state & STATE_RECORD_SIZE, 0u);
  drv_update_state(&fcb, nullptr, 11, 0, false);  // DELETE removes the current record
  EXPECT_EQ(fcb.state & STATE_RECORD_SIZE, 0u);
  drv_update_state(&fcb, nullptr, 1, 0, false);  // ADD makes one
  EXPECT_NE(fcb.state & STATE_RECORD_SIZE, 0u);

  // WATCH and HOLD arm the next read; the read moves them to the record.
  fcb.state |= STATE_WATCH_NEXT | STATE_HOLD_NEXT | STATE_STREAM;
  drv_update_state(&fcb, nullptr, 16, 0, false);
  EXPECT_EQ(fcb.state & (STATE_WATCH_NEXT | STATE_HOLD_NEXT), 0u);
  EXPECT_EQ(fcb.state & (STATE_WATCHED | STATE_HELD), uint32_t{STATE_WATCHED} | STATE_HELD);

  drv_update_state(&fcb, nullptr, 7, 0, false);  // CLOSE ends all of it
  EXPECT_EQ(fcb.state, 0u);
  EXPECT_EQ(drv_check_state(&fcb, nullptr, 24, nullptr, 0), ERR_NOT_OPEN);
}

}  // namespace
