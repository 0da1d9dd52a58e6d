// Light classification, sectors, the rhythm tables and the animation step.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "chart/ChartLayers.h"

namespace {

// The rows stand on the borders: 10 to 25 is class 0, 26 begins class 1, 150 is still class 6.
// Class 9 means that no rhythm fits, as below 10 or above 150, and lies outside the tables, which
// run from 0 to 7. A missing period counts as 8 and gives class 4.
TEST(LightClassification, PeriodClasses) {
    struct Case {
        bool hasPeriod;
        int period;
        int cls;
    };
    // Isophase (7) leaves the period class alone unless the period is 8.
    const Case cases[] = {{true, 9, 9},  {true, 10, 0}, {true, 25, 0}, {true, 26, 1},  {true, 45, 2},
                          {true, 55, 3}, {true, 69, 4}, {true, 89, 5}, {true, 150, 6}, {true, 151, 9},
                          {false, 0, 4}};
    for (const auto& c : cases) {
        const LightRhythm r = ClassifyLight(c.hasPeriod, c.period, 0, true, 7);
        EXPECT_EQ(r.periodClass, c.cls) << c.period;
        EXPECT_EQ(r.mask, 0x01);
    }
    // Without a characteristic the class stays and no mask is set.
    const LightRhythm r = ClassifyLight(true, 30, 0, false, 0);
    EXPECT_EQ(r.periodClass, 1);
    EXPECT_FALSE(r.maskSet);
    EXPECT_EQ(ClassifyLight(false, 0, 0, false, 0).periodClass, 9);
}

TEST(LightClassification, CharacteristicTable) {
    struct Case {
        int ch, period, group;
        int cls;
        uint8_t mask;
    };
    // The mask is the bit that belongs to a light within each step of its class's rhythm. Some
    // combinations replace the class found from the period: characteristic 4 with group 2 keeps
    // class 2 at period 40, but moves to class 7 with another mask at 60. Unknown characteristics
    // end in class 9 without a mask.
    const Case cases[] = {
        {2, 40, 0, 2, 0x10}, {3, 40, 2, 2, 0x20}, {2, 40, 3, 2, 0x40}, {2, 40, 4, 2, 0x80},
        {2, 40, 5, 9, 0x10}, {2, 8, 0, 4, 0x10},  // period 8 of a flash: class 4
        {4, 40, 2, 2, 0x20}, {4, 60, 2, 7, 0x10}, {4, 50, 3, 3, 0x40}, {4, 8, 4, 6, 0x80},
        {4, 40, 0, 7, 0x08}, {4, 40, 9, 7, 0x80}, {4, 60, 3, 7, 0x20},
        {5, 20, 2, 0, 0x20}, {5, 40, 2, 7, 0x02}, {5, 20, 3, 0, 0x40}, {5, 8, 4, 2, 0x80},
        {5, 40, 0, 7, 0x01}, {5, 40, 9, 7, 0x80}, {5, 40, 3, 7, 0x04},
        {7, 40, 0, 2, 0x01}, {7, 8, 0, 4, 0x01},
        {8, 40, 0, 2, 0x02}, {8, 40, 2, 2, 0x04}, {8, 40, 3, 2, 0x08}, {8, 40, 4, 9, 0x02}, {8, 8, 0, 4, 0x02},
        {25, 40, 6, 7, 0x40}, {26, 40, 2, 9, 0x00}, {1, 40, 0, 9, 0x00}, {9, 40, 0, 9, 0x00},
    };
    for (const auto& c : cases) {
        // A period of 8 in the table stands for a light without one, so the flag is derived from
        // it.
        const bool hasPeriod = c.period != 8;
        const LightRhythm r = ClassifyLight(hasPeriod, hasPeriod ? c.period : 8, c.group, true, c.ch);
        EXPECT_EQ(r.periodClass, c.cls) << "ch " << c.ch << " period " << c.period << " group " << c.group;
        EXPECT_EQ(r.mask, c.mask) << "ch " << c.ch << " period " << c.period << " group " << c.group;
    }
}

TEST(LightSectors, LimitsThroughNorthAndNoLimits) {
    struct Case {
        int32_t s1, s2, a;
        bool in;
    };
    // Angles are tenths of a degree and both limits belong to the sector. From 3500 to 200 the
    // first limit is the larger, so the sector runs through north: 3550 and 100 are inside, 1000
    // is not. Two zero limits mean a light visible all round.
    const Case cases[] = {
        {3500, 200, 3550, true}, {3500, 200, 100, true}, {3500, 200, 1000, false}, {3500, 200, 3400, false},
        {0, 0, 1234, true},      {900, 1800, 900, true}, {900, 1800, 1800, true},  {900, 1800, 1801, false},
    };
    for (const auto& c : cases) EXPECT_EQ(LightInSector(c.s1, c.s2, c.a), c.in) << c.s1 << "-" << c.s2 << " " << c.a;
}

TEST(LightSectors, BearingFromOwnShip) {
    // Client coordinates, y down: the true bearing from the ship to the
    // light; exactly 360 is kept.
    struct Case {
        TPoint own, light;
        double azimuth;
        int32_t tenths;
    };
    const Case cases[] = {
        {{100, 100}, {100, 50}, 0.0, 3600},   // light north of the ship
        {{100, 100}, {150, 100}, 0.0, 900},   // east
        {{100, 100}, {100, 150}, 0.0, 1800},  // south
        {{100, 100}, {50, 100}, 0.0, 2700},   // west
        {{100, 100}, {150, 100}, 1.5707963267948966, 1800},  // course-up at 90: east is drawn up
    };
    // The direction on the screen plus the view's rotation gives the true bearing. In the last row
    // the light is drawn to the right, 90 degrees, and the view is turned by 90, which makes 1800.
    for (const auto& c : cases) EXPECT_EQ(LightBearingTenths(c.own, c.light, c.azimuth), c.tenths);
}

TEST(LightRhythms, TablesHaveTheirLengths) {
    const int lengths[] = {10, 15, 20, 25, 30, 40, 50, 60};
    for (int k = 0; k < kRhythmClasses; ++k) {
        EXPECT_EQ(kRhythmLength[k], lengths[k]);
        // Each class begins with a step in which all bits are dark and ends with one in which all
        // are lit, so a wrong length or a shifted table shows at once.
        EXPECT_EQ(gLightRhythms[k][0], 0x00);
        EXPECT_EQ(gLightRhythms[k][lengths[k] - 1], 0xFF);
    }
    EXPECT_EQ(gLightRhythms[0][5], 0xEB);
    EXPECT_EQ(gLightRhythms[7][54], 0xF8);
}

// The lights, their count and the phases are globals that the animation changes, so they are
// cleared before each test.
class LightAnimation : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(gLights, 0, sizeof gLights);
        std::memset(gLightPhase, 0, sizeof gLightPhase);
        gLightCount = 0;
    }
    void Add(TPoint at, int32_t s1, int32_t s2) {
        LightRecord& r = gLights[gLightCount++];
        r.PeriodClass = 0;
        r.PhaseMask = 0x08;  // class 0: lit at steps 1, 3, 5, 6, 7, 8, 9
        r.Sector1 = s1;
        r.Sector2 = s2;
        r.ScreenX = at.x;
        r.ScreenY = at.y;
    }
    // Advances the animation by one step and collects what it reports: the index of a light to be
    // redrawn and its new state. Lights that don't change on the screen are absent from the list.
    std::vector<std::pair<int, bool>> Step(TPoint own) {
        std::vector<std::pair<int, bool>> flashes;
        StepLightAnimation(own, 0.0, [&](int i, bool lit) { flashes.push_back({i, lit}); });
        return flashes;
    }
};

TEST_F(LightAnimation, FlashesInSectorAndNeverAtTheOwnShip) {
    const TPoint own{100, 100};
    Add({100, 50}, 0, 0);        // no sector: lit at every bearing
    Add({100, 100}, 0, 0);       // at the own ship's point: never toggled
    Add({100, 50}, 2000, 2500);  // seen at 180 degrees: out of sector
    EXPECT_TRUE(Step(own).empty());  // step 0: dark
    const auto lit = Step(own);      // step 1: lit
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_EQ(lit[0], (std::pair<int, bool>{0, true}));
    // PhaseState follows the rhythm while LitNow follows what is shown. The third light is in a
    // lit phase, but its bearing of 3600 is outside 2000 to 2500, so it stays dark; the second, at
    // the ship's own point, is passed over altogether.
    EXPECT_EQ(gLights[0].LitNow, 1);
    EXPECT_EQ(gLights[1].PhaseState, 0);  // left as it was
    EXPECT_EQ(gLights[2].LitNow, 0);
    EXPECT_EQ(gLights[2].PhaseState, 1);
    const auto dark = Step(own);  // step 2: dark again
    ASSERT_EQ(dark.size(), 1u);
    EXPECT_EQ(dark[0], (std::pair<int, bool>{0, false}));
    EXPECT_EQ(gLights[0].LitNow, 0);
    EXPECT_EQ(gLightPhase[0], 3);
}

TEST_F(LightAnimation, NoOwnShipPointMeansNoFlash) {
    Add({100, 50}, 0, 0);
    // The first step is dark anyway. The second would light up, but an own-ship point of (0, 0)
    // counts as no position, so even the phase state stays untouched.
    Step({0, 0});
    EXPECT_TRUE(Step({0, 0}).empty());
    EXPECT_EQ(gLights[0].PhaseState, 0);
}

TEST_F(LightAnimation, PhasesWrapAfterTheirLastStep) {
    for (int i = 0; i < 60; ++i) AdvanceLightPhases();
    // The remainders of 60 by the table lengths: 25 leaves 10, 40 leaves 20, 50 leaves 10, and the
    // other lengths divide it.
    const int expect[] = {0, 0, 0, 10, 0, 20, 10, 0};
    for (int k = 0; k < kRhythmClasses; ++k) EXPECT_EQ(gLightPhase[k], expect[k]) << k;
}

}  // namespace
