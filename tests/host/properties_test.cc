// The decimal text of a property number, as the property operations take it.
#include "host/properties.h"

#include <gtest/gtest.h>

#include <string>

TEST(HostProperties, TextOfANumber) {
  EXPECT_EQ(std::string(PropText<PROP_SIZE>()), "31929");
  EXPECT_EQ(std::string(PropText<PROP_ORDER_KEY>()), "29440");
  EXPECT_EQ(std::string(PropText<7>()), "7");
  EXPECT_EQ(std::string(PropText<2147483647>()), "2147483647");
}
