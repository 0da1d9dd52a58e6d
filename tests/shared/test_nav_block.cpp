// The navigation block as the program has it before the chart window sets
// it up: the serial ports already read and publish it then.
#include <gtest/gtest.h>

#include "shared/NavBlock.h"

namespace {

const NavBlock kAtLoad = gNavBlock;

TEST(NavBlockAtLoad, ClaimsNoFixAndNoWind) {
    EXPECT_EQ(kAtLoad.latitude, kNoFixLatitude);
    EXPECT_EQ(kAtLoad.satellites, 255);
    EXPECT_EQ(kAtLoad.windSpeed, -1.0f);
    EXPECT_EQ(kAtLoad.fixQuality, 0);
    EXPECT_EQ(kAtLoad.depth, 0.0f);
}

}  // namespace
