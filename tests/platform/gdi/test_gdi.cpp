#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "platform/gdi/Gdi.h"

// Fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }


namespace {

void EnsureApp() {
    static int argc = 1;
    static char arg0[] = "test";
    static char* argv[] = {arg0, nullptr};
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
}

class GdiTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApp(); }
};

QRgb Px(const TDC& dc, int x, int y) { return dc.Image().pixel(x, y); }

// A window's surface as the framework hands it out, counting invalidations.
class FakeWindow : public TSurfaceHost {
public:
    FakeWindow(int w, int h) : surface(std::make_shared<TSurface>(w, h)) {
        surface->onChanged = [this](const QRect& r) { changed |= r; };
        surface->onInvalidate = [this] { ++invalidations; };
    }
    std::shared_ptr<TSurface> GetSurface() override { return surface; }
    TPaintInfo BeginPaintInfo() override { return {true, TRect(0, 0, surface->Width(), surface->Height())}; }
    void EndPaintInfo() override { ++paintsEnded; }
    std::shared_ptr<TSurface> surface;
    QRect changed;
    int invalidations = 0;
    int paintsEnded = 0;
};

TEST_F(GdiTest, PenRasterOpsAreExactOn32BitPixels) {
    // Destination 0x00336699-ish pixel combined with pen 0x5AA5F0.
    const QRgb dst = qRgb(0x33, 0x66, 0x99);
    const uint32_t pen = 0x5AA5F0;  // r=5A g=A5 b=F0 once mapped through the pen colour
    const uint32_t d = dst & 0xffffff;
    struct Case { int rop; uint32_t expect; };
    const uint32_t s = (0x5Au << 16) | (0xA5u << 8) | 0xF0u;
    const Case cases[] = {
        {R2_COPYPEN, s},
        {R2_XORPEN, (s ^ d) & 0xffffff},
        {R2_NOT, ~d & 0xffffff},
        {R2_MASKPEN, s & d},
        {R2_NOTMASKPEN, ~(s & d) & 0xffffff},
        {R2_MERGEPEN, s | d},
    };
    (void)pen;
    for (const Case& c : cases) {
        TBitmap bmp(20, 20);
        TMemoryDC dc;
        dc.SelectObject(bmp);
        dc.FillRect(TRect(0, 0, 20, 20), TBrush(TColor(0x33, 0x66, 0x99)));
        dc.SelectObject(TPen(TColor(0x5A, 0xA5, 0xF0), 0));
        dc.SetROP2(c.rop);
        dc.MoveTo(2, 5);
        dc.LineTo(12, 5);
        EXPECT_EQ(Px(dc, 6, 5), 0xff000000u | c.expect) << "rop " << c.rop;
        EXPECT_EQ(Px(dc, 6, 6), dst) << "rop " << c.rop << " spilled";
        // The end point itself is not drawn.
        EXPECT_EQ(Px(dc, 12, 5), dst) << "rop " << c.rop;
        EXPECT_EQ(Px(dc, 2, 5), 0xff000000u | c.expect) << "rop " << c.rop;
    }
}

TEST_F(GdiTest, XorTwiceRestoresAndTouchesEachPixelOnce) {
    TBitmap bmp(40, 40);
    TMemoryDC dc(bmp);
    dc.FillRect(TRect(0, 0, 40, 40), TBrush(TColor(10, 200, 30)));
    QImage before = dc.Image().copy();
    dc.SetROP2(R2_XORPEN);
    dc.SelectObject(TPen(TColor::White, 0));
    dc.SelectObject(TBrush::Null());
    const TPoint poly[] = {{5, 5}, {30, 8}, {20, 30}, {5, 5}};
    for (int pass = 0; pass < 2; ++pass) {
        dc.Rectangle(3, 3, 35, 35);
        dc.Polyline(poly, 4);
        if (pass == 0) {
            // A rectangle's corner pixel flips once: it is not drawn twice.
            EXPECT_EQ(Px(dc, 3, 3), before.pixel(3, 3) ^ 0x00ffffffu);
            EXPECT_EQ(Px(dc, 34, 34), before.pixel(34, 34) ^ 0x00ffffffu);
        }
    }
    EXPECT_EQ(dc.Image(), before);
}

TEST_F(GdiTest, RectangleRightAndBottomAreExclusive) {
    TBitmap bmp(20, 20);
    TMemoryDC dc(bmp);
    dc.FillRect(TRect(0, 0, 20, 20), TBrush(TColor::White));
    dc.SelectObject(TPen(TColor::LtRed, 1));
    dc.SelectObject(TBrush(TColor::LtBlue));
    dc.Rectangle(2, 3, 10, 12);
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    EXPECT_EQ(Px(dc, 2, 3), red);
    EXPECT_EQ(Px(dc, 9, 11), red);
    EXPECT_EQ(Px(dc, 10, 11), white);
    EXPECT_EQ(Px(dc, 9, 12), white);
    EXPECT_EQ(Px(dc, 5, 6), blue);
    // FillRect: right and bottom exclusive too.
    dc.FillRect(TRect(12, 12, 15, 14), TBrush(TColor::Black));
    EXPECT_EQ(Px(dc, 14, 13), qRgb(0, 0, 0));
    EXPECT_EQ(Px(dc, 15, 13), white);
    EXPECT_EQ(Px(dc, 14, 14), white);
}

TEST_F(GdiTest, BlitRasterOpsAreExact) {
    const QRgb a = qRgb(0xF0, 0x0F, 0x3C), b = qRgb(0x55, 0xAA, 0x99);
    struct Case { uint32_t rop; QRgb expect; };
    const Case cases[] = {
        {SRCCOPY, a},
        {SRCAND, 0xff000000u | (a & b)},
        {SRCPAINT, 0xff000000u | (a | b)},
        {SRCINVERT, 0xff000000u | ((a ^ b) & 0xffffff)},
    };
    for (const Case& c : cases) {
        TMemoryDC src(TBitmap(16, 16));
        src.FillRect(TRect(0, 0, 16, 16), TBrush(TColor(0xF0, 0x0F, 0x3C)));
        TMemoryDC dst(TBitmap(16, 16));
        dst.FillRect(TRect(0, 0, 16, 16), TBrush(TColor(0x55, 0xAA, 0x99)));
        dst.BitBlt(4, 4, 8, 8, src, 0, 0, c.rop);
        EXPECT_EQ(Px(dst, 4, 4), c.expect) << std::hex << c.rop;
        EXPECT_EQ(Px(dst, 11, 11), c.expect) << std::hex << c.rop;
        EXPECT_EQ(Px(dst, 12, 12), b) << std::hex << c.rop;
        EXPECT_EQ(Px(dst, 3, 4), b) << std::hex << c.rop;
    }
}

// A masked copy sets what SRCAND from the mask and then SRCPAINT from the
// pixels set, inside the destination, over its edges and inside a clip.
// A masked copy, and the same kept as the pixels it sets, set what a copy
// through the mask and one of the pixels set.
TEST_F(GdiTest, MaskedAndKeptCopiesSetWhatTheTwoBlitsSet) {
    auto pattern = [](TDC& dc, int w, int h, int seed) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                dc.SetPixel(x, y, TColor((x * 37 + seed) & 0xff, (y * 91 + seed) & 0xff, (x * y + seed) & 0xff));
    };
    TMemoryDC mask(TBitmap(20, 20)), paint(TBitmap(20, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool keep = (x + y) % 3 == 0, combine = (x + 2 * y) % 7 == 1;
            mask.SetPixel(x, y, combine ? TColor(128, 64, 200) : keep ? TColor(255, 255, 255) : TColor(0, 0, 0));
            paint.SetPixel(x, y, combine ? TColor(3, 40, 17) : keep ? TColor(0, 0, 0) : TColor(x * 12, 200, y * 12));
        }
    const TKeptBlit kept(mask, TPoint(2, 3), paint, TPoint(2, 3), TSize(14, 12));
    struct Case {
        const char* what;
        TPoint at;
        bool clip;
        TPoint origin;  // the destination's viewport origin
    } cases[] = {
        {"inside", {10, 10}, false, {0, 0}},
        {"over the right and bottom edges", {40, 44}, false, {0, 0}},
        {"over the left and top edges", {-6, -9}, false, {0, 0}},
        {"inside a clip", {10, 10}, true, {0, 0}},
        {"shifted by the viewport", {10, 10}, false, {3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryDC one(TBitmap(50, 50)), two(TBitmap(50, 50)), three(TBitmap(50, 50));
        for (TMemoryDC* dc : {&one, &two, &three}) {
            pattern(*dc, 50, 50, 7);
            if (c.clip) dc->SelectClipRect(TRect(12, 12, 20, 25));
            dc->SetViewportOrg(c.origin);
        }
        one.MaskedBlt(c.at.x, c.at.y, 14, 12, mask, TPoint(2, 3), paint, TPoint(2, 3));
        two.BitBlt(c.at.x, c.at.y, 14, 12, mask, 2, 3, SRCAND);
        two.BitBlt(c.at.x, c.at.y, 14, 12, paint, 2, 3, SRCPAINT);
        three.DrawKept(c.at.x, c.at.y, kept);
        for (TMemoryDC* dc : {&one, &two, &three}) dc->Surface().EndPainting();
        EXPECT_TRUE(one.Image() == two.Image());
        EXPECT_TRUE(three.Image() == two.Image());
    }
}

TEST_F(GdiTest, PaletteIndexColoursResolveThroughTheSelectedPaletteAtDrawTime) {
    PALETTEENTRY entries[256] = {};
    entries[9] = {10, 20, 30, PC_RESERVED};
    entries[200] = {250, 128, 1, PC_RESERVED};
    TPalette pal(entries, 256);
    TMemoryDC dc(TBitmap(10, 10));
    // A pen made before the palette is selected still resolves at draw time.
    TPen pen(TColor::PaletteIndex(200), 0);
    dc.SelectObject(pal);
    dc.RealizePalette();
    dc.FillRect(TRect(0, 0, 10, 10), TBrush(TColor::PaletteIndex(9)));
    EXPECT_EQ(Px(dc, 5, 5), qRgb(10, 20, 30));
    dc.SelectObject(pen);
    dc.MoveTo(0, 2);
    dc.LineTo(9, 2);
    EXPECT_EQ(Px(dc, 4, 2), qRgb(250, 128, 1));
    // Animating changes what the next primitive draws; what is drawn stays.
    PALETTEENTRY night = {1, 2, 3, PC_RESERVED};
    pal.AnimatePalette(9, 1, &night);
    EXPECT_EQ(Px(dc, 5, 5), qRgb(10, 20, 30));
    dc.FillRect(TRect(0, 0, 10, 1), TBrush(TColor::PaletteIndex(9)));
    EXPECT_EQ(Px(dc, 5, 0), qRgb(1, 2, 3));
    // Out of range takes entry 0; without a palette the default one serves.
    dc.SetPixel(1, 1, TColor::PaletteIndex(300));
    EXPECT_EQ(Px(dc, 1, 1), qRgb(0, 0, 0));
    TMemoryDC plain(TBitmap(4, 4));
    plain.SetPixel(0, 0, TColor::PaletteIndex(19));
    EXPECT_EQ(Px(plain, 0, 0), qRgb(255, 255, 255));
}

TEST_F(GdiTest, AnimatingAPaletteInvalidatesOnlyWindowsShowingIt) {
    PALETTEENTRY e[4] = {};
    TPalette shown(e, 4), other(e, 4);
    FakeWindow a(10, 10), b(10, 10);
    {
        TClientDC dc(a);
        dc.SelectObject(shown);
    }
    TClientDC keep(b);
    keep.SelectObject(other);
    shown.AnimatePalette(0, 4, e);
    EXPECT_EQ(a.invalidations, 1);
    EXPECT_EQ(b.invalidations, 0);
}

TEST_F(GdiTest, PatternBrushZeroBitsTakeTextColourOneBitsBackground) {
    const uint16_t rows[8] = {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00};
    uint8_t bits[16];
    for (int i = 0; i < 8; ++i) {
        bits[2 * i] = uint8_t(rows[i]);
        bits[2 * i + 1] = 0;
    }
    TBitmap pattern(8, 8, 1, 1, bits);
    TBrush hatch(pattern);
    TMemoryDC dc(TBitmap(16, 16));
    dc.SetTextColor(TColor::White);
    dc.SetBkColor(TColor::Black);
    dc.FillRect(TRect(0, 0, 16, 16), hatch);
    // Row 0 = 0x88: bits at x = 0 and 4 set -> background (black); others text (white).
    EXPECT_EQ(Px(dc, 0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(Px(dc, 4, 0), qRgb(0, 0, 0));
    EXPECT_EQ(Px(dc, 1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(Px(dc, 8, 0), qRgb(0, 0, 0));  // the pattern repeats from the device origin
    EXPECT_EQ(Px(dc, 2, 2), qRgb(0, 0, 0));
    EXPECT_EQ(Px(dc, 0, 1), qRgb(255, 255, 255));
    // MASKPEN with the hatch over a colour keeps the colour only under white.
    TMemoryDC m(TBitmap(8, 8));
    m.FillRect(TRect(0, 0, 8, 8), TBrush(TColor(0, 200, 0)));
    m.SetTextColor(TColor::White);
    m.SetBkColor(TColor::Black);
    m.SetROP2(R2_MASKPEN);
    m.SelectObject(TPen::Null());
    m.SelectObject(hatch);
    const TPoint tri[] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    m.Polygon(tri, 4);
    EXPECT_EQ(Px(m, 0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(Px(m, 1, 1), qRgb(0, 200, 0));
}

// Bounding box of pixels that differ from `bg`.
QRect InkBox(const QImage& img, QRgb bg) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != bg) box |= QRect(x, y, 1, 1);
    return box;
}

// Extents of plus or minus one (the chart flips y) are mapped in integers:
// every point comes out where the scaled and rounded mapping puts it, at
// either sign, with origins on both sides, and at extents too large for that.
TEST_F(GdiTest, LogicalPointsMapAsTheRoundedScaleAtAnyExtents) {
    struct Case {
        TSize win, vp;
    } cases[] = {{{1, 1}, {1, -1}},           {{1, -1}, {1, 1}},          {{-3, 3}, {3, 3}},
                 {{5, 5}, {-5, 5}},           {{2, 3}, {4, -3}},          {{3, 7}, {-2, 5}},
                 {{1 << 21, 1}, {-(1 << 21), -1}}, {{(1 << 21) + 1, 3}, {-((1 << 21) + 1), 3}},
                 {{(1 << 30), 1}, {(1 << 30), -1}}};
    const int values[] = {0, 1, -1, 7, -7, 12345, -98765, 1 << 20, -(1 << 24), 2000000000, -2000000000};
    auto reference = [](int v, int winOrg, int winExt, int vpExt, int vpOrg) {
        return int64_t(std::llround(double(int64_t(v) - winOrg) * vpExt / winExt)) + vpOrg;
    };
    auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    for (const Case& c : cases) {
        TMemoryDC dc(TBitmap(4, 4));
        dc.SetMapMode(MM_ANISOTROPIC);
        dc.SetWindowExt(c.win);
        dc.SetViewportExt(c.vp);
        dc.SetWindowOrg(TPoint(-11, 17));
        dc.SetViewportOrg(TPoint(960, 540));
        for (int x : values)
            for (int y : values) {
                const int64_t wx = reference(x, -11, c.win.cx, c.vp.cx, 960), wy = reference(y, 17, c.win.cy, c.vp.cy, 540);
                if (int64_t(x) + 11 > INT32_MAX || !fits(wx) || !fits(wy)) continue;
                const TPoint want{int(wx), int(wy)};
                EXPECT_EQ(dc.LPtoDP(TPoint(x, y)), want)
                    << x << "," << y << " window " << c.win.cx << "x" << c.win.cy << " viewport " << c.vp.cx << "x" << c.vp.cy;
            }
    }
}

TEST_F(GdiTest, ChartMappingIsYUpWithTextUprightAndAligned) {
    const int w = 200, h = 120, cx = 100, cy = 60;
    TMemoryDC dc(TBitmap(w, h));
    dc.FillRect(TRect(0, 0, w, h), TBrush(TColor::White));
    TSize oldVe;
    TPoint oldVo;
    int oldMode = dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetViewportExt(TSize(1, -1), &oldVe);
    dc.SetViewportOrg(TPoint(cx, cy), &oldVo);
    dc.SetWindowExt(TSize(1, 1));
    dc.SetWindowOrg(TPoint(0, 0));
    // Geometry: view point (10, 20) is client (110, 40).
    dc.SetPixel(10, 20, TColor::LtRed);
    EXPECT_EQ(dc.Image().pixel(110, 40), qRgb(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(10, 20), TColor::LtRed);
    // A view rectangle whose bottom is below its top still fills its span.
    dc.SelectObject(TPen::Null());
    dc.SelectObject(TBrush(TColor::LtBlue));
    dc.Rectangle(-cx, cy - h, w - cx, cy - h + 10);  // the bottom 10 rows of the client
    EXPECT_EQ(dc.Image().pixel(0, h - 1), qRgb(0, 0, 255));
    EXPECT_EQ(dc.Image().pixel(w - 1, h - 10), qRgb(0, 0, 255));
    EXPECT_EQ(dc.Image().pixel(w - 1, h - 11), qRgb(255, 255, 255));

    // Text at view (0, 0), bottom-centre aligned: ink sits above the point and
    // reads upright (the wide top bar of a "T" above its stem).
    TMemoryDC t(TBitmap(w, h));
    t.FillRect(TRect(0, 0, w, h), TBrush(TColor::White));
    t.SetMapMode(MM_ANISOTROPIC);
    t.SetViewportExt(TSize(1, -1));
    t.SetViewportOrg(TPoint(cx, cy));
    t.SelectObject(TFont("Arial", -24, 0, 0, 0, FW_BOLD));
    t.SetTextAlign(TA_BOTTOM | TA_CENTER);
    t.SetBkMode(TRANSPARENT);
    t.SetTextColor(TColor::Black);
    t.TextOut(0, 0, std::string_view("T"));
    QRect ink = InkBox(t.Image(), qRgb(255, 255, 255));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.bottom(), cy);
    EXPECT_GT(ink.bottom(), cy - 10);
    EXPECT_NEAR(ink.center().x(), cx, 3);
    int topRow = 0, bottomRow = 0;
    for (int x = 0; x < w; ++x) {
        topRow += t.Image().pixel(x, ink.top() + 1) != qRgb(255, 255, 255);
        bottomRow += t.Image().pixel(x, ink.bottom() - 1) != qRgb(255, 255, 255);
    }
    EXPECT_GT(topRow, 2 * bottomRow) << "text drawn upside down";
    TSize ext = t.GetTextExtent(std::string_view("T"));
    EXPECT_GE(ext.cx, ink.width());
    EXPECT_GT(ext.cy, 20);

    // TA_LEFT | TA_BOTTOM at a view point: ink starts at its x, ends above it.
    t.FillRect(TRect(-cx, cy, w - cx, cy - h), TBrush(TColor::White));
    EXPECT_EQ(InkBox(t.Image(), qRgb(255, 255, 255)), QRect());
    t.SetTextAlign(TA_BOTTOM | TA_LEFT);
    t.TextOut(-50, -20, std::string_view("L"));
    ink = InkBox(t.Image(), qRgb(255, 255, 255));
    EXPECT_GE(ink.left(), cx - 50);
    EXPECT_LT(ink.left(), cx - 50 + 6);
    EXPECT_LE(ink.bottom(), cy + 20);

    // The previous mapping comes back.
    EXPECT_EQ(dc.SetMapMode(oldMode), MM_ANISOTROPIC);
    EXPECT_EQ(oldVe, TSize(1, 1));
    EXPECT_EQ(oldVo, TPoint(0, 0));
}

TEST_F(GdiTest, OpaqueClippedTextStaysInItsRectangle) {
    TMemoryDC dc(TBitmap(100, 40));
    dc.FillRect(TRect(0, 0, 100, 40), TBrush(TColor::White));
    dc.SelectObject(TFont("MS Sans Serif", -16));
    dc.SetBkColor(TColor::LtYellow);
    dc.SetTextColor(TColor::Black);
    TRect r(10, 10, 40, 30);
    dc.ExtTextOut(12, 12, ETO_OPAQUE | ETO_CLIPPED, &r, std::string_view("WWWWWWWWWW"));
    QRect ink = InkBox(dc.Image(), qRgb(255, 255, 255));
    EXPECT_EQ(ink, QRect(10, 10, 30, 20));
    EXPECT_EQ(dc.Image().pixel(10, 10), qRgb(255, 255, 0));
}

// The ink of a text drawn in a pure colour on white: each pixel it touches
// is that colour blended with white, so the colour's full channels stay
// 255 and the others stay equal; `wrong` counts the channels that do not.
struct TextInk {
    int pixels = 0, wrong = 0;
};
TextInk InkIn(const QImage& img, const QRect& area, QRgb colour) {
    TextInk ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (c == qRgb(255, 255, 255)) continue;
            ++ink.pixels;
            const int ch[3] = {qRed(c), qGreen(c), qBlue(c)}, want[3] = {qRed(colour), qGreen(colour), qBlue(colour)};
            int other = -1;
            for (int i = 0; i < 3; ++i) {
                if (want[i] == 255) {
                    if (ch[i] != 255) ++ink.wrong;
                } else if (other < 0) {
                    other = ch[i];
                } else if (ch[i] != other) {
                    ++ink.wrong;
                }
            }
        }
    return ink;
}

TEST_F(GdiTest, KeptWidthsAndMetricsAreThoseOfTheirOwnFont) {
    // Sizes, weights and faces that give the same texts other widths.
    const TFont fonts[] = {TFont("Arial", -10), TFont("Arial", -14), TFont("Arial", -10, 0, 0, 0, FW_BOLD),
                           TFont("Courier New", -10), TFont("Arial", 16), TFont("Arial", -10)};
    const QString texts[] = {"12", "13", "7", "Fl(2)WR 6s 13m 16M", "Testhavn Entrance", "", "12 "};
    // Twice over, in one order and then the other: the second round is
    // answered from what the first kept.
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < 6; ++k) {
            const TFont& f = fonts[round == 0 ? k : 5 - k];
            const QFontMetrics fresh(f.QtFont());
            for (const QString& t : texts) EXPECT_EQ(f.Width(t), fresh.horizontalAdvance(t)) << k << " " << t.toStdString();
            EXPECT_EQ(f.Ascent(), fresh.ascent());
            EXPECT_EQ(f.Descent(), fresh.descent());
            EXPECT_EQ(f.Height(), fresh.height());
        }
    // Not the same widths by chance: the sizes and weights tell them apart.
    const QString t = "Fl(2)WR 6s 13m 16M";
    EXPECT_LT(fonts[0].Width(t), fonts[1].Width(t));
    EXPECT_LT(fonts[0].Width(t), fonts[2].Width(t));
    EXPECT_NE(fonts[0].Width(t), fonts[3].Width(t));
    EXPECT_NE(fonts[0].Height(), fonts[1].Height());
    EXPECT_EQ(fonts[0].Width(t), fonts[5].Width(t));  // the same font made twice
    EXPECT_LT(fonts[0].Width("12"), fonts[0].Width("12 "));
}

TEST_F(GdiTest, TextExtentFollowsTheSelectedFontAndTheScale) {
    TMemoryDC dc(TBitmap(40, 40));
    const TFont small("Arial", -10), large("Arial", -14);
    const std::string_view text("Fl(2)WR 6s");
    dc.SelectObject(small);
    const TSize a = dc.GetTextExtent(text);
    dc.SelectObject(large);
    const TSize b = dc.GetTextExtent(text);
    dc.SelectObject(small);
    EXPECT_EQ(dc.GetTextExtent(text), a);
    EXPECT_EQ(a.cx, QFontMetrics(small.QtFont()).horizontalAdvance("Fl(2)WR 6s"));
    EXPECT_EQ(b.cx, QFontMetrics(large.QtFont()).horizontalAdvance("Fl(2)WR 6s"));
    EXPECT_LT(a.cx, b.cx);
    EXPECT_LT(a.cy, b.cy);
    // Two device pixels a unit: measured in the font made for that scale,
    // not the kept width of scale 1 halved.
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowExt(TSize(1, 1));
    dc.SetViewportExt(TSize(2, 2));
    const QFontMetrics scaled(small.QtFont(2.0));
    EXPECT_EQ(dc.GetTextExtent(text),
              TSize(int(std::lround(scaled.horizontalAdvance("Fl(2)WR 6s") / 2.0)), int(std::lround(scaled.height() / 2.0))));
    dc.SetViewportExt(TSize(1, 1));
    EXPECT_EQ(dc.GetTextExtent(text), a);
}

TEST_F(GdiTest, EachTextTakesItsOwnColourWhateverWasDrawnBefore) {
    PALETTEENTRY entries[2] = {{255, 0, 0, 0}, {0, 0, 255, 0}};
    TPalette pal(entries, 2);
    TMemoryDC dc(TBitmap(400, 60));
    dc.FillRect(TRect(0, 0, 400, 60), TBrush(TColor::White));
    dc.SelectObject(pal);
    dc.SelectObject(TFont("Arial", -24, 0, 0, 0, FW_BOLD));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextAlign(TA_LEFT | TA_TOP);
    // Text after text of another colour, of the same colour, after a line
    // of the text's colour (3 pixels wide), and in a palette colour whose
    // entry changed after the text before it.
    dc.SetTextColor(TColor::LtRed);
    dc.TextOut(0, 0, std::string_view("W"));
    dc.SetTextColor(TColor::LtBlue);
    dc.TextOut(40, 0, std::string_view("W"));
    dc.TextOut(80, 0, std::string_view("W"));
    dc.SelectObject(TPen(TColor::LtBlue, 3));
    dc.MoveTo(120, 50);
    dc.LineTo(390, 50);
    dc.TextOut(120, 0, std::string_view("W"));
    dc.SetTextColor(TColor::PaletteIndex(0));
    dc.TextOut(160, 0, std::string_view("W"));
    entries[0] = {0, 255, 0, 0};
    pal.SetPaletteEntries(0, 1, entries);
    dc.TextOut(200, 0, std::string_view("W"));
    dc.SelectObject(TPen(TColor::LtGreen, 1, PS_DOT));
    dc.MoveTo(0, 56);
    dc.LineTo(390, 56);
    dc.TextOut(240, 0, std::string_view("W"));
    const QRgb want[] = {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(255, 0, 0),
                         qRgb(0, 255, 0), qRgb(0, 255, 0)};
    for (int i = 0; i < 7; ++i) {
        const TextInk ink = InkIn(dc.Image(), QRect(i * 40, 0, 40, 40), want[i]);
        EXPECT_GT(ink.pixels, 40) << "text " << i;
        EXPECT_EQ(ink.wrong, 0) << "text " << i;
    }
    // The line kept its own width and colour between the texts.
    for (int y = 48; y <= 52; ++y) EXPECT_EQ(Px(dc, 300, y), y >= 49 && y <= 51 ? qRgb(0, 0, 255) : qRgb(255, 255, 255)) << y;
}

TEST_F(GdiTest, TextKeepsTheClipOfItsContextAndLeavesItsRectangleBehind) {
    TMemoryDC dc(TBitmap(200, 40));
    dc.FillRect(TRect(0, 0, 200, 40), TBrush(TColor::White));
    dc.SelectObject(TFont("Arial", -24, 0, 0, 0, FW_BOLD));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(TColor::Black);
    // Two texts across the edge of the clip: both cut at it.
    dc.SelectClipRect(TRect(0, 0, 50, 40));
    dc.TextOut(30, 0, std::string_view("WW"));
    dc.TextOut(30, 0, std::string_view("MM"));
    EXPECT_EQ(InkBox(dc.Image(), qRgb(255, 255, 255)).right(), 49);
    // Without it, the next text reaches past that edge.
    dc.ClearClip();
    dc.TextOut(30, 0, std::string_view("WW"));
    EXPECT_GT(InkBox(dc.Image(), qRgb(255, 255, 255)).right(), 60);
    // A text clipped to its rectangle, then a text and a line beyond that
    // rectangle: both drawn.
    dc.FillRect(TRect(0, 0, 200, 40), TBrush(TColor::White));
    const TRect r(0, 0, 20, 30);
    dc.ExtTextOut(0, 0, ETO_CLIPPED, &r, std::string_view("WWW"));
    EXPECT_EQ(InkBox(dc.Image(), qRgb(255, 255, 255)).right(), 19);
    dc.TextOut(100, 0, std::string_view("W"));
    EXPECT_GE(InkBox(dc.Image(), qRgb(255, 255, 255)).right(), 110);
    dc.SelectObject(TPen(TColor::Black, 1));
    dc.MoveTo(0, 35);
    dc.LineTo(199, 35);
    EXPECT_EQ(Px(dc, 150, 35), qRgb(0, 0, 0));
}

TEST_F(GdiTest, SelectReturnsThePreviousObjectAndSaveRestoreRoundTrips) {
    TMemoryDC dc(TBitmap(4, 4));
    TPen red(TColor::LtRed, 2), blue(TColor::LtBlue, 3, PS_DOT);
    TPen first = dc.SelectObject(red);
    EXPECT_EQ(dc.SelectObject(blue), red);
    EXPECT_EQ(dc.SelectObject(first), blue);
    TBitmap b1(4, 4), b2(6, 6);
    TBitmap stock = dc.SelectObject(b1);
    EXPECT_EQ(dc.SelectObject(b2), b1);
    EXPECT_EQ(dc.Image().width(), 6);

    int saved = dc.SaveDC();
    dc.SelectObject(red);
    dc.SetTextColor(TColor::LtGreen);
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetViewportOrg(TPoint(3, 3));
    dc.SelectObject(b1);
    EXPECT_TRUE(dc.RestoreDC(saved));
    EXPECT_EQ(dc.GetPen(), first);
    EXPECT_EQ(dc.GetTextColor(), TColor::Black);
    EXPECT_EQ(dc.GetMapMode(), MM_TEXT);
    EXPECT_EQ(dc.LPtoDP(TPoint(1, 1)), TPoint(1, 1));
    EXPECT_EQ(dc.Image().width(), 6);  // the bitmap selected at the save is back
    EXPECT_FALSE(dc.RestoreDC(-1));  // nothing left to restore
    dc.RestoreObjects();
    EXPECT_EQ(dc.Image().width(), 1);
}

TEST_F(GdiTest, WindowContextDrawsOnTheRetainedSurfaceAndReportsWhere) {
    FakeWindow win(50, 50);
    {
        TClientDC dc(win);
        dc.FillRect(TRect(5, 5, 15, 10), TBrush(TColor::LtGreen));
    }
    EXPECT_EQ(win.surface->Image().pixel(6, 6), qRgb(0, 255, 0));
    EXPECT_TRUE(win.changed.contains(QRect(5, 5, 10, 5)));
    // A second context open at the same time on the same surface.
    TClientDC keep(win);
    {
        TPaintDC paint(win);
        EXPECT_TRUE(paint.Ps.fErase);
        paint.SetPixel(0, 0, TColor::LtRed);
        keep.SetPixel(1, 0, TColor::LtBlue);
    }
    EXPECT_EQ(win.paintsEnded, 1);
    EXPECT_EQ(win.surface->Image().pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(win.surface->Image().pixel(1, 0), qRgb(0, 0, 255));
    // Resizing keeps what is drawn.
    win.surface->Resize(80, 60, Qt::white);
    EXPECT_EQ(win.surface->Image().pixel(6, 6), qRgb(0, 255, 0));
    keep.SetPixel(70, 55, TColor::Black);
    EXPECT_EQ(win.surface->Image().pixel(70, 55), qRgb(0, 0, 0));
}

// A copy of a whole buffer onto a window tells it only what the copy
// changed: an unchanged dynamic layer asks for no repaint.
TEST_F(GdiTest, ACopyOntoAWindowReportsOnlyWhatItChanged) {
    FakeWindow win(60, 40);
    TMemoryDC buffer(TBitmap(60, 40));
    buffer.FillRect(TRect(0, 0, 60, 40), TBrush(TColor(10, 20, 30)));
    TClientDC dc(win);
    dc.BitBlt(0, 0, 60, 40, buffer, 0, 0, SRCCOPY);
    EXPECT_EQ(win.changed, QRect(0, 0, 60, 40));
    win.changed = QRect();
    dc.BitBlt(0, 0, 60, 40, buffer, 0, 0, SRCCOPY);
    EXPECT_TRUE(win.changed.isEmpty()) << "the same pixels again";
    buffer.SetPixel(12, 7, TColor::LtRed);
    buffer.SetPixel(30, 20, TColor::LtRed);
    dc.BitBlt(0, 0, 60, 40, buffer, 0, 0, SRCCOPY);
    EXPECT_EQ(win.changed, QRect(12, 7, 19, 14));
    EXPECT_EQ(win.surface->Image(), buffer.Image());
    // Copied to another place, as a part of the buffer.
    win.changed = QRect();
    dc.BitBlt(40, 30, 10, 5, buffer, 10, 5, SRCCOPY);
    EXPECT_EQ(win.changed, QRect(42, 32, 1, 1));
    EXPECT_EQ(win.surface->Image().pixel(42, 32), qRgb(255, 0, 0));
}

// The copy and its comparison go by blocks of pixels: every row width,
// a difference at either end of a block or a row, and source pixels whose
// unused top byte is not set (a window pixel is opaque all the same).
TEST_F(GdiTest, ACopyOntoAWindowSetsAndReportsEveryChangedPixelAtAnyWidth) {
    std::mt19937 rng(31);
    for (const int w : {1, 2, 3, 4, 5, 7, 8, 9, 12, 17, 31, 64}) {
        const int h = 5;
        for (int round = 0; round < 40; ++round) {
            QImage screen(w, h, QImage::Format_RGB32), source(w, h, QImage::Format_RGB32);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const QRgb base = 0xff000000u | (rng() & 0xffffffu);
                    reinterpret_cast<QRgb*>(screen.scanLine(y))[x] = base;
                    // The same colour, with or without the top byte, or another.
                    const uint32_t pick = rng() % 16;
                    const QRgb colour = pick == 0 ? (rng() & 0xffffffu) : base & 0xffffffu;
                    reinterpret_cast<QRgb*>(source.scanLine(y))[x] = colour | (rng() % 2 ? 0xff000000u : 0u);
                }
            if (round % 4 == 0) {  // one change only, at a row's or a block's edge
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        reinterpret_cast<QRgb*>(source.scanLine(y))[x] = reinterpret_cast<QRgb*>(screen.scanLine(y))[x];
                // A row's ends, the start of its last block and the end of the one before.
                const int lastBlock = (w - 1) / 4 * 4;
                const int x = std::vector<int>{0, w - 1, lastBlock, std::max(0, lastBlock - 1)}[(round / 4) % 4];
                reinterpret_cast<QRgb*>(source.scanLine(round % h))[x] ^= 0x000100u;
            }
            QRect expectChanged;
            QImage expect(w, h, QImage::Format_RGB32);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const QRgb s = reinterpret_cast<const QRgb*>(source.constScanLine(y))[x] | 0xff000000u;
                    if (s != reinterpret_cast<const QRgb*>(screen.constScanLine(y))[x]) expectChanged |= QRect(x, y, 1, 1);
                    reinterpret_cast<QRgb*>(expect.scanLine(y))[x] = s;
                }
            FakeWindow win(w, h);
            win.surface->MutableImage() = screen.copy();  // its own pixels, written in place
            TMemoryDC buffer{TBitmap(source)};
            TClientDC dc(win);
            dc.BitBlt(0, 0, w, h, buffer, 0, 0, SRCCOPY);
            ASSERT_EQ(win.changed, expectChanged) << "width " << w << " round " << round;
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(std::memcmp(win.surface->Image().constScanLine(y), expect.constScanLine(y), size_t(w) * 4), 0)
                    << "width " << w << " round " << round << " row " << y;
        }
    }
}

TEST_F(GdiTest, MonochromeBitmapBlitsInTheContextColours) {
    const uint8_t bits[2] = {0x80, 0x00};  // one row: leftmost pixel set
    TBitmap mono(2, 1, 1, 1, bits);
    TMemoryDC src(mono);
    TMemoryDC dst(TBitmap(2, 1));
    dst.SetTextColor(TColor::LtRed);
    dst.SetBkColor(TColor::LtBlue);
    dst.BitBlt(0, 0, 2, 1, src, 0, 0, SRCCOPY);
    EXPECT_EQ(Px(dst, 0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(Px(dst, 1, 0), qRgb(255, 0, 0));
}

}  // namespace

namespace {

TEST_F(GdiTest, TransparentBlitLeavesTheKeyColourOut) {
    TMemoryDC src(TBitmap(4, 1));
    src.SetPixel(0, 0, TColor(192, 192, 192));
    src.SetPixel(1, 0, TColor::LtRed);
    src.SetPixel(2, 0, TColor(192, 192, 192));
    src.SetPixel(3, 0, TColor::Black);
    TMemoryDC dst(TBitmap(6, 1));
    dst.FillRect(TRect(0, 0, 6, 1), TBrush(TColor::LtBlue));
    dst.TransparentBlt(TRect(1, 0, 5, 1), src, TPoint(0, 0), TColor(192, 192, 192));
    const QRgb expect[6] = {qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 0, 0), qRgb(0, 0, 255)};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(Px(dst, x, 0), expect[x]) << x;
}

}  // namespace

namespace {

QRect Ink(const QImage& img, QRgb bg) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != bg) box |= QRect(x, y, 1, 1);
    return box;
}

TEST_F(GdiTest, ShapesStayInsideTheirRectanglesWhateverTheCornerOrder) {
    struct Case {
        const char* name;
        std::function<void(TDC&)> draw;
        QRect within;
    };
    const Case cases[] = {
        {"ellipse", [](TDC& dc) { dc.Ellipse(3, 3, 13, 13); }, QRect(3, 3, 10, 10)},
        {"ellipse reversed", [](TDC& dc) { dc.Ellipse(13, 13, 3, 3); }, QRect(3, 3, 10, 10)},
        {"round rect", [](TDC& dc) { dc.RoundRect(2, 4, 18, 12, 6, 4); }, QRect(2, 4, 16, 8)},
        {"rectangle reversed", [](TDC& dc) { dc.Rectangle(18, 12, 2, 4); }, QRect(2, 4, 16, 8)},
    };
    for (const Case& c : cases) {
        TMemoryDC dc(TBitmap(24, 20));
        dc.FillRect(TRect(0, 0, 24, 20), TBrush(TColor::White));
        dc.SelectObject(TPen(TColor::Black, 1));
        dc.SelectObject(TBrush(TColor::LtGreen));
        c.draw(dc);
        QRect ink = Ink(dc.Image(), qRgb(255, 255, 255));
        EXPECT_FALSE(ink.isEmpty()) << c.name;
        EXPECT_TRUE(c.within.contains(ink)) << c.name << " ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
        EXPECT_EQ(dc.Image().pixel(c.within.center()), qRgb(0, 255, 0)) << c.name;
    }
}

TEST_F(GdiTest, PolylineToContinuesFromTheCurrentPositionAndPensKeepTheirStyles) {
    TMemoryDC dc(TBitmap(40, 20));
    dc.FillRect(TRect(0, 0, 40, 20), TBrush(TColor::White));
    dc.SelectObject(TPen(TColor::Black, 0));
    dc.MoveTo(2, 2);
    const TPoint pts[] = {{12, 2}, {12, 12}};
    dc.PolylineTo(pts, 2);
    EXPECT_EQ(dc.GetCurrentPosition(), TPoint(12, 12));
    EXPECT_EQ(Px(dc, 2, 2), qRgb(0, 0, 0));
    EXPECT_EQ(Px(dc, 7, 2), qRgb(0, 0, 0));
    EXPECT_EQ(Px(dc, 12, 7), qRgb(0, 0, 0));
    // Null pen: nothing.
    dc.SelectObject(TPen::Null());
    dc.MoveTo(20, 2);
    dc.LineTo(38, 2);
    EXPECT_EQ(Px(dc, 30, 2), qRgb(255, 255, 255));
    // Dotted: gaps along the line.
    dc.SelectObject(TPen(TColor::Black, 1, PS_DOT));
    dc.MoveTo(20, 6);
    dc.LineTo(38, 6);
    int on = 0;
    for (int x = 20; x < 38; ++x) on += Px(dc, x, 6) == qRgb(0, 0, 0);
    EXPECT_GT(on, 3);
    EXPECT_LT(on, 15);
    // Width 6: six rows thick across a horizontal line.
    dc.SelectObject(TPen(TColor::Black, 6));
    dc.MoveTo(20, 14);
    dc.LineTo(34, 14);
    int rows = 0;
    for (int y = 8; y < 20; ++y) rows += Px(dc, 27, y) == qRgb(0, 0, 0);
    EXPECT_EQ(rows, 6);
}

}  // namespace

TEST_F(GdiTest, ClipPolygonsCutEveryPrimitiveAndLeaveHolesOpen) {
    TBitmap bmp(60, 60);
    TMemoryDC dc(bmp);
    dc.FillRect(TRect(0, 0, 60, 60), TBrush(TColor::White));
    // In chart mapping (y up, origin in the middle): a 40 x 40 square with a
    // 10 x 10 hole, given in logical coordinates.
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetViewportExt(TSize(1, -1));
    dc.SetViewportOrg(TPoint(30, 30));
    const TPoint rings[] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}, {-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
    const int counts[] = {4, 4};
    ASSERT_TRUE(dc.SelectClipPolyPolygon(rings, counts, 2));
    EXPECT_TRUE(dc.HasClip());
    const int saved = dc.SaveDC();
    dc.ClearClip();
    EXPECT_TRUE(dc.RestoreDC(saved));
    ASSERT_TRUE(dc.HasClip());  // the clip is part of the saved state
    dc.SelectObject(TPen::Null());
    dc.SelectObject(TBrush(TColor(255, 0, 0)));
    dc.Rectangle(-30, -30, 31, 31);
    dc.SelectObject(TPen(TColor(0, 0, 255), 1));
    dc.MoveTo(-30, 25);
    dc.LineTo(30, 25);  // wholly outside the clip
    const QRgb red = qRgb(255, 0, 0), white = qRgb(255, 255, 255);
    EXPECT_EQ(Px(dc, 30, 15), red);    // inside the square
    EXPECT_EQ(Px(dc, 30, 30), white);  // in the hole
    EXPECT_EQ(Px(dc, 5, 5), white);    // outside the square
    EXPECT_EQ(Px(dc, 30, 5), white);   // the line is cut away
    // Without polygons the clip is gone.
    dc.SelectClipPolyPolygon(nullptr, nullptr, 0);
    EXPECT_FALSE(dc.HasClip());
    dc.Rectangle(-30, -30, 31, 31);
    EXPECT_EQ(Px(dc, 30, 30), red);
    // A clip chosen again after drawing without one cuts again.
    ASSERT_TRUE(dc.SelectClipPolyPolygon(rings, counts, 1));
    dc.SelectObject(TBrush(TColor(0, 255, 0)));
    dc.Rectangle(-30, -30, 31, 31);
    EXPECT_EQ(Px(dc, 30, 15), qRgb(0, 255, 0));
    EXPECT_EQ(Px(dc, 5, 5), red);
}

namespace {

// Ellipses and rectangles drawn in place of the raster engine set what it
// sets: the same shapes drawn again through it (a clip of the whole image
// sends every primitive there) in every pen, brush and raster operation the
// overlays use, at places inside the image and over its edges.
TEST_F(GdiTest, EllipsesAndRectanglesInPlaceSetWhatTheRasterEngineSets) {
    static const uint8_t hatchRows[16] = {0x88, 0, 0, 0, 0x22, 0, 0, 0, 0x88, 0, 0, 0, 0x22, 0, 0, 0};
    const TBrush hatch(TBitmap(8, 8, 1, 1, hatchRows));
    const TBrush brushes[] = {TBrush::Null(), TBrush(TColor(20, 200, 90)), hatch};
    const TPen pens[] = {TPen::Null(), TPen(TColor(250, 10, 40), 0), TPen(TColor(250, 10, 40), 1),
                         TPen(TColor(30, 40, 250), 3), TPen(TColor(30, 40, 250), 0, PS_DASH)};
    const TRect shapes[] = {{10, 10, 70, 50}, {40, 20, 41, 60}, {-20, -15, 30, 25}, {90, 60, 140, 95},
                            {55, 5, 58, 9},   {12, 30, 87, 31}, {30, 30, 30, 30},   {-5, 40, 125, 42}};
    int drawn = 0;
    for (int rop : {R2_COPYPEN, R2_MASKPEN, R2_NOTMASKPEN, R2_XORPEN})
        for (const TBrush& brush : brushes)
            for (const TPen& pen : pens)
                for (bool ellipse : {true, false}) {
                    TMemoryDC fast(TBitmap(120, 80)), engine(TBitmap(120, 80));
                    for (TMemoryDC* dc : {&fast, &engine}) {
                        for (int y = 0; y < 80; ++y)
                            for (int x = 0; x < 120; ++x) dc->SetPixel(x, y, TColor(x * 2, y * 3, (x * y) & 255));
                        dc->SelectObject(brush);
                        dc->SelectObject(pen);
                        dc->SetROP2(rop);
                        dc->SetTextColor(TColor(255, 255, 255));
                        dc->SetBkColor(TColor(0, 0, 0));
                    }
                    engine.SelectClipRect(TRect(0, 0, 120, 80));
                    for (const TRect& r : shapes)
                        for (TMemoryDC* dc : {&fast, &engine}) {
                            if (ellipse) dc->Ellipse(r);
                            else dc->Rectangle(r);
                        }
                    fast.Surface().EndPainting();
                    engine.Surface().EndPainting();
                    ++drawn;
                    ASSERT_TRUE(fast.Image() == engine.Image())
                        << (ellipse ? "ellipse" : "rectangle") << " rop " << rop << " pen " << pen.GetStyle() << "/"
                        << pen.GetWidth() << " brush " << int(brush.GetKind());
                }
    EXPECT_EQ(drawn, 4 * 3 * 5 * 2);
}

}  // namespace

namespace {

// Short lines set in place of the raster engine set what it sets, in every
// direction and length they are kept for, in the raster operations the
// overlays use; lines over the edge and long ones go through the engine.
TEST_F(GdiTest, ShortLinesInPlaceSetWhatTheRasterEngineSets) {
    // Two widths: the pixels are kept as offsets in the rows of a surface.
    for (int width : {200, 237})
    for (int rop : {R2_COPYPEN, R2_MASKPEN, R2_NOTMASKPEN}) {
        TMemoryDC fast(TBitmap(width, 120)), engine(TBitmap(width, 120));
        for (TMemoryDC* dc : {&fast, &engine}) {
            for (int y = 0; y < 120; ++y)
                for (int x = 0; x < width; ++x) dc->SetPixel(x, y, TColor(x, y * 2, (x ^ y) & 255));
            dc->SelectObject(TPen(TColor(240, 30, 200), 0));
            dc->SetROP2(rop);
        }
        engine.SelectClipRect(TRect(0, 0, width, 120));
        for (int dy = -34; dy <= 34; ++dy) {
            for (int dx = -34; dx <= 34; ++dx)
                for (TMemoryDC* dc : {&fast, &engine}) {
                    const TPoint a(100 + (dx * 7 + dy) % 23, 60 + (dy * 5 + dx) % 17);
                    dc->MoveTo(a);
                    dc->LineTo(a.x + dx, a.y + dy);
                }
            for (TMemoryDC* dc : {&fast, &engine}) {
                dc->MoveTo(-5, 3 + dy + 34);  // over the edge
                dc->LineTo(20, 10 + dy + 34);
                dc->MoveTo(2, 119);
                dc->LineTo(198, 60 + dy);  // long
            }
            fast.Surface().EndPainting();
            engine.Surface().EndPainting();
            ASSERT_TRUE(fast.Image() == engine.Image()) << "width " << width << " rop " << rop << " dy " << dy;
        }
    }
}

// One-pixel polylines drawn again with the same points set what the raster
// engine sets, each time from the first to the fourth, whatever their joins.
TEST_F(GdiTest, PolylinesDrawnAgainSetWhatTheRasterEngineSets) {
    std::mt19937 rng(11);
    TMemoryDC fast(TBitmap(300, 200)), engine(TBitmap(300, 200));
    for (TMemoryDC* dc : {&fast, &engine}) {
        dc->FillRect(TRect(0, 0, 300, 200), TBrush(TColor(255, 255, 255)));
        dc->SelectObject(TPen(TColor(200, 0, 50), 0));
    }
    engine.SelectClipRect(TRect(0, 0, 300, 200));
    for (int trial = 0; trial < 600; ++trial) {
        const int range = trial % 3 == 0 ? 60 : 8;
        std::vector<TPoint> pts{TPoint(20 + int(rng() % 260), 20 + int(rng() % 160))};
        const int n = 2 + int(rng() % 12);
        for (int i = 1; i < n; ++i)
            pts.push_back(TPoint(std::clamp(pts.back().x + int(rng() % (2 * range + 1)) - range, 0, 299),
                                 std::clamp(pts.back().y + int(rng() % (2 * range + 1)) - range, 0, 199)));
        for (int again = 0; again < 4; ++again) {
            for (TMemoryDC* dc : {&fast, &engine}) {
                dc->SelectObject(TPen(TColor(again * 60, 255 - again * 60, trial & 255), 0));
                dc->Polyline(pts.data(), int(pts.size()));
            }
            fast.Surface().EndPainting();
            engine.Surface().EndPainting();
            ASSERT_TRUE(fast.Image() == engine.Image()) << "trial " << trial << " time " << again;
        }
    }
}

// Polygons drawn again with the same points set what the raster engine
// sets, the first, second and third time: random shapes (crossing
// themselves, flat, thin, on the edges of the image) in both fill modes,
// in every pen, brush and raster operation the areas use; then on a wider
// image, whose rows lie further apart.
// More shapes than the store of shapes drawn before holds: it forgets the
// old ones on the way, and what it still keeps draws as the engine does.
TEST_F(GdiTest, ShapesPastTheBoundOfTheStoreDrawAsTheEngineDoes) {
    TMemoryDC fast(TBitmap(64, 64)), engine(TBitmap(64, 64));
    for (TMemoryDC* dc : {&fast, &engine}) {
        dc->FillRect(TRect(0, 0, 64, 64), TBrush(TColor(255, 255, 255)));
        dc->SelectObject(TPen(TColor(200, 0, 0), 0));
        dc->SelectObject(TBrush(TColor(0, 90, 200)));
    }
    engine.SelectClipRect(TRect(0, 0, 64, 64));
    const TPoint area[] = {{5, 5}, {40, 9}, {20, 50}}, track[] = {{60, 2}, {50, 30}, {62, 60}};
    uint32_t shape = 0;
    for (int round = 0; round < 90; ++round) {
        for (int i = 0; i < 1000; ++i, ++shape) {
            // Every line a new one: its ends walk the image.
            const TPoint line[] = {{int(shape % 61), int(shape / 61 % 61)}, {int(shape / 3721 % 61), 63}};
            for (TMemoryDC* dc : {&fast, &engine}) dc->Polyline(line, 2);
        }
        for (TMemoryDC* dc : {&fast, &engine}) {
            dc->Polygon(area, 3);
            dc->Polyline(track, 3);
        }
        fast.Surface().EndPainting();
        engine.Surface().EndPainting();
        ASSERT_TRUE(fast.Image() == engine.Image()) << "round " << round;
    }
}

TEST_F(GdiTest, PolygonsDrawnAgainSetWhatTheRasterEngineSets) {
    static const uint8_t hatchRows[16] = {0x88, 0, 0, 0, 0x22, 0, 0, 0, 0x88, 0, 0, 0, 0x22, 0, 0, 0};
    const TBrush hatch(TBitmap(8, 8, 1, 1, hatchRows));
    const TBrush brushes[] = {TBrush::Null(), TBrush(TColor(20, 200, 90)), hatch};
    const TPen pens[] = {TPen::Null(), TPen(TColor(250, 10, 40), 0), TPen(TColor(30, 40, 250), 3),
                         TPen(TColor(30, 40, 250), 0, PS_DASH)};
    std::mt19937 rng(29);
    std::vector<std::vector<TPoint>> shapes;
    for (int i = 0; i < 40; ++i) {
        const int range = i % 4 == 0 ? 70 : 15;
        std::vector<TPoint> pts{TPoint(int(rng() % 240), int(rng() % 160))};
        const int n = 3 + int(rng() % 10);
        for (int k = 1; k < n; ++k)
            pts.push_back(TPoint(std::clamp(pts.back().x + int(rng() % (2 * range + 1)) - range, 0, 239),
                                 std::clamp(pts.back().y + int(rng() % (2 * range + 1)) - range, 0, 159)));
        shapes.push_back(pts);
    }
    shapes.push_back({{0, 0}, {239, 0}, {239, 159}, {0, 159}});       // the whole image
    shapes.push_back({{10, 10}, {60, 10}, {60, 40}, {10, 40}});       // a rectangle
    shapes.push_back({{30, 50}, {90, 51}, {30, 52}});                 // thin
    shapes.push_back({{100, 20}, {140, 20}, {120, 20}});              // flat
    shapes.push_back({{150, 30}, {200, 90}, {200, 30}, {150, 90}});   // crossing itself
    shapes.push_back({{-10, 40}, {50, 100}, {20, 170}});              // over the edge
    shapes.push_back({{-1, -1}, {240, -1}, {240, 160}, {-1, 160}});   // just past every edge
    shapes.push_back({{-32, 80}, {120, -32}, {271, 191}});            // to the margin
    shapes.push_back({{-33, 80}, {120, -40}, {280, 200}});            // past it: cut by the engine
    shapes.push_back({{-300, 20}, {500, 60}, {100, 400}, {60, 90}});  // far past it
    // A surface narrower than one before it: the scratch is wider than it.
    for (int width : {240, 333, 170}) {
        TMemoryDC ground(TBitmap(width, 160));
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < width; ++x) ground.SetPixel(x, y, TColor(x, y * 3, (x * y) & 255));
        int drawn = 0;
        for (int rop : {R2_COPYPEN, R2_MASKPEN, R2_NOTMASKPEN})
            for (const TBrush& brush : brushes)
                for (const TPen& pen : pens)
                    for (int mode : {1, 2}) {
                        TMemoryDC fast(TBitmap(width, 160)), engine(TBitmap(width, 160));
                        for (TMemoryDC* dc : {&fast, &engine}) {
                            dc->BitBlt(0, 0, width, 160, ground, 0, 0, SRCCOPY);
                            dc->SelectObject(brush);
                            dc->SelectObject(pen);
                            dc->SetROP2(rop);
                            dc->SetPolyFillMode(mode);
                            dc->SetTextColor(TColor(255, 255, 255));
                            dc->SetBkColor(TColor(0, 0, 0));
                        }
                        engine.SelectClipRect(TRect(0, 0, width, 160));
                        for (int again = 0; again < 4; ++again) {
                            for (const std::vector<TPoint>& pts : shapes)
                                for (TMemoryDC* dc : {&fast, &engine}) dc->Polygon(pts.data(), int(pts.size()));
                            fast.Surface().EndPainting();
                            engine.Surface().EndPainting();
                            ++drawn;
                            ASSERT_TRUE(fast.Image() == engine.Image())
                                << "width " << width << " rop " << rop << " pen " << pen.GetStyle() << "/"
                                << pen.GetWidth() << " brush " << int(brush.GetKind()) << " mode " << mode
                                << " time " << again;
                        }
                    }
        EXPECT_EQ(drawn, 3 * 3 * 4 * 2 * 4);
    }
}

}  // namespace
