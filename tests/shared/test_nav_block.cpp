// The navigation block as the program has it before the chart window sets
// it up: the serial ports already read and publish it then.
#include <gtest/gtest.h>

#include "shared/NavBlock.h"

namespace {

const NavBlock kAtLoad = gNavBlock;

TEST(NavBlockAtLoad, ClaimsNoFixAndNoWind) {
    // Copies: the packed fields may not be bound to references.
    EXPECT_EQ(double(kAtLoad.latitude), kNoFixLatitude);
    EXPECT_EQ(int(kAtLoad.satellites), 255);
    EXPECT_EQ(float(kAtLoad.windSpeed), -1.0f);
    EXPECT_EQ(int(kAtLoad.fixQuality), 0);
    EXPECT_EQ(float(kAtLoad.depth), 0.0f);
}

}  // namespace
