/*
 * Gives chart tests a live window, record files they can fill and read back, and a canvas whose
 * pixels they can count. SetUp comes first: it puts the process-wide globals at known values and
 * finds the client centre that the position conversions measure from. A test hands in client
 * points, which are turned into stored positions and written as a header in the id file with
 * numbered points in the point file. It then checks the result through the key lookups or by
 * counting colours on the canvas. TearDown resets the globals again, because the next test shares
 * them.
 */
#pragma once
// A real chart window on the fixture charts with its record files in a
// temporary folder: stored objects made through the record library at
// client points of the chart, the edit-state globals at their start values,
// and a memory canvas read back pixel by pixel.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ChartWindowFixture.h"
#include "chart/EditTools.h"
#include "chart/StoredObjects.h"
#include "nav/SerialPorts.h"
#include "shared/BoxLayout.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"
#include "shared/StoreRecords.h"
#include "store/TrackRecording.h"

namespace {

// Called from both SetUp and TearDown, so an edit global that tests change needs its line here.
// The picked point and the selected waypoint use -1 for none, since 0 is a usable index.
void ResetEditGlobals() {
    gDeleteKind = gCatchKind = 0;
    gTrackCutMode = gObjectEditMode = 0;
    gEditObjectId = 0;
    gPaletteBusy = 0;
    gEditObjectType = 0;
    gLineEditState = 0;
    gLineIsArea = 0;
    gLineColor = 1;
    gMovedPointIndex = 0;
    gPickedPointIndex = -1;
    gPickedForEdit = 0;
    gPickedObjectValid = 0;
    gObjectHit = 0;
    gPickedIdRecord = IdRecord{};
    gIdRecord = IdRecord{};
    gSelectedLineId = gSelectedTrackId = 0;
    gRecordingTrackId = 0;
    gHitTolerance = 6;
    gInfoMode = 0;
    gBearingMode = gVrmMode = 0;
    gBearingState = 0;
    gBearingLocked = 0;
    gDrawingNewObject = 0;
    gBearingLineDrawn = 0;
    gMouseMode = 0;
    gListMode = 0;
    gCursorShapeRequest = 0;
    gPlaceCursorRequest = 0;
    gPickTrackRequest = gPickLineRequest = 0;
    gShowTracks = gShowLines = gShowSymbols = 1;
    gAskObjectInfo = 0;
    gIndexLineDistance = 0;
    gListedLength = 0;
    gBoxLayout = InfoBoxLayout{};
    gRoutePaletteIdleTicks = 0;
    gPickHighlightShown = 0;
    gSymbolShape = 0;
    gSymbolColor = 1;
    gDrawColor = 1;
    gPickedColor = 1;
    gPickedLineColor = 1;
    gEditPointCount = 0;
    gAlarmActive = gAlarmMuted = gAlarmRouteDeviation = 0;
    gMobCountdown = 0;
    gPlatformNT = 1;
    for (auto& f : gObjectFilter) f = FilterTimes{};
    for (auto& e : gEditScreenPoints) e = TPoint{};
    for (auto& p : gScreenPoints) p = TPoint{};
    // Held to the end of the function, so a thread that takes the same mutex sees the route
    // globals either before the reset or after all of it.
    NavStateGuard lock(NavStateMutex());
    gRouteState = 0;
    gActiveRouteId = 0;
    gSavedRouteId = 0;
    gWaypointCount = 0;
    gActiveLeg = 0;
    gRouteForward = 1;
    gRouteFromOwnShip = 0;
    gRouteLoaded = 0;
    gRouteAddMode = 0;
    gSelectedWaypoint = -1;
    gRouteBaseCount = 0;
    gRouteRedrawRequest = 0;
    gRouteOutputPending = 0;
    gRouteName[0] = gRouteComment[0] = '\0';
    for (auto& w : gRoute) w = WaypointRecord();
}

class StoredObjects : public ChartWindow {
protected:
    void SetUp() override {
        ChartWindow::SetUp();
        sink.Clear();  // the boxes of the record files made at the start
        ResetEditGlobals();
        chart->PointCount = 0;
        chart->SymbolPlacing = 0;
        // Equal to the default time in Made and AddPlaced, so an object made without its own time
        // has age zero.
        gNow = 1700000000;
        gChartLevel = 6;
        // The whole world is shown: nothing is left out by its reference.
        gChartExtentDeg[0] = 54000000;
        // Stored units, 600,000 to a degree: 54,000,000 is 90 degrees of latitude and 108,000,000
        // is 180 of longitude.
        gChartExtentDeg[1] = -54000000;
        gChartExtentDeg[2] = 108000000;
        gChartExtentDeg[3] = -108000000;
        gViewGeoRect = kWholeWorldRect;
        // The settings record's defaults: no filter.
        gSettings.trackColorFilter = gSettings.trackTimeFilter = 0;
        gSettings.lineColorFilter = gSettings.lineTimeFilter = 0;
        gSettings.symbolColorFilter = gSettings.symbolTimeFilter = 0;
        gSettings.trackShowFlag = 0;
        canvas = std::make_unique<TMemoryDC>(TBitmap(1024, 768));
        canvas->SelectObject(*gChartPalette);
        canvas->SelectObject(TBrush::Null());
        Clear();
        // Halves round up: edges 0 and 1023 give 1024 >> 1 = 512. GeoAt and CursorAt subtract this
        // centre, so it must be set before a test places anything.
        cx = (gClientRect.left + gClientRect.right + 1) >> 1;
        cy = (gClientRect.top + gClientRect.bottom + 1) >> 1;
    }
    void TearDown() override {
        ResetEditGlobals();
        // Has to follow the reset, which leaves this flag at 1.
        gPlatformNT = 0;
        ChartWindow::TearDown();
    }

    DbaseWin& Db() { return *chart->Database; }
    void Clear(TColor c = TColor(255, 255, 255)) { canvas->FillRect(TRect(0, 0, 1024, 768), TBrush(c)); }
    QRgb At(int x, int y) const { return canvas->Surface().Image().pixel(x, y); }
    bool Is(int x, int y, QRgb rgb) const { return At(x, y) == rgb; }
    // Pixels of the colour within the rectangle (inclusive).
    int CountIn(const TRect& r, QRgb rgb) const {
        const QImage& img = canvas->Surface().Image();
        int n = 0;
        for (int y = std::max(0, r.top); y <= std::min(img.height() - 1, r.bottom); ++y)
            for (int x = std::max(0, r.left); x <= std::min(img.width() - 1, r.right); ++x) n += img.pixel(x, y) == rgb;
        return n;
    }
    // CountIn includes its right and bottom edges, hence 1023 and 767 where the fill in Clear
    // takes 1024 and 768.
    int Count(QRgb rgb) const { return CountIn(TRect(0, 0, 1023, 767), rgb); }
    // Pixels that are not the white of a cleared canvas.
    int Inked(const TRect& r) const {
        // The rectangle must lie within the canvas: CountIn clips to the image, so pixels beyond
        // its edge would be taken for ink.
        return (r.Width() + 1) * (r.Height() + 1) - CountIn(r, qRgb(255, 255, 255));
    }
    // The day colour of a user colour index, as the overlays draw it.
    static QRgb UserRgb(int index) {
        // Entry 0 serves every index outside 1 to 6 and is the same red as entry 1; index 3 gives
        // green, index 9 red.
        const int entries[7] = {kClrChRed, kClrChRed, kClrChBlu, kClrChGrn, kClrLitYw, kClrChMgd, kClrChBlk};
        return DayRgb(entries[index >= 1 && index <= 6 ? index : 0]);
    }
    // The colour at the segment's midpoint, or next to it.
    bool SegmentInk(const TPoint& a, const TPoint& b, QRgb rgb) const {
        // Integer halves can fall beside the drawn line, so a 3 x 3 box is searched. From (10, 10)
        // to (21, 15) the midpoint is (15, 12) and the box runs from (14, 11) to (16, 13).
        const TPoint m((a.x + b.x) / 2, (a.y + b.y) / 2);
        return CountIn(TRect(m.x - 1, m.y - 1, m.x + 1, m.y + 1), rgb) > 0;
    }

    // Client point <-> stored position (1/10000 minute).
    GeoPoint GeoAt(const TPoint& client) const {
        // Window coordinates start at the chart centre with y upwards, so y is flipped here.
        // Win2Map then converts the point in place before the map turns it into a position.
        TPoint m(client.x - cx, cy - client.y);
        gMainMapView.Win2Map(&m, &m, 1);
        GeoPoint g;
        EXPECT_TRUE(gMainMapView.pMap->Map2Geo(m, g));
        return g;
    }
    // As the tools store a position: truncated.
    static int32_t Stored(int32_t engine) { return StoredOfEngine(engine); }
    void StoredAt(const TPoint& client, int32_t& lat, int32_t& lon) const {
        const GeoPoint g = GeoAt(client);
        lat = Stored(g.lat);
        lon = Stored(g.lon);
    }
    TPoint ClientOfStored(int32_t lat, int32_t lon) const {
        TPoint c;
        // GeoPoint takes longitude first, the reverse of this method's arguments. A stored
        // 35,400,000 / 600,000 is 59 degrees.
        EXPECT_TRUE(TMapWindow::GeoToClient(GeoPoint{deg2nrm(lon / 600000.0), deg2nrm(lat / 600000.0)}, c));
        return c;
    }
    // The cursor at a client point, as the mouse handlers keep it.
    void CursorAt(const TPoint& client) {
        // The screen point, the position and the over-chart flag are set together so that they
        // describe the same cursor.
        gScreenPoints[kScreenCursor] = TPoint(client.x - cx, cy - client.y);
        gGeoPoints[kGeoCursorPoint] = GeoAt(client);
        gCursorOverChart = 1;
    }

    // Each setter returns the object itself, so calls chain: Kind(2).Colour(3).Area(). A count set
    // by hand lets the header disagree with the points really written.
    struct Made {
        int kind = 1;
        int colour = 1;
        std::string name;
        int32_t time = 1700000000;
        int count = -1;   // stored point count; -1: the points written
        int length = 10;  // stored length x 10
        bool area = false;
        int firstNumber = -1;  // -1: 0 for tracks, 1 otherwise
        Made& Kind(int v) { return kind = v, *this; }
        Made& Colour(int v) { return colour = v, *this; }
        Made& Time(int32_t v) { return time = v, *this; }
        Made& Count(int v) { return count = v, *this; }
        Made& Length(int v) { return length = v, *this; }
        Made& Area() { return area = true, *this; }
    };
    static Made Kind(int kind) { return Made{}.Kind(kind); }
    // An object of kind 1..3 through its client points.
    int32_t AddObject(const Made& m, const std::vector<TPoint>& pts) {
        std::vector<std::pair<int32_t, int32_t>> stored;
        for (const TPoint& p : pts) {
            int32_t lat, lon;
            StoredAt(p, lat, lon);
            stored.emplace_back(lat, lon);
        }
        return AddStored(m, stored);
    }
    // The header takes the first point as its reference, or 0, 0 when there are no points. Returns
    // the new id, which the read-back methods below take.
    int32_t AddStored(const Made& m, const std::vector<std::pair<int32_t, int32_t>>& pts) {
        IdRecord r{};
        r.kind = int16_t(m.kind);
        r.id = Db().NewObjectId();
        if (!pts.empty()) {
            r.latitude = pts.front().first;
            r.longitude = pts.front().second;
        }
        r.time = m.time;
        r.color = int16_t(m.colour);
        r.length = uint16_t(m.length);
        r.count = uint16_t(m.count < 0 ? int(pts.size()) : m.count);
        SetRecordName(r.name, m.name);
        // Long objects in one transaction: a durable commit per point would
        // take seconds.
        const int16_t files[] = {kIdFile, kPointFile};
        const bool batch = pts.size() > 20 && IsamBeginBatch(files, 2) == 0;
        int16_t st = ADDREC(kIdFile, &r);
        // A header key already in use is freed by moving the header's longitude one unit at a
        // time. The points keep their own positions, so after one retry the header is one unit
        // east of the first point.
        while (st == kIsamDuplicateKey) {
            ++r.longitude;
            st = ADDREC(kIdFile, &r);
        }
        EXPECT_EQ(st, 0);
        // A given first number wins, even 0; otherwise tracks count from 0 and other kinds from 1.
        int16_t n = int16_t(m.firstNumber >= 0 ? m.firstNumber : m.kind == 1 ? 0 : 1);
        for (size_t i = 0; i < pts.size(); ++i) {
            PointRecord p{};
            p.objectId = r.id;
            p.pointNumber = n++;
            p.latitude = pts[i].first;
            p.longitude = pts[i].second;
            // Gives the points different depths, 10, 20, 30 and so on, so a test can tell them
            // apart. The value fits 16 bits up to 3276 points.
            p.depth = int16_t(10 * (i + 1));
            p.depthScale = 1;
            // An area is marked on its first point alone.
            p.marker = m.area && i == 0 ? kAreaMarker : 0;
            EXPECT_EQ(ADDREC(kPointFile, &p), 0);
        }
        // The expectations above don't leave the function when they fail, so a batch that was
        // begun still reaches its commit.
        if (batch) {
            EXPECT_EQ(IsamCommitBatch(), 0);
        }
        return r.id;
    }
    // A symbol (kind 5) or a zone or field (6, 7).
    int32_t AddPlaced(int kind, const TPoint& at, int code, int colour, const std::string& name = "", int depth = 0,
                      const TPoint* second = nullptr, int32_t time = 1700000000) {
        // Unlike AddStored this doesn't retry on a duplicate key: the expectation on ADDREC fails
        // instead, so a test must keep such objects apart.
        IdRecord r{};
        r.kind = int16_t(kind);
        r.id = Db().NewObjectId();
        StoredAt(at, r.latitude, r.longitude);
        if (second) StoredAt(*second, r.secondLatitude, r.secondLongitude);
        r.time = time;
        r.color = int16_t(colour);
        // These kinds have no point records; the header's length field carries the depth and its
        // count field the code.
        r.length = uint16_t(depth);
        r.count = uint16_t(code);
        SetRecordName(r.name, name);
        EXPECT_EQ(ADDREC(kIdFile, &r), 0);
        return r.id;
    }
    bool Exists(int32_t id) {
        IdIdKey k{id};
        // The key is brought into the form the index stores before it is looked up, here and in
        // the methods below.
        TFRMKEY(kIdIdKey, &k);
        return EQLKEY(kIdIdKey, &k) != 0;
    }
    IdRecord Header(int32_t id) {
        IdIdKey k{id};
        TFRMKEY(kIdIdKey, &k);
        IdRecord r{};
        EXPECT_EQ(EQLREC(kIdIdKey, &k, &r), 0) << "object " << id;
        return r;
    }
    std::vector<PointRecord> Points(int32_t id) {
        std::vector<PointRecord> out;
        // Starts at the first key not below (id, 0) and walks in key order. The walk ends at a
        // nonzero status or at the first record of another object, so an id without points gives
        // an empty list.
        PointKey k{id, 0};
        TFRMKEY(kPointKey, &k);
        PointRecord p{};
        for (int16_t st = GTEREC(kPointKey, &k, &p); st == 0 && p.objectId == id; st = NXTREC(kPointKey, &p)) {
            out.push_back(p);
        }
        return out;
    }
    std::vector<int> Numbers(int32_t id) {
        std::vector<int> out;
        for (const PointRecord& p : Points(id)) out.push_back(p.pointNumber);
        return out;
    }
    void AddNote(int32_t id, const char* text) {
        InfoRecord r{};
        r.objectId = id;
        // The record is written only as long as its head plus the text, without the closing zero.
        // The text must fit in the record's text array.
        const size_t n = std::strlen(text);
        std::memcpy(r.text, text, n);
        EXPECT_EQ(ADDVREC(kInfoFile, &r, uint32_t(kInfoHeadSize + n)), 0);
    }

    std::unique_ptr<TMemoryDC> canvas;
    int cx = 0, cy = 0;
};

}  // namespace
