// The overview chart: its band rules against a coverage oracle, and the real
// window in the chart window on the fixture charts: its place, its map, the
// three buttons, the pointer, its paint and what that paint leaves alone.
#include <QTest>
#include <set>
#include <string>

#include "ChartWindowFixture.h"
#include "chart/EditTools.h"
#include "chart/ExtraMapWindow.h"
#include "shared/BoxLayout.h"

namespace {

// Coverage by band, recording which bands were asked.
struct Oracle {
    std::set<int> charts;
    // Mutable because the lambda made in the const Test() holds a const pointer to this object and
    // still has to append to the list.
    mutable std::vector<int> asked;
    // The returned function keeps a pointer to this Oracle, so the Oracle must outlive it. The
    // tests hold it in a named local for the whole call.
    OverviewCoverage Test() const {
        return [this](int b) {
            asked.push_back(b);
            return charts.count(b) > 0;
        };
    }
};

// Main bands 0, 1, 2 and 7 are decided without a single coverage query. From band 3 up, the bands
// below are asked one at a time, nearest first, until one has a chart. Main band 5 with a chart in
// band 3 asks 4, then 3, and gives 3. Band 1 is the fallback and is not asked for: main band 6
// with no charts asks 5, 4, 3, 2 and gives 1.
TEST(OverviewBands, StartBandFromTheMainBandAndTheChartsBelowIt) {
    struct Row {
        int main;
        std::set<int> charts;
        int band;
        std::vector<int> asked;
    } rows[] = {
        {0, {1, 2, 3}, 7, {}},
        {1, {0}, 0, {}},
        {2, {1}, 1, {}},
        {7, {0, 1}, 7, {}},
        {3, {2}, 2, {2}},
        {3, {}, 1, {2}},
        {3, {1}, 1, {2}},
        {5, {3}, 3, {4, 3}},
        {6, {5, 2}, 5, {5}},
        {6, {}, 1, {5, 4, 3, 2}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.main);
        Oracle o{r.charts, {}};
        EXPECT_EQ(OverviewStartBand(r.main, o.Test()), r.band);
        // The vectors must match in order and length, so a superfluous query fails the row even
        // when the resulting band is right.
        EXPECT_EQ(o.asked, r.asked);
    }
}

// Bands 7, 0 and 1 step to 0, 1 and 2 with no chart present. From band 2 up the search skips bands
// without charts, so 2 with a chart only in 5 gives 5. Finding none ends in band 6 with halve set,
// as from band 4 here. Band 6 itself stays and halves whatever the coverage.
TEST(OverviewBands, LeftButtonStepsUpToChartsOrHalvesInBandSix) {
    struct Row {
        int band;
        std::set<int> charts;
        int to;
        bool halve;
    } rows[] = {
        {0, {}, 1, false}, {1, {}, 2, false},    {7, {}, 0, false},     {2, {3}, 3, false},
        {2, {5}, 5, false}, {4, {}, 6, true},    {5, {6}, 6, false},    {6, {1, 2, 3, 4, 5, 6}, 6, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.band);
        Oracle o{r.charts, {}};
        const OverviewZoomIn z = OverviewBandIn(r.band, o.Test());
        EXPECT_EQ(z.band, r.to);
        EXPECT_EQ(z.halve, r.halve);
    }
}

// Stepping down from 0 leads to 7, which is the end even when lower-numbered bands have charts.
// Higher bands go to the nearest charted band below, so 5 with a chart only in 2 gives 2, and to
// band 1 when there is none.
TEST(OverviewBands, RightButtonStepsDownAndStaysInBandSeven) {
    struct Row {
        int band;
        std::set<int> charts;
        int to;
    } rows[] = {{0, {}, 7}, {1, {}, 0}, {2, {}, 1}, {7, {0, 1, 2}, 7}, {5, {4}, 4}, {5, {2}, 2}, {4, {}, 1}, {3, {}, 1}};
    for (const Row& r : rows) {
        Oracle o{r.charts, {}};
        EXPECT_EQ(OverviewBandOut(r.band, o.Test()), r.to) << r.band;
    }
}

class Overview : public ChartWindow {
protected:
    // These globals outlive a single test, so they are reset here to keep one test's layout or
    // cursor request from reaching the next.
    void SetUp() override {
        ChartWindow::SetUp();
        gBoxLayout = InfoBoxLayout{};
        gPlaceCursorRequest = 0;
        gPlaceCursorParked = 0;
        Paint();
    }
    // The overview goes first, because Close() still writes to the chart, which the base fixture
    // manages. A test may already have closed it: the pointer is then null and the delete does
    // nothing.
    void TearDown() override {
        Close();
        ChartWindow::TearDown();
    }
    // The same window is stored in the chart and in the fixture, and Close() has to clear both.
    // The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a
    // value.
    TXMapWindow* Open() {
        auto* x = new TXMapWindow(chart, "");
        EXPECT_TRUE(x->Create());
        chart->ExtraChart = x;
        overview = x;
        Pump(5);
        return x;
    }
    void Close() {
        delete overview;
        chart->ExtraChart = nullptr;
        overview = nullptr;
    }
    // A full paint of the overview now.
    void PaintOverview() {
        // The flag requests the full paint and also signals its end: the wait finishes when it has
        // dropped back to 0.
        gChartRecompute = 1;
        overview->Invalidate(true);
        EXPECT_TRUE(PumpUntil([&] { return gChartRecompute == 0; }, 3000));
        Pump(3);
    }
    QWidget* Widget() const { return overview->GetHandle(); }
    // The midpoint is rounded up, so edges 0 and 395 give 198. GeoOf() and ClientOf() both use it
    // as the origin of view coordinates.
    TPoint Centre() const {
        const TRect rc = overview->GetClientRect();
        return TPoint((rc.left + rc.right + 1) >> 1, (rc.top + rc.bottom + 1) >> 1);
    }
    // View coordinates start at the centre with y pointing up, hence the swapped subtraction: a
    // point 30 right of and 20 below the centre becomes (30, -20). The result depends on the
    // view's present centre and scale, so it has to be taken before a click changes them.
    GeoPoint GeoOf(const TPoint& client) const {
        const TPoint c = Centre();
        TPoint v(client.x - c.x, c.y - client.y);
        gExtraMapView.Win2Map(&v, &v, 1);
        GeoPoint g;
        EXPECT_TRUE(gExtraMapView.pMap->Map2Geo(v, g));
        return g;
    }
    // The inverse of GeoOf(), but it lands on a whole pixel, so going there and back need not
    // return the exact starting position.
    TPoint ClientOf(const GeoPoint& g) const {
        TPoint v;
        EXPECT_TRUE(gExtraMapView.pMap->Geo2Map(g, v));
        gExtraMapView.Map2Win(&v, &v, 1);
        const TPoint c = Centre();
        return TPoint(c.x + v.x, c.y - v.y);
    }
    void Click(Qt::MouseButton b, const TPoint& p) {
        QTest::mouseClick(Widget(), b, Qt::NoModifier, QPoint(p.x, p.y));
        Pump(2);
    }

    // Owned by the fixture and deleted in Close().
    TXMapWindow* overview = nullptr;
};

TEST_F(Overview, OpensAtTheTopRightOnTheMainCentreOneBandSmaller) {
    ASSERT_EQ(chart->Band, 5);
    TXMapWindow* x = Open();
    EXPECT_EQ(gExtraMapWindow, x);
    // The fixture has an approach chart (band 4) at the centre.
    EXPECT_EQ(x->Band, 4);
    EXPECT_EQ(x->DisplayScale, gBandDisplayScale[4]);
    EXPECT_EQ(x->ChartScale, gBandChartScale[4]);
    EXPECT_EQ(gExtraMapView.Scale, gBandDisplayScale[4]);
    EXPECT_EQ(gExtraMapView.Centre, (GeoPoint{chart->CentreLon, chart->CentreLat}));
    ASSERT_TRUE(gExtraMapView.pMap);
    EXPECT_EQ(gExtraMapView.pMap->scale(), long(gBandDisplayScale[4]));
    // Its window, frame included, stands in the chart's top right corner.
    const TRect w = x->GetWindowRect();
    // The window rectangle is in screen coordinates and the client rectangle is not, so the
    // chart's client origin is converted in place and subtracted below.
    TPoint origin(0, 0);
    chart->ClientToScreen(origin);
    const TRect rc = chart->GetClientRect();
    EXPECT_EQ(w.Width(), TXMapWindow::kWidth);
    EXPECT_EQ(w.Height(), TXMapWindow::kHeight);
    EXPECT_EQ(w.right - origin.x, rc.right);
    EXPECT_EQ(w.top - origin.y, rc.top);
    // A client area inside the frame.
    EXPECT_LT(x->GetClientRect().Width(), TXMapWindow::kWidth);
    // Together with the check above, this lets the frame take between 1 and 11 pixels of the width
    // in total.
    EXPECT_GT(x->GetClientRect().Width(), TXMapWindow::kWidth - 12);
}

TEST_F(Overview, PaintShowsTheChartThroughItsViewAndLeavesTheMainChartsExportArea) {
    // Copies taken before the overview exists, to compare with the values after its paint.
    const GeoRect exportRect = chart->ExportRect;
    const int32_t filter = chart->ObjectFilter;
    const GeoRect mainExtent = gViewGeoRect;
    chart->Band = 4;  // the overview in the coastal band shows the whole island
    ASSERT_EQ(Open()->Band, 3);
    PaintOverview();
    EXPECT_EQ(chart->ExportRect, exportRect);
    EXPECT_EQ(chart->ObjectFilter, filter);
    // The overview's extent replaces the main chart's until its next full paint.
    const TRect rc = overview->GetClientRect();
    EXPECT_NE(gViewGeoRect, mainExtent);
    const GeoPoint tl = GeoOf(TPoint(rc.left, rc.top)), br = GeoOf(TPoint(rc.right, rc.bottom));
    EXPECT_NEAR(gViewGeoRect.west, tl.lon, 2e5);
    EXPECT_NEAR(gViewGeoRect.north, tl.lat, 2e5);
    EXPECT_NEAR(gViewGeoRect.east, br.lon, 2e5);
    EXPECT_NEAR(gViewGeoRect.south, br.lat, 2e5);
    // Testholm's land where the overview's view puts it, water off it; the
    // red frame round the client area; the room kept for it.
    const QImage& img = overview->GetSurface()->Image();
    const TPoint land = ClientOf(GeoPoint{deg2nrm(3.52), deg2nrm(56.0)});
    const TPoint sea = ClientOf(GeoPoint{deg2nrm(3.45), deg2nrm(55.98)});
    // Both samples need to mean something: a sea point outside the image or on the red frame would
    // differ from the land colour without proving that water was drawn.
    ASSERT_TRUE(sea.x > 5 && sea.y > 5 && sea.x < rc.right - 5 && sea.y < rc.bottom - 5);
    EXPECT_EQ(img.pixel(land.x, land.y), DayRgb(kClrLandA));
    EXPECT_NE(img.pixel(sea.x, sea.y), DayRgb(kClrLandA));
    EXPECT_EQ(img.pixel(0, rc.bottom / 2), DayRgb(2));
    EXPECT_EQ(img.pixel(rc.right / 2, 0), DayRgb(2));
    EXPECT_EQ(gBoxLayout.RightOffset, rc.Width() + 6);
    // The main chart's own buffer is not touched.
    ASSERT_TRUE(gBackgroundDC);
    EXPECT_EQ(chart->GetSurface()->Image().pixel(Client(3.525, 56.0005).x, Client(3.525, 56.0005).y),
              DayRgb(kClrLandA));
}

TEST_F(Overview, ButtonsZoomInRecentreAndZoomOutAtThePointer) {
    chart->Band = 4;
    TXMapWindow* x = Open();
    ASSERT_EQ(x->Band, 3);
    // Left in the harbour: the approach chart, then the harbour chart there.
    const GeoPoint harbour{deg2nrm(3.52), deg2nrm(55.97)};
    // Going through the pixel gives the position the click really hits, which is what the view
    // centre is compared with, rather than the harbour's exact coordinates.
    GeoPoint at = GeoOf(ClientOf(harbour));
    Click(Qt::LeftButton, ClientOf(harbour));
    EXPECT_EQ(x->Band, 4);
    EXPECT_EQ(x->DisplayScale, gBandDisplayScale[4]);
    EXPECT_EQ(x->ChartScale, gBandChartScale[4]);
    EXPECT_EQ(gExtraMapView.Scale, gBandDisplayScale[4]);
    EXPECT_EQ(gExtraMapView.Centre, at);
    at = GeoOf(Centre());
    Click(Qt::LeftButton, Centre());
    EXPECT_EQ(x->Band, 5);
    EXPECT_EQ(gExtraMapView.Scale, gBandDisplayScale[5]);
    EXPECT_EQ(gExtraMapView.Centre, at);

    // Middle: re-centred, same scale.
    const TPoint p(Centre().x + 60, Centre().y - 40);
    at = GeoOf(p);
    Click(Qt::MiddleButton, p);
    EXPECT_EQ(x->Band, 5);
    EXPECT_EQ(gExtraMapView.Scale, gBandDisplayScale[5]);
    EXPECT_EQ(gExtraMapView.Centre, at);

    // Right: the approach band again, at the pointer.
    at = GeoOf(p);
    // The middle click moved the view, so the same pixel p now stands for another place and its
    // position was computed afresh.
    Click(Qt::RightButton, p);
    EXPECT_EQ(x->Band, 4);
    EXPECT_EQ(gExtraMapView.Scale, gBandDisplayScale[4]);
    EXPECT_EQ(gExtraMapView.Centre, at);
    // The main chart's band and scale did not follow.
    EXPECT_EQ(chart->Band, 4);
    EXPECT_EQ(gMainMapView.Scale, chart->DisplayScale);
}

// DisplayScale keeps the band's full table value while only the view's scale is halved. The second
// click therefore gives half the table value again, not a quarter.
TEST_F(Overview, BandSixHalvesTheSameScaleEveryTimeAndBandSevenStays) {
    TXMapWindow* x = Open();
    x->Band = 6;
    x->ChartScale = gBandChartScale[6];
    x->DisplayScale = gBandDisplayScale[6];
    for (int i = 0; i < 2; ++i) {
        Click(Qt::LeftButton, Centre());
        EXPECT_EQ(x->Band, 6);
        EXPECT_EQ(x->DisplayScale, gBandDisplayScale[6]);
        EXPECT_EQ(gExtraMapView.Scale, gBandDisplayScale[6] / 2) << i;
    }
    x->Band = 7;
    x->DisplayScale = gBandDisplayScale[7];
    const TPoint p(Centre().x - 50, Centre().y + 30);
    // Read while the view still has the halved scale, since the click sets the scale of band 7 and
    // moves the centre.
    const GeoPoint at = GeoOf(p);
    Click(Qt::RightButton, p);
    EXPECT_EQ(x->Band, 7);
    EXPECT_EQ(gExtraMapView.Scale, gBandDisplayScale[7]);
    EXPECT_EQ(gExtraMapView.Centre, at);
}

TEST_F(Overview, PointerFeedsTheCursorGadgetsWithTheOverviewsScaleAndParksTheRequest) {
    std::vector<double> lat, lon, scale;
    gMapWindowGadgets.cursorLat = [&](double v) { lat.push_back(v); };
    gMapWindowGadgets.cursorLon = [&](double v) { lon.push_back(v); };
    gMapWindowGadgets.scale = [&](double v) { scale.push_back(v); };
    TXMapWindow* x = Open();
    gPlaceCursorRequest = 1;
    const TPoint p(Centre().x + 30, Centre().y + 20);
    QTest::mouseMove(Widget(), QPoint(p.x, p.y));
    // Fatal on timeout, because calling back() on an empty vector below would be undefined.
    ASSERT_TRUE(PumpUntil([&] { return !lat.empty(); }));
    EXPECT_EQ(gPlaceCursorRequest, 0);
    EXPECT_EQ(gPlaceCursorParked, 1);
    const GeoPoint g = GeoOf(p);
    EXPECT_DOUBLE_EQ(lat.back(), nrm2deg(g.lat));
    EXPECT_DOUBLE_EQ(lon.back(), nrm2deg(g.lon));
    EXPECT_EQ(scale.back(), x->DisplayScale);
    EXPECT_EQ(GeoPointEntry(kGeoCursorPoint), g);
    // Relative to the centre with y up, so 20 pixels below it reads as -20.
    EXPECT_EQ(x->MousePoint, TPoint(30, -20));
    // Back over the main chart the request comes back.
    QTest::mouseMove(chart->GetHandle(), QPoint(100, 300));
    ASSERT_TRUE(PumpUntil([&] { return gPlaceCursorRequest == 1; }));
    EXPECT_EQ(gPlaceCursorParked, 0);
}

TEST_F(Overview, TrackSegmentsJoinTheLastPointAndSkipFarPoints) {
    TXMapWindow* x = Open();
    PaintOverview();
    gSettings.trackColor = 2;  // blue
    const TPoint c = Centre();
    // Start from a default point so that the result does not hang on what the paint before left
    // there.
    x->LastTrackPoint = TPoint();
    x->DrawTrackSegment(-40, 0);
    EXPECT_EQ(x->LastTrackPoint, TPoint(c.x - 40, c.y));
    x->DrawTrackSegment(40, 0);
    EXPECT_EQ(x->LastTrackPoint, TPoint(c.x + 40, c.y));
    Pump(2);
    const QImage& img = x->GetSurface()->Image();
    const TColor blue(GetObjectColor(2));
    // Index() in the next check is only meaningful for a palette colour.
    ASSERT_TRUE(blue.IsPaletteIndex());
    EXPECT_EQ(img.pixel(c.x, c.y), gChartPalette->Rgb(blue.Index())) << "the blue track between the two points";
    int ring = 0;
    // Counts red pixels in the 9 by 9 square around the new point, so the ring's exact shape is
    // left open.
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) ring += img.pixel(c.x + 40 + dx, c.y + dy) == DayRgb(2);
    EXPECT_GT(ring, 8) << "the red ring at the new point";
    // A point this far out is skipped and leaves the last point as it was, so a later segment
    // would still start from the last accepted one.
    x->DrawTrackSegment(1501, 0);
    EXPECT_EQ(x->LastTrackPoint, TPoint(c.x + 40, c.y));
}

TEST_F(Overview, ClosedItLeavesNothingThePaintCouldReach) {
    Open();
    PaintOverview();
    EXPECT_EQ(gChartRecompute, 0);
    Close();
    EXPECT_EQ(gExtraMapWindow, nullptr);
    EXPECT_EQ(gBoxLayout.RightOffset, 0);
    // The painting operations with the flag as the overview left it, and a
    // full paint of the chart window: nothing reaches the gone window.
    TMemoryDC dc(TBitmap(400, 355));
    // Spans 400 by 355 around a central origin, the same size as the bitmap.
    const TRect r(-200, -177, 200, 178);
    chart->PaintChartLayers(dc, 1, r);
    chart->PaintOverlays(dc, r);
    Paint();
    // The main chart's full paint leaves the flag at 1, whereas the overview's paint had left it
    // at 0.
    EXPECT_EQ(gChartRecompute, 1);
}

}  // namespace
