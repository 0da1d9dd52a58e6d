// The static decorations of the chart buffer: the chart frame (the interval
// table and tick sequences as functions; the frame, distance bar and north
// arrow drawn on a memory context of a real chart window, read back pixel by
// pixel and held against GeographicLib's ellipsoidal Mercator and direct
// geodesic) and the tide stations.
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/LambertConformalConic.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "ChartWindowFixture.h"
#include "chart/ChartFrame.h"
#include "platform/tide/TideLib.h"

namespace {

// Wraps the buffer-filling formatter so that a result can be compared by content. The 32
// characters leave room for the longest label tested, and the returned std::string outlives the
// local buffer.
std::string Label(int32_t value, int format) {
    char text[32];
    FormatGraticuleLabel(value, text, sizeof text, format);
    return text;
}

// One minute is 300 of these units and one second is 5, so 56 degrees is 1008000. The axis
// functions take degrees but return ticks, steps and intervals in these units.
constexpr double kUnits = 18000.0;  // 1/5 arc-second per degree

// ---- the choices ----

TEST(GraticuleAxes, IntervalTicksAndFormatFollowTheChartsHeight) {
    // The expected index is the first table interval that is at least a third of the height. In
    // the first row 1.5 degrees is 27000 units and a third is 9000, which is 30 minutes. In the
    // second, 20 seconds is 100 units, a third is 33.3, and the 10-second interval of 50 units is
    // the first to reach it.
    struct Row {
        double south, north;
        int index;
        double step;  // 1/5 arc-second
        int format;
    } rows[] = {
        {56.0, 57.5, 15, 1800, 1},                     // 1.5 degrees: 30', ticks every 6'
        {56.0, 56.0 + 20 / 3600.0, 4, 10, 2},          // 20 arc-seconds: 10", ticks every 2"
        {-10.0, 30.0, 21, 54000, 0},                    // 40 degrees: 15, ticks every 3 degrees
        {0.0, 1.0 / 3600 / 10, 0, 1, 2},                // a tenth of a second: the smallest interval
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.south) + ".." + std::to_string(r.north));
        GraticuleAxis a;
        ASSERT_TRUE(LatitudeAxis(r.south, r.north, a));
        EXPECT_EQ(a.index, r.index);
        EXPECT_DOUBLE_EQ(a.step, r.step);
        EXPECT_EQ(a.format, r.format);
        // The first tick is a labelled value at or below the south edge, the
        // last at or above the north edge.
        EXPECT_LE(a.first, r.south * kUnits);
        // With the line before it, this makes the first tick the greatest multiple not above the
        // south edge. For -10 degrees and an interval of 15 that is -15, and the fmod of a
        // negative multiple is -0.0, which still compares equal to 0.0.
        EXPECT_GT(a.first + a.interval, r.south * kUnits);
        EXPECT_GE(a.last, r.north * kUnits);
        EXPECT_EQ(std::fmod(a.first, a.interval), 0.0);
    }
    // Beyond the table, index 24 at most; the ticks held off the poles
    // are no longer labelled multiples.
    GraticuleAxis a;
    // Here the last tick, 81, lies below the north edge of 85, so the edge conditions checked in
    // the loop above hold only away from the poles.
    ASSERT_TRUE(LatitudeAxis(-80.0, 85.0, a));
    EXPECT_EQ(a.index, 24);
    EXPECT_DOUBLE_EQ(a.first, -81 * kUnits);
    EXPECT_DOUBLE_EQ(a.last, 81 * kUnits);
}

// An axis is refused when north is not above south, when the height reaches 180 degrees, or when
// an edge is not a number. The output axis may be read only after a true result, which is why the
// accepted cases use ASSERT_TRUE.
TEST(GraticuleAxes, NoFrameForEmptyOrHalfTurnHeightsAndTicksStayOffThePoles) {
    GraticuleAxis a;
    EXPECT_FALSE(LatitudeAxis(10.0, 10.0, a));
    EXPECT_FALSE(LatitudeAxis(20.0, 10.0, a));
    EXPECT_FALSE(LatitudeAxis(-90.0, 90.0, a));
    EXPECT_FALSE(LatitudeAxis(std::nan(""), 10.0, a));
    EXPECT_FALSE(LongitudeAxis(std::nan(""), 10.0, a));
    // A height of 178.9 degrees is still accepted, but its ticks must stay strictly inside the
    // poles, because the Mercator northing grows without limit there and no line could be placed.
    ASSERT_TRUE(LatitudeAxis(-89.9, 89.0, a));
    EXPECT_GT(a.first, -90 * kUnits);
    EXPECT_LT(a.last, 90 * kUnits);
    const std::vector<double> ticks = LatitudeTicks(a);
    ASSERT_FALSE(ticks.empty());
    EXPECT_LE(ticks.back(), a.last);
    // A whole turn of longitude still ends its loop.
    ASSERT_TRUE(LongitudeAxis(-180.0, 180.0, a));
    EXPECT_EQ(a.index, kLongitudeIntervalMax);
    EXPECT_LT(LongitudeTicks(a).size(), 60u);
    // Two whole turns. Tick values wrap, so the end of the walk can't rest on a plain comparison
    // of growing longitudes; the length is held to 2000 ticks at most.
    ASSERT_TRUE(LongitudeAxis(-180.0, 540.0, a));
    EXPECT_LT(LongitudeTicks(a).size(), 2001u);
}

TEST(GraticuleAxes, LongitudesWrapFrom179ToMinus180AndStopBeforeTheLastTick) {
    // 170°E to 170°W across the antimeridian: east is raised by 360.
    GraticuleAxis a;
    ASSERT_TRUE(LongitudeAxis(170.0, 190.0, a));
    EXPECT_EQ(a.index, 19);  // 5 degrees, a quarter of 20 at least
    EXPECT_DOUBLE_EQ(a.step, kUnits);
    EXPECT_DOUBLE_EQ(a.first, 170 * kUnits);
    EXPECT_DOUBLE_EQ(a.last, -165 * kUnits);
    const std::vector<double> t = LongitudeTicks(a);
    // From 170 the one-degree ticks run to 194, which makes 25. The tenth is 179, the eleventh
    // would be 180 and is written -180, and 194 is written -166. The end value 195, written -165,
    // is not part of the sequence.
    ASSERT_EQ(t.size(), 25u);
    EXPECT_DOUBLE_EQ(t[9], 179 * kUnits);
    EXPECT_DOUBLE_EQ(t[10], -180 * kUnits);
    EXPECT_DOUBLE_EQ(t.back(), -166 * kUnits);
    // West of the range's start is brought in too.
    ASSERT_TRUE(LongitudeAxis(-190.0, -175.0, a));
    // A west edge of -190 is the same meridian as 170. The first tick has to fall in the half-open
    // range from -180 up to but not including 180, the same range the wrapped ticks use.
    EXPECT_GE(a.first, -180 * kUnits);
    EXPECT_LT(a.first, 180 * kUnits);
}

TEST(GraticuleLabels, DegreesMinutesAndSecondsWithoutHemisphere) {
    // Values are in fifths of a second. 59 degrees 30 minutes is 214200 seconds or 1071000 units;
    // format 0 cuts it to 59 where rounding would give 60. The sign is dropped, magnitudes beyond
    // 180 degrees are shown as 180, and a format outside 0 to 2 yields an empty text.
    struct Row {
        int32_t value;
        int format;
        const char* text;
    } rows[] = {
        {(59 * 3600 + 30 * 60) * 5, 1, "59 30'"},
        {(59 * 3600 + 30 * 60) * 5, 0, "59"},
        {-(10 * 3600 + 5 * 60 + 7) * 5, 2, "10 05'07\""},
        {-(10 * 3600 + 5 * 60 + 7) * 5 - 4, 2, "10 05'07\""},  // fifths are cut
        {200 * 18000, 0, "180"},
        {-200 * 18000, 1, "180 00'"},
        {0, 2, "0 00'00\""},
        {123456, 3, ""},
        {123456, -1, ""},
    };
    for (const Row& r : rows) EXPECT_EQ(Label(r.value, r.format), r.text) << r.value << " format " << r.format;
    // Four bytes hold three characters and the terminator, so "59 30'" is cut to "59 " and the
    // text still ends properly.
    char small[4];
    FormatGraticuleLabel(59 * 18000 + 30 * 300, small, sizeof small, 1);
    EXPECT_STREQ(small, "59 ");
    // The format follows from the interval's index: up to 7 the labels need seconds, from 8 to 15
    // minutes, and from 16 whole degrees are enough. Both borders are checked on either side.
    EXPECT_EQ(GraticuleFormatIndex(7), 2);
    EXPECT_EQ(GraticuleFormatIndex(8), 1);
    EXPECT_EQ(GraticuleFormatIndex(15), 1);
    EXPECT_EQ(GraticuleFormatIndex(16), 0);
}

// Segments are in nautical miles. The lower limit is exclusive, so 120000 already takes the long
// segment, while 3500000 still belongs to it. Zero means that no bar is drawn.
TEST(DistanceBar, SegmentsByDisplayScale) {
    struct Row {
        double scale, segment;
    } rows[] = {{7500, 0.5}, {119999, 0.5}, {120000, 5.0}, {3500000, 5.0}, {3500001, 0.0}, {20000000, 0.0}};
    for (const Row& r : rows) EXPECT_EQ(DistanceBarSegment(r.scale), r.segment) << r.scale;
}

TEST(DistanceBar, StepsNorthUntilPastTheTicks) {
    const GeoPoint start{deg2nrm(10.0), deg2nrm(56.0)};
    // The result begins with the start itself and ends with the first point beyond the north tick.
    // The expected count has some room because a minute of latitude on the ellipsoid is not
    // exactly one nautical mile.
    const std::vector<GeoPoint> p = DistanceBarPoints(start, 0.5, 56.0 * kUnits, 56.1 * kUnits);
    // 6 arc-minutes are 6 nautical miles or so: 12 half miles and the one that passes.
    ASSERT_GE(p.size(), 13u);
    ASSERT_LE(p.size(), 15u);
    EXPECT_EQ(p.front(), start);
    EXPECT_GT(nrm2deg(p.back().lat), 56.1);
    EXPECT_LE(nrm2deg(p[p.size() - 2].lat), 56.1);
    // The longitude is compared exactly: going due north must carry it along unchanged, with no
    // rounding from the geodesic.
    for (size_t i = 1; i < p.size(); ++i) EXPECT_EQ(p[i].lon, start.lon);
    // Past the pole it turns south and ends below the first tick; bounded.
    const std::vector<GeoPoint> polar = DistanceBarPoints(GeoPoint{0, deg2nrm(89.9)}, 5.0, 89.9 * kUnits, 89.95 * kUnits);
    EXPECT_LT(polar.size(), 10001u);
    // A zero segment would make no headway, so the start is returned alone and no stepping takes
    // place.
    EXPECT_EQ(DistanceBarPoints(start, 0.0, 0, 0).size(), 1u);
}

// The result is a null pointer, not an empty text, when depths are in metres, so a caller must
// test it before drawing. The factor then decides between the two units; both texts are padded or
// cut to five characters.
TEST(NorthArrow, DepthUnitBesideItOnlyWhenNotInMetres) {
    EXPECT_EQ(DepthUnitLabel(false, 0.1), nullptr);
    EXPECT_STREQ(DepthUnitLabel(true, 0.32808399), "FOOT ");
    EXPECT_STREQ(DepthUnitLabel(true, 0.1), "FOOT ");
    EXPECT_STREQ(DepthUnitLabel(true, 0.054680664), "FATH.");
}

// ---- drawn ----

class FrameDrawing : public ChartWindow {
protected:
    static constexpr int kW = 1024, kH = 768;
    void SetUp() override {
        ChartWindow::SetUp();
        gPlatformNT = 0;
        // The frame is left out when north-up is off and following is on, so both switches start
        // from the combination that draws it.
        gNorthUp = 1;
        gAutoFollow = 0;
        canvas = std::make_unique<TMemoryDC>(TBitmap(kW, kH));
        canvas->SelectObject(*gChartPalette);
        cx = kW / 2;  // (0 + 1024 + 1) >> 1
        cy = kH / 2;
    }
    void TearDown() override {
        // The view and these switches are globals that outlive the fixture. They are put back so
        // that a rotated or course-up test doesn't change what the next one draws.
        gMainMapView.setAzimuth(0.0f, 1);
        gNorthUp = 1;
        gAutoFollow = 0;
        ChartWindow::TearDown();
    }
    // Has to run before Draw, which needs a map. The scale goes to two places: the chart keeps it
    // as given, while the map is built with its rounded value and half the screen's size in
    // millimetres.
    void Show(double lon, double lat, double scale) {
        chart->DisplayScale = scale;
        gMainMapView.setAzimuth(0.0f, 1);
        gMainMapView.pMap = newMap(2, Map::round(scale), GeoPoint{deg2nrm(lon), deg2nrm(lat)},
                                   gScreenWidthMm / 2, gScreenHeightMm / 2, gPixelsPerMetreX, gPixelsPerMetreY,
                                   &gMainMapView);
        ASSERT_TRUE(gMainMapView.pMap);
    }
    // The frame drawn as the chart layers draw it: view coordinates.
    void Draw() {
        // The white fill uses client coordinates and so comes before the switch to view
        // coordinates. Leaving that mapping again at the end keeps the next fill on the whole
        // bitmap.
        canvas->FillRect(TRect(0, 0, kW, kH), TBrush(TColor(255, 255, 255)));
        ToView(*canvas);
        chart->DrawChartFrame(*canvas, ViewRect());
        FromView(*canvas);
    }
    // Gives -512, -384, 512, 384. As y grows upward, the member called top holds the lower edge of
    // the screen.
    TRect ViewRect() const { return TRect(-cx, cy - kH, kW - cx, cy); }
    // The negative viewport extent turns y upward and the viewport origin puts view (0, 0) at
    // client (512, 384), so view (6, 100) lands on client (518, 284). The mode is set first
    // because GDI honours extents only in a scalable mapping mode.
    void ToView(TDC& d) const {
        d.SetMapMode(MM_ANISOTROPIC);
        d.SetViewportExt(TSize(1, -1));
        d.SetViewportOrg(TPoint(cx, cy));
        d.SetWindowExt(TSize(1, 1));
        d.SetWindowOrg(TPoint(0, 0));
    }
    // Changing the mode restores the unit scale but not the origin, which is therefore set back by
    // itself.
    static void FromView(TDC& d) {
        d.SetMapMode(MM_TEXT);
        d.SetViewportOrg(TPoint(0, 0));
    }
    QRgb At(int x, int y) const { return canvas->Surface().Image().pixel(x, y); }
    bool Is(int x, int y, int entry) const { return At(x, y) == DayRgb(entry); }
    int Count(QRgb c) const {
        const QImage& img = canvas->Surface().Image();
        int n = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) n += img.pixel(x, y) == c;
        return n;
    }
    // Rows (or columns) inside the frame almost wholly in the line colour.
    std::vector<int> FullRows() const {
        std::vector<int> rows;
        for (int y = 5; y < kH - 5; ++y) {
            int n = 0;
            for (int x = 10; x < kW - 10; ++x) n += Is(x, y, 0);
            if (n > (kW - 20) * 9 / 10) rows.push_back(y);
        }
        return rows;
    }
    std::vector<int> FullColumns() const {
        std::vector<int> cols;
        for (int x = 5; x < kW - 5; ++x) {
            int n = 0;
            for (int y = 10; y < kH - 10; ++y) n += Is(x, y, 0);
            if (n > (kH - 20) * 9 / 10) cols.push_back(x);
        }
        return cols;
    }
    // The label's pixels match the text drawn alone at its place (allowing
    // the place one pixel off), columns of meridian lines left out.
    bool LabelAt(const std::string& text, int viewX, int viewY, const std::vector<int>& skipColumns) const {
        TMemoryDC ref(TBitmap(kW, kH));
        ref.SelectObject(*gChartPalette);
        const TFont font("Arial", -12, 0, 0, 0, 100);
        ref.SelectObject(font);
        ref.SetTextAlign(TA_BOTTOM);
        ref.SetTextColor(ChartColor(0));
        ref.SetBkMode(TRANSPARENT);
        const TSize ext = ref.GetTextExtent(std::string_view(text));
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                ref.FillRect(TRect(0, 0, kW, kH), TBrush(TColor(255, 255, 255)));
                ToView(ref);
                ref.TextOut(viewX + dx, viewY + dy, std::string_view(text));
                FromView(ref);
                // The text is bottom-aligned, so its box ends just above row y1 and reaches up by
                // the text's height. The view's upward y is turned into a client row here.
                const int x0 = cx + viewX + dx, y1 = cy - (viewY + dy);
                int inked = 0, wrong = 0;
                for (int y = y1 - ext.cy; y < y1; ++y)
                    for (int x = x0; x < x0 + ext.cx; ++x) {
                        if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
                        if (std::find(skipColumns.begin(), skipColumns.end(), x) != skipColumns.end()) continue;
                        const QRgb want = ref.Surface().Image().pixel(x, y);
                        inked += want != qRgb(255, 255, 255);
                        // An inked reference pixel must be equal on the canvas. Where the
                        // reference is white, the canvas may also hold colour 0, since a grid line
                        // may run through the box; other colours count as wrong.
                        wrong += want != At(x, y) && (want != qRgb(255, 255, 255) || !Is(x, y, 0));
                    }
                // The ink minimum keeps an empty text, or a box lying outside the canvas, from
                // passing as a match.
                if (inked > 10 && wrong == 0) return true;
            }
        return false;
    }

    std::unique_ptr<TMemoryDC> canvas;
    int cx = 0, cy = 0;
};

// GeographicLib's Mercator, true at the centre latitude at the display scale.
struct Mercator {
    Mercator(double lon0, double lat0, double scale) : lon0(lon0), scale(scale) {
        const auto& m = GeographicLib::LambertConformalConic::Mercator();
        double x, gamma;
        m.Forward(lon0, lat0, lon0, x, y0, gamma, k0);
    }
    // View y and x (pixels, y upward) of a latitude and a longitude.
    double ViewY(double lat) const {
        const auto& m = GeographicLib::LambertConformalConic::Mercator();
        double x, y, gamma, k;
        m.Forward(lon0, lat, lon0, x, y, gamma, k);
        return (y - y0) / k0 * gPixelsPerMetreY / scale;
    }
    // Eastings don't depend on the latitude, so the equator serves. The library takes the
    // longitude difference the short way round, so 181 beside a centre of 180 comes out one degree
    // to the right.
    double ViewX(double lon) const {
        const auto& m = GeographicLib::LambertConformalConic::Mercator();
        double x, y, gamma, k;
        m.Forward(lon0, 0.0, lon, x, y, gamma, k);
        return x / k0 * gPixelsPerMetreX / scale;
    }
    // Undoes ViewY step by step: pixels to screen metres, to ground metres, to projected metres,
    // and then the northing of the centre is added back.
    double LatOfViewY(double vy) const {
        const auto& m = GeographicLib::LambertConformalConic::Mercator();
        double lat, lon, gamma, k;
        m.Reverse(lon0, 0.0, vy * k0 * scale / gPixelsPerMetreY + y0, lat, lon, gamma, k);
        return lat;
    }
    double LonOfViewX(double vx) const {
        const auto& m = GeographicLib::LambertConformalConic::Mercator();
        double lat, lon, gamma, k;
        m.Reverse(lon0, vx * k0 * scale / gPixelsPerMetreX, y0, lat, lon, gamma, k);
        return lon;
    }
    double lon0, scale, y0 = 0, k0 = 1;
};

// The index of the first table interval at least `least` (1/5 arc-second).
int IntervalFor(double least, int maxIndex) {
    for (int i = 0; i <= maxIndex; ++i)
        if (gGraticuleIntervals[i] >= least) return i;
    // No entry is large enough, so the last permitted one is used. The walk relies on the table
    // being in ascending order.
    return maxIndex;
}

TEST_F(FrameDrawing, LinesLabelsAndDistanceBarAgreeWithGeographicLib) {
    struct Case {
        double lon, lat, scale;
    };
    std::vector<Case> cases;
    // Five latitudes by four scales give twenty maps on both sides of the distance bar's change at
    // 120000. The two cases added below lie on and beside the antimeridian, to exercise the
    // wrapping of longitudes.
    for (double lat : {0.0, 38.7, 60.0, 78.0, -60.0})
        for (double scale : {15000.0, 30000.0, 100000.0, 3000000.0}) cases.push_back({-76.4, lat, scale});
    cases.push_back({180.0, 52.0, 3000000.0});
    cases.push_back({179.9, 52.0, 100000.0});
    const GeographicLib::Geodesic& wgs = GeographicLib::Geodesic::WGS84();

    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat) + "N " + std::to_string(c.lon) + "E 1:" + std::to_string(int(c.scale)));
        Show(c.lon, c.lat, c.scale);
        Draw();
        const Mercator merc(c.lon, c.lat, c.scale);
        // The extent the peer sees on the screen, in 1/5 arc-second.
        const double south = merc.LatOfViewY(cy - kH) * kUnits, north = merc.LatOfViewY(cy) * kUnits;
        const double west = merc.LonOfViewX(-cx) * kUnits;
        double east = merc.LonOfViewX(kW - cx) * kUnits;
        // The inverse projection returns longitudes within half a turn of zero. With the centre at
        // 180, the east edge comes back negative and must be raised for the width and the loop
        // over the meridians to make sense.
        if (east < west) east += 360 * kUnits;
        const int latIndex = IntervalFor((north - south) / 3, 24);
        const int lonIndex = IntervalFor((east - west) / 4, 25);
        const double latStep = gGraticuleIntervals[latIndex], lonStep = gGraticuleIntervals[lonIndex];

        const std::vector<int> rows = FullRows(), cols = FullColumns();
        // Every multiple of the interval inside the frame is a line where
        // the peer puts it, with its label; no other lines.
        std::vector<int> wantRows;
        // Starts at the first multiple at or above the south edge. The found lines are then
        // compared in both directions: each expected one must be present, and afterwards each one
        // present must be expected.
        for (double v = std::ceil(south / latStep) * latStep; v <= north; v += latStep) {
            const double vy = merc.ViewY(v / kUnits);
            const int row = int(std::lround(cy - vy));
            if (row < 8 || row > kH - 8) continue;
            wantRows.push_back(row);
            const bool found = std::any_of(rows.begin(), rows.end(), [&](int r) { return std::abs(r - row) <= 1; });
            EXPECT_TRUE(found) << "parallel " << v / kUnits << " at row " << row;
            // The label stands on its parallel, 6 pixels in from the left edge. Meridian columns
            // are skipped because a line may run through the text.
            EXPECT_TRUE(LabelAt(Label(int32_t(std::lround(v)), GraticuleFormatIndex(latIndex)), -cx + 6,
                                int(std::lround(vy)), cols))
                << "label of parallel " << v / kUnits;
        }
        for (int r : rows)
            EXPECT_TRUE(std::any_of(wantRows.begin(), wantRows.end(), [&](int w) { return std::abs(r - w) <= 1; }))
                << "unexpected line at row " << r;
        std::vector<int> wantCols;
        for (double v = std::ceil(west / lonStep) * lonStep; v <= east; v += lonStep) {
            const double vx = merc.ViewX(v / kUnits);
            const int col = int(std::lround(cx + vx));
            if (col < 8 || col > kW - 8) continue;
            wantCols.push_back(col);
            const bool found = std::any_of(cols.begin(), cols.end(), [&](int x) { return std::abs(x - col) <= 1; });
            EXPECT_TRUE(found) << "meridian " << v / kUnits << " at column " << col;
            // Beyond the antimeridian the chart labels the wrapped value: 185 becomes -175 and
            // reads 175, and 180 itself becomes -180.
            double shown = v;
            while (shown >= 180 * kUnits) shown -= 360 * kUnits;
            // Leaves out the other meridians but keeps this one's own column in the comparison, as
            // its label begins 2 pixels to the right of the line.
            std::vector<int> others;
            for (int x : cols)
                if (std::abs(x - col) > 1) others.push_back(x);
            EXPECT_TRUE(LabelAt(Label(int32_t(std::lround(shown)), GraticuleFormatIndex(lonIndex)),
                                int(std::lround(vx)) + 2, (cy - kH) + 6, others))
                << "label of meridian " << v / kUnits;
        }
        for (int x : cols)
            EXPECT_TRUE(std::any_of(wantCols.begin(), wantCols.end(), [&](int w) { return std::abs(x - w) <= 1; }))
                << "unexpected line at column " << x;

        // The distance bar: segment ends where the direct geodesic from the
        // first latitude tick puts them, 3 pixels above.
        const double segmentM = c.scale < 120000 ? 926.0 : 9260.0;
        const int firstEntry = c.scale < 120000 ? 6 : 0;
        // The bar begins at the first tick, at or below the south edge and so possibly off the
        // screen. With a step of 30 minutes and an edge at 56.2, it starts at 56.0.
        double lat = std::floor(south / latStep) * latStep / kUnits;
        const int barX = 1;  // the bar's column: the view point (left + 1)
        std::vector<int> ends;
        // Each segment starts where the last one ended. Ends below the screen are walked through
        // but not recorded, and the walk stops at the top edge; the limit of 400 only guards
        // against running on.
        for (int i = 0; i < 400; ++i) {
            double lat2, lon2;
            wgs.Direct(lat, c.lon, 0.0, segmentM, lat2, lon2);
            lat = lat2;
            const int row = int(std::lround(cy - merc.ViewY(lat) - 3));
            if (row < 6) break;
            if (row < kH - 6) ends.push_back(row);
        }
        // With fewer than two ends, the comparison below would prove next to nothing.
        ASSERT_GE(ends.size(), 2u);
        // The bar alternates its pen with the frame's red line beneath it:
        // every end is a change of colour in its column.
        std::vector<int> changes;
        for (int y = 5; y < kH - 5; ++y)
            if (Is(barX, y, firstEntry) != Is(barX, y + 1, firstEntry)) changes.push_back(y);
        for (int e : ends)
            EXPECT_TRUE(std::any_of(changes.begin(), changes.end(), [&](int y) { return std::abs(y - e) <= 1; }))
                << "segment end at row " << e;
        // Limits the changes from above, so that a bar with extra or shorter segments fails as
        // well. Two more are allowed for changes near the ends of the scanned column.
        EXPECT_LE(changes.size(), ends.size() + 2);
    }
}

TEST_F(FrameDrawing, NoBarAboveThreeAndAHalfMillionAndNoFrameWhileFollowingCourseUp) {
    Show(10.0, 56.0, 3500001);
    Draw();
    // Column 1 keeps the frame's red line only.
    for (int y = 10; y < kH - 10; ++y) ASSERT_TRUE(Is(1, y, 2)) << y;

    Show(10.0, 56.0, 100000);
    gNorthUp = 0;
    gAutoFollow = 1;
    Draw();
    EXPECT_EQ(Count(qRgb(255, 255, 255)), kW * kH);
    // Course-up alone doesn't suppress the frame; it returns as soon as following is off. The
    // bound of 4096 pixels is the content of four full rows.
    gAutoFollow = 0;
    Draw();
    EXPECT_GT(Count(DayRgb(0)), kW * 4);
    // Without a map nothing at all.
    gNorthUp = 1;
    gMainMapView.pMap.reset();
    Draw();
    EXPECT_EQ(Count(qRgb(255, 255, 255)), kW * kH);
}

TEST_F(FrameDrawing, NorthArrowTurnsWithTheChart) {
    Show(10.0, 56.0, 100000);
    // The arrow's centre is (73, 113) in client coordinates and the probe lies about 16 pixels
    // out. North turns against the rotation of the view: at 0 the point is above the centre, at 90
    // it is to the left at (57, 113), and at 225 it is to the lower right, 11 pixels along both
    // axes.
    struct Row {
        float azimuthDeg;
        int nx, ny;  // a point of the north half
    } rows[] = {{0, 73, 97}, {90, 57, 113}, {225, 84, 124}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.azimuthDeg);
        gMainMapView.setAzimuth(r.azimuthDeg, 0);
        canvas->FillRect(TRect(0, 0, kW, kH), TBrush(TColor(255, 255, 255)));
        chart->DrawNorthArrow(*canvas);
        EXPECT_TRUE(Is(r.nx, r.ny, 2));
        // The south half lies opposite, about the centre (73, 113).
        EXPECT_EQ(At(2 * 73 - r.nx, 2 * 113 - r.ny), DayRgb(6));
        EXPECT_FALSE(Is(2 * 73 - r.nx, 2 * 113 - r.ny, 2));
    }
}

TEST_F(FrameDrawing, DepthUnitFiftyOnePixelsFromTheRightEdgeUnlessInMetres) {
    Show(10.0, 56.0, 100000);
    ASSERT_NE(chart->Database, nullptr);
    // A strip 30 rows high at the right edge, far from the arrow near the left, so that only the
    // unit text can put ink into it.
    const TRect corner(gScreenWidthPx - 60, 0, kW, 30);
    auto region = [&](const TMemoryDC& dc) { return dc.Surface().Image().copy(corner.left, 0, corner.Width(), 30); };
    struct Row {
        uint8_t notMetres;
        double factor;
        const char* text;
    } rows[] = {{1, 0.054680664, "FATH."}, {1, 0.32808399, "FOOT "}, {0, 0.1, nullptr}};
    const uint8_t notMetres = gDepthNotMetres;
    const double factor = gDepthUnitFactor;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.factor);
        gDepthNotMetres = r.notMetres;
        gDepthUnitFactor = r.factor;
        canvas->FillRect(TRect(0, 0, kW, kH), TBrush(TColor(255, 255, 255)));
        chart->DrawNorthArrow(*canvas);
        TMemoryDC ref(TBitmap(kW, kH));
        ref.SelectObject(*gChartPalette);
        ref.FillRect(TRect(0, 0, kW, kH), TBrush(TColor(255, 255, 255)));
        // The reference goes through the same label routine, so what is tested is the text and its
        // place, not the shape of the letters.
        if (r.text) chart->Database->DrawObjectLabel(ref, gScreenWidthPx - 51, 10, 0, 2, 47, r.text, 0);
        const QImage drawn = region(*canvas);
        EXPECT_EQ(drawn, region(ref));
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) inked += drawn.pixel(x, y) != qRgb(255, 255, 255);
        // Two blank strips would also be equal, so ink must be present exactly when a text is
        // expected.
        EXPECT_EQ(inked > 20, r.text != nullptr);
    }
    // The checks in the loop are EXPECTs, which don't leave the test, so a mismatch still reaches
    // this restoring of the globals.
    gDepthNotMetres = notMetres;
    gDepthUnitFactor = factor;
}

// ---- tide stations ----

TEST(TideStationMarks, EdgesAndScales) {
    const TRect r(-512, -384, 512, 384);  // view coordinates: top holds the lower edge
    // The left and top edges belong to the rectangle, the right and bottom ones don't. A station
    // on the border between two adjoining rectangles thus falls into one of them.
    struct Edge {
        TPoint p;
        bool in;
    } edges[] = {{{-512, 0}, true}, {{511, 0}, true}, {{512, 0}, false}, {{-513, 0}, false},
                 {{0, -384}, true}, {{0, 383}, true}, {{0, 384}, false}, {{0, -385}, false}};
    for (const Edge& e : edges) EXPECT_EQ(TideStationInside(r, e.p), e.in) << e.p.x << "," << e.p.y;
    struct Scale {
        double scale;
        TideStationMark mark;
    } scales[] = {{999999, TideStationMark::Large},
                  {1000000, TideStationMark::Small},
                  {4999999, TideStationMark::Small},
                  {5000000, TideStationMark::Circle}};
    for (const Scale& s : scales) EXPECT_EQ(TideStationMarkAt(s.scale), s.mark) << s.scale;
}

class TideStations : public FrameDrawing {
protected:
    void SetUp() override {
        FrameDrawing::SetUp();
        // The station data is loaded anew for each test and released in TearDown. A result other
        // than zero ends the set-up, since no station could be drawn.
        ASSERT_EQ(TD_LoadDataFiles((fs::path(QM_SOURCE_DIR) / "data" / "tide").c_str()), 0);
    }
    void TearDown() override {
        TD_DoneTides();
        gTideState = 0;
        FrameDrawing::TearDown();
    }
    void DrawStations() {
        canvas->FillRect(TRect(0, 0, kW, kH), TBrush(TColor(255, 255, 255)));
        ToView(*canvas);
        chart->DrawTideStations(*canvas, ViewRect());
        FromView(*canvas);
    }
    // The box of the pen's pixels round a client point.
    TRect Marked(const TPoint& at, int reach) const {
        // The box starts inside out, so the first matching pixel sets all four sides. If none is
        // found it stays that way and the size checks fail.
        TRect box(kW, kH, -1, -1);
        for (int y = std::max(0, at.y - reach); y < std::min(kH, at.y + reach); ++y)
            for (int x = std::max(0, at.x - reach); x < std::min(kW, at.x + reach); ++x)
                if (Is(x, y, 14)) box = TRect(std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                                              std::max(box.bottom, y));
        return box;
    }
    // Geo2Map answers in view coordinates, hence the turned y. EXPECT is used because ASSERT can't
    // stand in a function that returns a value.
    TPoint ClientOf(double lon, double lat) const {
        TPoint v;
        EXPECT_TRUE(gMainMapView.pMap->Geo2Map(GeoPoint{deg2nrm(lon), deg2nrm(lat)}, v));
        return TPoint(cx + v.x, cy - v.y);
    }
};

TEST_F(TideStations, ShownOnlyInStateTwoWithTheMarkOfTheScale) {
    // Nordre Kvitskjaer, 62 30'N 5 30'E, stands alone.
    const double lon = 5.5, lat = 62.5;
    Show(lon, lat, 100000);
    gTideState = 1;
    DrawStations();
    EXPECT_EQ(Count(qRgb(255, 255, 255)), kW * kH);

    gTideState = 2;
    // One scale for each of the three marks. The search reaches 3 pixels past the half height, so
    // a mark that is somewhat too large is still measured in full and fails the tolerance of 2.
    struct Row {
        double scale;
        int halfWidth, halfHeight;  // of the mark, pen included
        bool letter;
    } rows[] = {{100000, 10, 15, true}, {3000000, 4, 7, false}, {6000000, 3, 3, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.scale);
        Show(lon, lat, r.scale);
        DrawStations();
        const TPoint at = ClientOf(lon, lat);
        const TRect box = Marked(at, r.halfHeight + 3);
        EXPECT_NEAR(box.left, at.x - r.halfWidth, 2);
        EXPECT_NEAR(box.right, at.x + r.halfWidth, 2);
        EXPECT_NEAR(box.top, at.y - r.halfHeight, 2);
        EXPECT_NEAR(box.bottom, at.y + r.halfHeight, 2);
        // Counts dark pixels close round the station point, 11 columns by 17 rows. Just the large
        // mark carries a letter there; the others must leave the middle almost free.
        int letter = 0;
        for (int y = at.y - 8; y <= at.y + 8; ++y)
            for (int x = at.x - 5; x <= at.x + 5; ++x) letter += qGray(At(x, y)) < 100;
        EXPECT_EQ(letter > 5, r.letter);
    }
}

}  // namespace
