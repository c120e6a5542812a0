// Layout of the records that host and driver exchange.
#include "host/records.h"

#include <gtest/gtest.h>

TEST(HostRecords, ControlBlockSizesFollowPointerWidth) {
  constexpr size_t w = sizeof(void*) - 4;  // bytes each pointer adds
  EXPECT_EQ(sizeof(Drv_FLD), 50 + 4 * w);
  EXPECT_EQ(sizeof(Drv_KCB), 57 + 10 * w);
  EXPECT_EQ(sizeof(Drv_MCB), 32 + 6 * w);
  EXPECT_EQ(sizeof(DrvReg), 192 + 3 * w);
}
