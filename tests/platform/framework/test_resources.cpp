#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QPixmap>

#include "TestApp.h"
#include "platform/framework/Resources.h"

namespace {

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        QtApp();
        InitResources();
    }
};

TEST_F(ResourceTest, EveryToolBarButtonHasADayAndANightGlyph) {
    for (int id = 101; id <= 139; ++id) {
        if (id == 128 || id == 132) continue;  // no such buttons
        for (int offset : {0, 40}) {
            TBitmap b = TBitmap::LoadResource(id + offset);
            ASSERT_FALSE(b.IsNull()) << id + offset;
            EXPECT_EQ(b.Width(), 21) << id + offset;
            EXPECT_EQ(b.Height(), 20) << id + offset;
        }
        EXPECT_FALSE(LoadResString(unsigned(id)).empty() && id != 139 && id != 135) << id;
    }
}

TEST_F(ResourceTest, PaletteGlyphsAndTheirTooltips) {
    for (int id : {98, 99, 50, 97, 51, 52, 53, 55, 89, 88, 86, 87, 57, 96})
        EXPECT_FALSE(TBitmap::LoadResource(id).IsNull()) << id;
    for (int id = 59; id <= 81; ++id) EXPECT_FALSE(TBitmap::LoadResource(id).IsNull()) << id;
    EXPECT_EQ(LoadResString(99), "WP calculator");
    EXPECT_EQ(LoadResString(98), "\nPrint WP list");
    char buf[8];
    EXPECT_EQ(LoadString(96, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "CHANGE ");
    EXPECT_EQ(LoadResString(4242), "");
}

TEST_F(ResourceTest, SymbolSheetMaskAndColoursCoverTheSamePixels) {
    TBitmap sheet = TBitmap::LoadResource(200);
    ASSERT_FALSE(sheet.IsNull());
    ASSERT_EQ(sheet.Width(), 17 * 17);
    ASSERT_EQ(sheet.Height(), 7 * 17);
    const QImage& img = sheet.Image();
    for (int shape = 0; shape < 17; ++shape) {
        int inked = 0;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 17; ++x) {
                bool shapePixel = img.pixel(17 * shape + x, y) == qRgb(0, 0, 0);
                inked += shapePixel;
                // Colour rows are black outside the shape, so SRCPAINT adds nothing there.
                if (shapePixel) continue;
                for (int row = 1; row <= 6; ++row) {
                    ASSERT_EQ(img.pixel(17 * shape + x, 17 * row + y), qRgb(0, 0, 0)) << shape << " row " << row;
                }
            }
        EXPECT_GT(inked, 8) << "shape " << shape;
    }
}

TEST_F(ResourceTest, CursorsHaveCentredHotSpotsAndTheIconLoads) {
    for (int id = 19994; id <= 19999; ++id) {
        TCursor c = TCursor::Load(id);
        EXPECT_EQ(c.Get().shape(), Qt::BitmapCursor) << id;
        EXPECT_EQ(c.Get().hotSpot(), QPoint(16, 16)) << id;
    }
    EXPECT_EQ(TCursor::Load(1).Get().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(QPixmap(":/icons/20001.png").isNull());
}

TEST_F(ResourceTest, SystemColoursAreTheProgramsOwn) {
    const int idx[2] = {COLOR_BTNFACE, COLOR_INFOBK};
    const TColor night[2] = {TColor(48, 48, 48), TColor(127, 127, 0)};
    TColor before = GetSysColor(COLOR_BTNFACE);
    ASSERT_TRUE(SetSysColors(2, idx, night));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), night[0]);
    EXPECT_EQ(QApplication::palette().color(QPalette::Button), QColor(48, 48, 48));
    EXPECT_EQ(QApplication::palette().color(QPalette::ToolTipBase), QColor(127, 127, 0));
    const TColor back[2] = {before, TColor(255, 255, 225)};
    SetSysColors(2, idx, back);
}

}  // namespace
