// The drawing and measuring tools of the chart window: the measured line,
// legs with their corridor and arrow, the points of a route or line being
// drawn, points inserted into and deleted from stored routes and lines, a
// stored track cut in two, zones and fields from two clicks, and event
// marks. They write the record files through the record library.
#include "chart/EditTools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "chart/InfoBox.h"
#include "chart/MapWindow.h"
#include "chart/StoredObjects.h"
#include "nav/SerialPorts.h"
#include "platform/isam/Isam.h"
#include "shared/BoxLayout.h"
#include "shared/DataTransfer.h"
#include "shared/Globals.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"
#include "shared/ObjectKind.h"
#include "shared/Route.h"
#include "shared/Settings.h"
#include "store/DbaseWin.h"
#include "store/TrackRecording.h"

int32_t gEditObjectId = 0;
int32_t gMovedPointIndex = 0;
uint8_t gPlaceCursorParked = 0;
uint8_t gLineIsArea = 0;
int32_t gLineColor = 1;

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = M_PI / 180.0;
constexpr double kEngineToStored = 8.381903171539305e-08 * 600000;
// A place taken by an object of the kind moves the longitude on by one step
// at a time; this many steps at most.
constexpr int kNudgeLimit = 10000;

int CentreX() { return (gClientRect.left + gClientRect.right + 1) >> 1; }
int CentreY() { return (gClientRect.top + gClientRect.bottom + 1) >> 1; }

bool ClientOfGeo(const GeoPoint& g, TPoint& c) { return TMapWindow::GeoToClient(g, c); }

// TMapWindow::FirstClickPoint holds an engine position (x longitude).
GeoPoint GeoOf(const TPoint& engine) { return GeoPoint{engine.x, engine.y}; }
TPoint EngineOf(const GeoPoint& g) { return TPoint(g.lon, g.lat); }

TPoint OwnShipClient() {
    const TPoint v = gScreenPoints[kScreenOwnShip];
    return TPoint(CentreX() + v.x, CentreY() - v.y);
}

TPoint CursorClient() {
    const TPoint v = gScreenPoints[kScreenCursor];
    return TPoint(CentreX() + v.x, CentreY() - v.y);
}

// The object information dialog on gPickedIdRecord, at a client point of
// the chart, with the pointer put back there afterwards.
void AskObjectInfoAt(TMapWindow& w, const TPoint& client) {
    if (!gStoreDialogs.objectInfo) return;
    TPoint screen = client;
    if (w.IsWindow()) w.ClientToScreen(screen);
    SetCursorPos(screen.x, screen.y);
    gStoreDialogs.objectInfo();
    SetCursorPos(screen.x, screen.y);
}

// Adds gIdRecord; with `nudge` a duplicate place moves the longitude on.
int16_t AddHeader(bool nudge) {
    int16_t st = ADDREC(kIdFile, &gIdRecord);
    for (int n = 0; nudge && st == kIsamDuplicateKey && n < kNudgeLimit; ++n) {
        ++gIdRecord.longitude;
        st = ADDREC(kIdFile, &gIdRecord);
    }
    return st;
}

void ReportWriteFailure(int16_t status, const char* step) {
    gDbError = status;
    ShowDbError(nullptr, step);
}

}  // namespace

int32_t StoredOfEngine(int32_t engine) { return ClampToField<int32_t>(engine * kEngineToStored); }

EventMarkSymbol EventMarkFor(int key, int colour, int symbolColour, double depthMetres) {
    EventMarkSymbol s{key, colour, {}};
    auto depthNote = [&](int c) {
        s.code = 0;
        s.colour = c;
        std::snprintf(s.name, sizeof s.name, "@%.1f", depthMetres);
    };
    switch (key) {
        case kMarkKeyF5: depthNote(6); break;
        case kMarkKeyQ: depthNote(symbolColour); break;
        case kMarkKeyF6: s.code = 15; break;
        case kMarkKeyF7: s.code = 16; break;
        case kMarkKeyF9: s.code = 1; break;
        case kMarkKeyF10: s.code = 3; break;
        case kMarkKeyF11: s.code = 8; break;
        case kMarkKeyF12:
            s.code = 10;
            s.colour = 1;
            std::snprintf(s.name, sizeof s.name, "M.O.B.");
            break;
        default: break;
    }
    return s;
}

// ---- measuring and legs ---------------------------------------------------------

namespace {

// The last results of a calculation kept by its inputs, a slot per hash:
// the legs of every route on the chart are measured and drawn on every
// redraw, with the same few lengths and directions, each costing a few
// calls of the trigonometric functions. A result is taken only for the
// same inputs bit for bit, so it is the one the calculation gives.
template <class Inputs, class Results>
class KeptResults {
public:
    const Results* Find(const Inputs& in) const {
        const Slot& s = slots_[Index(in)];
        return s.used && std::memcmp(&s.in, &in, sizeof in) == 0 ? &s.out : nullptr;
    }
    void Keep(const Inputs& in, const Results& out) {
        Slot& s = slots_[Index(in)];
        s = Slot{in, out, true};
    }

private:
    static constexpr size_t kSlots = 16384;
    static_assert(sizeof(Inputs) % sizeof(uint64_t) == 0);
    static size_t Index(const Inputs& in) {
        uint64_t h = 0;
        for (size_t i = 0; i < sizeof in; i += sizeof(uint64_t)) {
            uint64_t word;
            std::memcpy(&word, reinterpret_cast<const char*>(&in) + i, sizeof word);
            h = (h ^ word) * 0x9e3779b97f4a7c15ull;
        }
        return size_t(h >> 50);  // the top 14 bits
    }
    struct Slot {
        Inputs in;
        Results out;
        bool used = false;
    };
    std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

// Inputs without padding, so that they compare and hash by their bytes.
struct LegMeasure {
    int64_t dx, dy;
    double azimuth, pixelsPerMile;
    int32_t lane, offsetFlag;
};
struct LegMeasured {
    double distance, bearing;
    TPoint offset;
};
struct ArrowInputs {
    double bearing, azimuth;
};
struct ArrowEnds {
    TPoint left, right;
};

}  // namespace

void TMapWindow::MeasureBearingDistance(int x1, int y1, int x2, int y2, int offsetFlag, int lane) {
    if (x1 == x2 && y1 == y2) {
        gLineDistance = 0;
        gLineBearing = 0;
        return;
    }
    if (x1 == 0 && y1 == 0) return;
    // 64-bit squares: far-off points do not overflow.
    const int64_t dx = int64_t(x1) - x2, dy = int64_t(y1) - y2;
    const int64_t d2 = dy * dy + dx * dx;
    if (gPixelsPerMile == 0 || d2 <= 0) return;
    const double azimuth = gMainMapView.Azimuth;
    static KeptResults<LegMeasure, LegMeasured> kept;
    const LegMeasure in{dx, dy, azimuth, double(gPixelsPerMile), offsetFlag ? lane : 0, offsetFlag != 0};
    if (const LegMeasured* k = kept.Find(in)) {
        gLineDistance = k->distance;
        gLineBearing = k->bearing;
        if (offsetFlag) LegOffset = k->offset;
        return;
    }
    gLineDistance = std::sqrt(double(d2)) / gPixelsPerMile;
    gLineBearing = (std::atan2(double(x1) - x2, double(y2) - y1) + azimuth) * kRadToDeg + 180;
    if (gLineBearing > 360) gLineBearing -= 360;
    if (offsetFlag) {
        const double r = lane * double(gPixelsPerMile) * 0.01;
        const double phi = gLineBearing * kDegToRad - azimuth;
        LegOffset = TPoint(ClampToField<int32_t>(std::cos(phi) * r), ClampToField<int32_t>(std::sin(phi) * r));
    }
    kept.Keep(in, LegMeasured{gLineDistance, gLineBearing, offsetFlag ? LegOffset : TPoint()});
}

void TMapWindow::DrawLegLine(TDC& dc, int x1, int y1, int x2, int y2, int ox, int oy, int kind) {
    const double azimuth = gMainMapView.Azimuth;
    if (kind == 2 && !gVrmMode && ((ox != 0 || oy != 0) || gRouteState == kRouteEditing)) {
        const TPen old = dc.SelectObject(OverlayPens[7]);
        DrawClippedLine(dc, x1 + ox, y1 + oy, x2 + ox, y2 + oy);
        DrawClippedLine(dc, x1 - ox, y1 - oy, x2 - ox, y2 - oy);
        dc.SelectObject(old);
    }
    if ((gRouteState == kRouteEditing && kind == 2) || (gLineEditState == 3 && kind == 3)) dc.SelectObject(OverlayPens[0]);
    DrawClippedLine(dc, x1, y1, x2, y2);
    if (kind == 2 || kind == 0) {
        const TPoint m((x1 + x2) / 2, (y1 + y2) / 2);
        static KeptResults<ArrowInputs, ArrowEnds> kept;
        const ArrowInputs in{gLineBearing, azimuth};
        ArrowEnds arrow;
        if (const ArrowEnds* k = kept.Find(in)) {
            arrow = *k;
        } else {
            const double phi1 = (gLineBearing + 60) * kDegToRad - azimuth;
            const double phi2 = (gLineBearing - 60) * kDegToRad - azimuth;
            arrow = {TPoint(int(std::trunc(std::cos(phi1) * 12)), int(std::trunc(std::sin(phi1) * 12))),
                     TPoint(-int(std::trunc(std::cos(phi2) * 12)), -int(std::trunc(std::sin(phi2) * 12)))};
            kept.Keep(in, arrow);
        }
        DrawClippedLine(dc, m.x, m.y, m.x + arrow.left.x, m.y + arrow.left.y);
        DrawClippedLine(dc, m.x, m.y, m.x + arrow.right.x, m.y + arrow.right.y);
    }
}

// ---- the route or line being drawn ------------------------------------------------

void TMapWindow::AddObjectPoint(TDC&, int mode) {
    if (mode == 0) {
        if (PointCount > 0 && gRouteState > kRouteActive) {
            NavStateGuard lock(NavStateMutex());
            if (PointCount - 1 < kRouteEntries) gRoute[PointCount - 1].crossTrackLimit = gIndexLineDistance;
        }
        if (gChartDC) UpdateDynamicLayer(*gChartDC, gScreenPoints[kScreenOwnShip], 0);
    } else if (mode == 2) {
        TPoint anchor;
        if (ClientOfGeo(GeoOf(FirstClickPoint), anchor)) gScreenPoints[kScreenRubberBand] = anchor;
    } else if (mode == 1) {
        const bool route = gEditObjectType == kKindRoute;
        const GeoPoint cursor = GeoPointEntry(kGeoCursorPoint);
        FirstClickPoint = EngineOf(cursor);
        gScreenPoints[kScreenRubberBand] = LastMouse;
        const int32_t lat = StoredOfEngine(cursor.lat), lon = StoredOfEngine(cursor.lon);
        if (PointCount == 1) {
            if (!Database) return;
            gIdRecord = IdRecord{};
            gIdRecord.kind = int16_t(gEditObjectType);
            gIdRecord.id = Database->NewObjectId();
            gIdRecord.latitude = lat;
            gIdRecord.longitude = lon;
            gIdRecord.time = gNow;
            gIdRecord.color = int16_t(route ? 2 : gLineColor);
            if (route) {
                NavStateGuard lock(NavStateMutex());
                gActiveRouteId = gIdRecord.id;
            } else {
                gSelectedLineId = gIdRecord.id;
            }
            const int16_t st = AddHeader(true);
            if (st != kIsamOk) {
                // Nothing may look drawn that is not stored.
                ReportWriteFailure(st, route ? "Add ROUTE" : "Add LINE");
                if (route) {
                    NavStateGuard lock(NavStateMutex());
                    gActiveRouteId = 0;
                } else {
                    gSelectedLineId = 0;
                }
                if (route) CmRouteExit();
                else CmLineExit();
                return;
            }
            if (gAskObjectInfo && gActiveRouteId != kNmeaRouteId) {
                const int32_t id = gIdRecord.id;
                const int kind = gIdRecord.kind;
                gPickedIdRecord = gIdRecord;
                AskObjectInfoAt(*this, gScreenPoints[kScreenRubberBand]);
                // EXIT while the dialog was open ended the drawing: the new
                // object gets no point, and nothing of it stays.
                const int32_t drawn = route ? gActiveRouteId.load() : gSelectedLineId;
                if (drawn != id || PointCount != 1) {
                    Database->DeleteUserObject(kind, id);
                    return;
                }
            }
        }
        gPointRecord = PointRecord{};
        gPointRecord.objectId = route ? gActiveRouteId.load() : gSelectedLineId;
        gPointRecord.pointNumber = int16_t(PointCount);
        gPointRecord.latitude = lat;
        gPointRecord.longitude = lon;
        gPointRecord.time = gNow;
        gPointRecord.speed = int16_t(gIndexLineDistance);
        gPointRecord.course = int16_t(gIndexLineDistance);
        gPointRecord.marker = gLineIsArea ? kAreaMarker : 0;
        const int16_t st = Database ? Database->PutPointRecord() : int16_t(kIsamNotInitialised);
        if (st != kIsamOk) {
            ReportWriteFailure(st, route ? "Add ROUTE point" : "Add LINE point");
            // The point is not stored: the drawing ends with what is.
            --PointCount;
            if (route) CmRouteExit();
            else CmLineExit();
            return;
        }
        if (route) {
            NavStateGuard lock(NavStateMutex());
            if (PointCount >= 1 && PointCount < kRouteEntries) {
                WaypointRecord& w = gRoute[PointCount - 1];
                w.lon = cursor.lon;
                w.lat = cursor.lat;
                const TPoint c = CursorClient();
                w.screenX = c.x;
                w.screenY = c.y;
                w.crossTrackLimit = gIndexLineDistance;
                gRoute[PointCount] = w;
                gWaypointCount = PointCount + 1;
            }
        }
    }
    const bool lineDrawn = gEditObjectType == kKindLine && gLineEditState == 2;
    const TPoint from = lineDrawn ? OwnShipClient() : gScreenPoints[kScreenRubberBand];
    MeasureBearingDistance(from.x, from.y, LastMouse.x, LastMouse.y, 1, gIndexLineDistance);
    if (gMovedPointIndex == 1) {
        gLineBearing = 0;
        gLineDistance = 0;
    }
    UpdateInfoBox(BearingInfoDlg);
}

// ---- points of stored routes and lines ---------------------------------------------

bool TMapWindow::InsertDeletePoint(int n, int insert) {
    const bool route = gEditObjectType == kKindRoute;
    const int32_t object = route ? gActiveRouteId.load() : gSelectedLineId;
    if (object == 0 || !Database) return false;
    int waypoints;
    bool reversed;
    {
        NavStateGuard lock(NavStateMutex());
        waypoints = std::clamp(gWaypointCount, 0, kRouteMaxWaypoints);
        reversed = route && gRouteForward == 0;
    }
    PointRecord p{};
    if (!insert) {
        const int k = reversed ? waypoints - n + 1 : n;
        PointKey key{object, int16_t(k)};
        TFRMKEY(kPointKey, &key);
        if (EQLREC(kPointKey, &key, &p) != kIsamOk) return false;
        if ((gDbError = DELREC(kPointFile)) != kIsamOk) return false;
        for (int16_t st = NXTREC(kPointKey, &p); st == kIsamOk && p.objectId == object; st = NXTREC(kPointKey, &p)) {
            --p.pointNumber;
            const int m = p.pointNumber;
            if (route && !reversed) {
                NavStateGuard lock(NavStateMutex());
                if (m >= 1 && m < kRouteEntries) gRoute[m - 1] = gRoute[m];
            } else if (!route && m >= 1 && m + 1 < kEditPointSlots) {
                gEditScreenPoints[m] = gEditScreenPoints[m + 1];
            }
            if ((gDbError = RWTREC(kPointFile, &p)) != kIsamOk) {
                ReportWriteFailure(gDbError, "Renumber point");
                break;
            }
        }
        if (reversed) {
            // Table index of stored point k is waypoints - k; the entries
            // after it move down, none beyond the route is read.
            NavStateGuard lock(NavStateMutex());
            for (int t = std::max(waypoints - k, 0); t + 1 < waypoints; ++t) gRoute[t] = gRoute[t + 1];
        }
        return true;
    }

    // Insert after point n: refused when the table is full, so that no
    // entry beyond it is written.
    if (route ? waypoints >= kRouteMaxWaypoints : gEditPointCount + 2 >= kEditPointSlots - 1) return false;
    PointKey top{object, 1000};
    TFRMKEY(kPointKey, &top);
    for (int16_t st = LTEREC(kPointKey, &top, &p); st == kIsamOk && p.objectId == object && p.pointNumber > n;
         st = PRVREC(kPointKey, &p)) {
        const int number = p.pointNumber;
        if (route && !reversed) {
            NavStateGuard lock(NavStateMutex());
            if (number >= 1 && number < kRouteEntries) gRoute[number] = gRoute[number - 1];
        }
        ++p.pointNumber;
        const int m = p.pointNumber;
        if (!route && m >= 2 && m < kEditPointSlots) gEditScreenPoints[m] = gEditScreenPoints[m - 1];
        if ((gDbError = RWTREC(kPointFile, &p)) != kIsamOk) {
            ReportWriteFailure(gDbError, "Renumber point");
            return false;
        }
    }
    if (route) {
        NavStateGuard lock(NavStateMutex());
        auto takeScreen = [](WaypointRecord& to, const WaypointRecord& from) {
            to.screenX = from.screenX;
            to.screenY = from.screenY;
            to.crossTrackLimit = from.crossTrackLimit;
        };
        if (reversed) {
            for (int t = waypoints; t >= waypoints - n + 1 && t >= 1; --t) gRoute[t] = gRoute[t - 1];
            const int t = waypoints - n;
            if (t >= 1 && t < kRouteEntries) takeScreen(gRoute[t], gRoute[t - 1]);
        } else if (n >= 1 && n < kRouteEntries) {
            takeScreen(gRoute[n], gRoute[n - 1]);
        }
    }
    const GeoPoint cursor = GeoPointEntry(kGeoCursorPoint);
    gPointRecord = PointRecord{};
    gPointRecord.objectId = object;
    gPointRecord.pointNumber = int16_t(n + 1);
    gPointRecord.latitude = StoredOfEngine(cursor.lat);
    gPointRecord.longitude = StoredOfEngine(cursor.lon);
    gPointRecord.time = gNow;
    gPointRecord.speed = int16_t(gIndexLineDistance);
    gPointRecord.course = int16_t(gIndexLineDistance);
    const int16_t st = Database->PutPointRecord();
    if (st != kIsamOk) {
        ReportWriteFailure(st, "Add point");
        return false;
    }
    return true;
}

// ---- a stored track cut in two -------------------------------------------------------

void TMapWindow::SplitObject() {
    if (!Database) return;
    const int32_t id = gPickedIdRecord.id;
    IdIdKey k3{id};
    TFRMKEY(kIdIdKey, &k3);
    IdRecord first{};
    if (EQLREC(kIdIdKey, &k3, &first) != kIsamOk) return;
    // The point after the picked one, by its place in the track: tracks
    // number their points from 0 or from 1.
    PointRecord split{};
    if (ReadPointAt(id, gHitPoint + 1, &split) != kIsamOk || split.objectId != id) return;
    const int16_t splitNumber = split.pointNumber;

    // One transaction: a split that fails anywhere changes nothing.
    const int16_t files[] = {kIdFile, kPointFile};
    if (IsamBeginBatch(files, 2) != kIsamOk) return;
    bool ok = true;
    // The second part first: its place may be taken (a track that lay still
    // at its first point), so it is nudged as the drawing tools do.
    gIdRecord = first;
    gIdRecord.id = Database->NewObjectId();
    gIdRecord.latitude = gIdRecord.secondLatitude = split.latitude;
    gIdRecord.longitude = gIdRecord.secondLongitude = split.longitude;
    const int32_t second = gIdRecord.id;
    int16_t st = AddHeader(true);
    ok = st == kIsamOk;
    if (ok) {
        IdRecord head{};
        ok = EQLREC(kIdIdKey, &k3, &head) == kIsamOk;
        head.secondLatitude = split.latitude;
        head.secondLongitude = split.longitude;
        head.length = 0;
        head.count = 0;
        if (ok) ok = (st = RWTREC(kIdFile, &head)) == kIsamOk;
    }
    PointRecord p{};
    for (int16_t next = 1; ok; ++next) {
        PointKey from{id, splitNumber};
        TFRMKEY(kPointKey, &from);
        if (GTEREC(kPointKey, &from, &p) != kIsamOk || p.objectId != id) break;
        p.objectId = second;
        p.pointNumber = next;
        ok = (st = RWTREC(kPointFile, &p)) == kIsamOk;
    }
    if (ok) ok = (st = IsamCommitBatch()) == kIsamOk;
    if (!ok) {
        if (IsamBatchOpen()) IsamRollbackBatch();
        ReportWriteFailure(st, "Split TRACK");
    }
}

// ---- zones, fields and the copy area from two clicks ---------------------------------

void TMapWindow::TwoPointTool(int mode) {
    if (mode == 0 && PointCount == 0) {
        mode = 2;
        FirstClickPoint = EngineOf(GeoPointEntry(kGeoOwnShipEntry));
    }
    if (mode == 0) {
        if (gChartDC) UpdateDynamicLayer(*gChartDC, gScreenPoints[kScreenOwnShip], 0);
    } else if (mode == 1 && PointCount == 1) {
        FirstClickPoint = EngineOf(GeoPointEntry(kGeoCursorPoint));
        gScreenPoints[kScreenRubberBand] = LastMouse;
    } else if (mode == 1 && PointCount == 2) {
        const GeoPoint a = GeoOf(FirstClickPoint), b = GeoPointEntry(kGeoCursorPoint);
        if (gCopyJob[0] != 0 || gCopyJob[1] != 0) {
            gMarkedArea = GeoRect{std::min(a.lon, b.lon), std::min(a.lat, b.lat), std::max(a.lon, b.lon),
                                  std::max(a.lat, b.lat)};
            gAreaFilter = AreaFilter{StoredOfEngine(gMarkedArea.north), StoredOfEngine(gMarkedArea.south),
                                     StoredOfEngine(gMarkedArea.east), StoredOfEngine(gMarkedArea.west)};
            gCopyJobAreaMarked = 1;
            PointCount = 0;
            gEditObjectType = 0;
            gPaletteBusy = 0;
            CmMaintenance();
            return;
        }
        gIdRecord = IdRecord{};
        gIdRecord.kind = int16_t(gEditObjectType);
        gIdRecord.id = Database ? Database->NewObjectId() : 0;
        gIdRecord.latitude = StoredOfEngine(a.lat);
        gIdRecord.longitude = StoredOfEngine(a.lon);
        gIdRecord.secondLatitude = StoredOfEngine(b.lat);
        gIdRecord.secondLongitude = StoredOfEngine(b.lon);
        gIdRecord.time = gNow;
        gIdRecord.color = int16_t(gLineColor);
        const int16_t st = Database ? AddHeader(false) : int16_t(kIsamNotInitialised);
        if (st != kIsamOk) {
            ReportWriteFailure(st, gEditObjectType == kKindZone ? "Add ZONE" : "Add FIELD");
            PointCount = 0;
            CmLineExit();
            return;
        }
        if (gAskObjectInfo) {
            gPickedIdRecord = gIdRecord;
            AskObjectInfoAt(*this, gScreenPoints[kScreenRubberBand]);
        }
        FirstClickPoint = EngineOf(GeoPointEntry(kGeoOwnShipEntry));
        gScreenPoints[kScreenRubberBand] = OwnShipClient();
        gSelectedLineId = gIdRecord.id;
    }
    if (mode == 2) {
        TPoint anchor;
        if (ClientOfGeo(GeoOf(FirstClickPoint), anchor)) gScreenPoints[kScreenRubberBand] = anchor;
        TPoint cursor;
        if (ClientOfGeo(GeoPointEntry(kGeoCursorPoint), cursor)) LastMouse = cursor;
    }
    const TPoint anchor = gScreenPoints[kScreenRubberBand];
    MeasureBearingDistance(anchor.x, anchor.y, LastMouse.x, LastMouse.y, 0, 0);
    UpdateInfoBox(BearingInfoDlg);
    if (PointCount == 2) {
        PointCount = 0;
        gRedrawCountdown = 1;
    }
}

// ---- event marks -----------------------------------------------------------------------

void TMapWindow::PlaceEventMark(int key, int colour, double depthMetres) {
    if (!Database) return;
    const GeoPoint cursor = GeoPointEntry(kGeoCursorPoint);
    const EventMarkSymbol s = EventMarkFor(key, colour, gSymbolColor, depthMetres);
    gIdRecord = IdRecord{};
    gIdRecord.kind = kKindSymbol;
    gIdRecord.id = Database->NewObjectId();
    gIdRecord.latitude = StoredOfEngine(cursor.lat);
    gIdRecord.longitude = StoredOfEngine(cursor.lon);
    gIdRecord.time = gNow;
    gIdRecord.color = int16_t(s.colour);
    gIdRecord.length = ClampToField<uint16_t>(depthMetres * 10);
    gIdRecord.count = uint16_t(std::clamp(s.code, 0, 65535));
    SetRecordName(gIdRecord.name, s.name);
    // A mark where another stands (a ship lying still) goes beside it.
    const int16_t st = AddHeader(true);
    if (st != kIsamOk) {
        ReportWriteFailure(st, "Add SYMBOL");
        return;
    }
    if (gAskObjectInfo && key < 81 && gMobCountdown != 25 && gStoreDialogs.objectInfo) {
        TPoint at;
        GetCursorPos(at);
        gPickedIdRecord = gIdRecord;
        gStoreDialogs.objectInfo();
        SetCursorPos(at.x, at.y);
    }
}
