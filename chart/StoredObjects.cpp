// The navigator's stored objects on the chart: the scan over the ID file
// that draws, lists, catches, picks and deletes them, the drawing of one
// object's points read in batches with its hit tests, the load of the
// active route and the repair of stored counts, the active route and the
// small labels. Members of DbaseWin that draw through the chart window.
#include "chart/StoredObjects.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "chart/MapWindow.h"
#include "platform/chart/Present.h"
#include "platform/framework/Resources.h"
#include "platform/isam/Isam.h"
#include "shared/Globals.h"
#include "shared/NavLock.h"
#include "shared/ObjectKind.h"
#include "shared/Route.h"
#include "shared/Settings.h"
#include "shared/Units.h"
#include "store/DbaseWin.h"
#include "store/RouteTable.h"
#include "store/TrackRecording.h"

uint8_t gObjectHit = 0;
uint8_t gTrackDeleteHit = 0;
uint8_t gLineDeleteHit = 0;
int32_t gBestHitDistance = 1024;
double gObjectLength = 0;
int32_t gDrawColor = 1;
uint8_t gPickedLineColor = 1;
int32_t gPickedPointIndex = -1;
uint8_t gPickedForEdit = 0;
int32_t gEditPointCount = 0;
float gEditPointDepths[kEditPointSlots] = {};
uint8_t gPointBatch[kPointBatchSize];

namespace {

constexpr int32_t kNoHit = 1024;
constexpr int32_t kStoredLatLimit = 90 * kStoredPerDegree;
constexpr int32_t kStoredLonLimit = 180 * kStoredPerDegree;
constexpr double kLegAngleLimit = 0.4;
// A walk that meets this many damaged records in one scan stops.
constexpr int kDamageRetries = 16;

// How the last DrawUserObject read its points: kIsamNoSuchKey when the read
// reached the object's end, another status when it stopped short; whether a
// point was unusable (positions beyond the poles or the date line).
int16_t gLastReadStatus = kIsamOk;
bool gLastReadSuspect = false;

bool Absurd(int32_t lat, int32_t lon) {
    return lat < -kStoredLatLimit || lat > kStoredLatLimit || lon < -kStoredLonLimit || lon > kStoredLonLimit;
}

GeoPoint EngineOf(int32_t lat, int32_t lon) { return GeoPoint{deg2nrm(storedToDeg(lon)), deg2nrm(storedToDeg(lat))}; }

// The window offset (view coordinates, y up) of an engine position.
bool ViewOf(const GeoPoint& g, TPoint& v) {
    if (!gMainMapView.pMap || !gMainMapView.pMap->Geo2Map(g, v)) return false;
    gMainMapView.Map2Win(&v, &v, 1);
    return true;
}

// The view offsets of stored positions, kept per object while the main
// view stays the same: a redraw projects every point of every object, and
// finds the same points in the same view as the redraw before unless the
// chart moved or an object was changed. A point is taken from what is kept
// only when it is the same position again.
class ViewPoints {
public:
    struct Point {
        int32_t lat = 0, lon = 0;
        TPoint v;
        bool known = false, ok = false;
    };
    // The kept points of an object, all forgotten when the view has changed
    // (held by the caller, they outlive a forgetting meanwhile).
    std::shared_ptr<std::vector<Point>> Of(int32_t id, int kind) {
        const View now{gMainMapView.pMap, gMainMapView.Origin, gMainMapView.CosFactor, gMainMapView.SinFactor};
        if (!(now == view_) || kept_ > kMaxPoints) {
            objects_.clear();
            order_.clear();
            next_ = 0;
            kept_ = 0;
            view_ = now;
        }
        // A redraw asks for the objects in the order of the redraw before:
        // the next one in that order is looked at first, which spares a
        // lookup in the table (and its misses of the cache) per object.
        const int64_t key = (int64_t(kind) << 32) | uint32_t(id);
        if (next_ >= order_.size() || order_[next_].key != key) {
            auto it = objects_.find(key);
            if (it == objects_.end()) {
                it = objects_.emplace(key, order_.size()).first;
                order_.push_back(Object{key, std::make_shared<std::vector<Point>>()});
            }
            next_ = it->second;
        }
        return order_[next_++].points;
    }
    // The view offset of the object's point `index` at (lat, lon).
    bool At(std::vector<Point>& points, size_t index, int32_t lat, int32_t lon, TPoint& v) {
        if (index >= points.size()) {
            kept_ += index + 1 - points.size();
            points.resize(index + 1);
        }
        Point& p = points[index];
        if (!p.known || p.lat != lat || p.lon != lon) {
            p.lat = lat, p.lon = lon, p.known = true;
            p.ok = ViewOf(EngineOf(lat, lon), p.v);
        }
        v = p.v;
        return p.ok;
    }

private:
    static constexpr size_t kMaxPoints = 1u << 20;
    struct View {
        std::shared_ptr<Map> map;  // held, so that another map never has its address
        TPoint origin;
        int32_t cosFactor = 0, sinFactor = 0;
        bool operator==(const View& o) const {
            return map == o.map && origin == o.origin && cosFactor == o.cosFactor && sinFactor == o.sinFactor;
        }
    } view_;
    struct Object {
        int64_t key;
        std::shared_ptr<std::vector<Point>> points;
    };
    std::vector<Object> order_;                   // in the order they were first asked for
    std::unordered_map<int64_t, size_t> objects_;  // their places in it
    size_t next_ = 0;
    size_t kept_ = 0;
};

ViewPoints& KeptViewPoints() {
    static ViewPoints points;
    return points;
}

int CentreX() { return (gClientRect.left + gClientRect.right + 1) >> 1; }
int CentreY() { return (gClientRect.top + gClientRect.bottom + 1) >> 1; }
TPoint ClientOfView(const TPoint& v) { return TPoint(CentreX() + v.x, CentreY() - v.y); }

// Kind and mode of an op: above 400 pick, above 300 delete, above 200 catch,
// above 100 filtered.
struct OpParts {
    int kind;
    int mode;
};
OpParts SplitOp(int32_t op) {
    int mode = 0;
    if (op > 400) {
        mode = kOpPick;
        op -= 400;
    } else if (op > 300) {
        mode = kOpDelete;
        op -= 300;
    } else if (op > 200) {
        mode = kOpCatch;
        op -= 200;
    } else if (op > 100) {
        mode = kOpFiltered;
        op -= 100;
    }
    return {int(op), mode};
}

const FilterTimes& FilterOf(int kind) {
    return gObjectFilter[kind == 1 ? kFilterTracks : kind == 5 ? kFilterSymbols : kFilterLines];
}

// The colour and time filter of the object's kind group; times compare
// unsigned, as stored.
bool PassesFilter(const IdRecord& r) {
    const int kind = r.kind;
    bool colourOn, timeOn;
    int filterColour;
    if (kind == 1) {
        colourOn = gSettings.trackColorFilter, timeOn = gSettings.trackTimeFilter;
        filterColour = gSettings.trackFilterColor;
    } else if (kind == 5) {
        colourOn = gSettings.symbolColorFilter, timeOn = gSettings.symbolTimeFilter;
        filterColour = gSettings.symbolFilterColor;
    } else {
        colourOn = gSettings.lineColorFilter, timeOn = gSettings.lineTimeFilter;
        filterColour = gSettings.lineFilterColor;
    }
    if (colourOn && r.color == filterColour) return true;
    if (!timeOn) return false;
    const FilterTimes& f = FilterOf(kind);
    const uint32_t t = uint32_t(r.time);
    return (uint32_t(f.from) <= t && t <= uint32_t(f.to)) || t >= uint32_t(f.after);
}

void MarkDeletedPlace(TDC& dc) {
    TMapWindow* w = gMapWindow;
    if (!w) return;
    const TPoint c = ClientOfView(gScreenPoints[kScreenCursor]);
    if (gChartLevel < 4) {
        w->DrawSymbol(dc, c.x, c.y, 19, 6);
        if (gBackgroundDC && &dc != gBackgroundDC.get()) w->DrawSymbol(*gBackgroundDC, c.x, c.y, 19, 6);
    } else {
        gRedrawCountdown = 1;
    }
}

// The leg from p to q is hit at the cursor c: beside it within the pick
// radius, not beyond its end, and in its direction. The angles differ by
// less than the limit after reduction to (-pi, pi], so that a leg straight
// up the screen, where atan2 turns from pi to -pi, is caught from both sides.
bool LegHit(const TPoint& p, const TPoint& q, const TPoint& c) {
    if (p == q || c == p) return false;
    const double aSeg = std::atan2(double(p.x) - q.x, double(q.y) - p.y);
    const double aCur = std::atan2(double(p.x) - c.x, double(c.y) - p.y);
    const double pc = std::hypot(double(c.x) - p.x, double(c.y) - p.y);
    const double pq = std::hypot(double(q.x) - p.x, double(q.y) - p.y);
    double diff = std::remainder(aCur - aSeg, 2 * M_PI);
    if (diff <= -M_PI) diff += 2 * M_PI;
    return std::trunc(std::fabs(std::sin(aCur - aSeg) * pc)) <= gHitTolerance && pc < pq &&
           std::fabs(diff) < kLegAngleLimit;
}

std::string LocalTimeText(int32_t time) {
    const std::time_t t = time;
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d-%02d %02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100,
                  tm.tm_hour, tm.tm_min);
    return text;
}

// The ids that have notes, read once per scan: a scan labels thousands of
// objects, and each lookup of its own would be a query.
bool gNoteCacheActive = false;
bool gNoteCacheFilled = false;
std::unordered_set<int32_t> gNoteIds;

bool HasNote(int32_t id) {
    if (gNoteCacheActive) {
        if (!gNoteCacheFilled) {
            gNoteIds.clear();
            InfoRecord head{};
            for (int16_t st = FRSREC(kInfoKey, &head); st == kIsamOk; st = NXTREC(kInfoKey, &head)) {
                const int32_t owner = head.objectId;  // a packed field
                gNoteIds.insert(owner);
            }
            gNoteCacheFilled = true;
        }
        return gNoteIds.count(id) != 0;
    }
    InfoKey k{id, 0};
    TFRMKEY(kInfoKey, &k);
    return EQLKEY(kInfoKey, &k) != 0;
}

// Notes read once for the scan's length; a scan that deletes a note keeps
// the set as it was, which only marks the object just deleted.
class NoteCacheScope {
public:
    NoteCacheScope() : outer_(gNoteCacheActive) {
        if (!outer_) {
            gNoteCacheActive = true;
            gNoteCacheFilled = false;
        }
    }
    ~NoteCacheScope() {
        if (!outer_) gNoteCacheActive = false;
    }
    NoteCacheScope(const NoteCacheScope&) = delete;
    NoteCacheScope& operator=(const NoteCacheScope&) = delete;

private:
    bool outer_;
};

// gIdRecord holds the object drawn: the scan reads it there; a call of its
// own (the selected track or line, the active route, an edit's hit test)
// reads it by id, outside any walk of the ID file.
void LoadHeader(int kind, int32_t id) {
    if (gIdRecord.id == id && gIdRecord.kind == kind) return;
    IdIdKey k{id};
    TFRMKEY(kIdIdKey, &k);
    IdRecord r{};
    if (EQLREC(kIdIdKey, &k, &r) == kIsamOk && r.kind == kind) {
        gIdRecord = r;
    } else {
        gIdRecord = IdRecord{};
        gIdRecord.kind = int16_t(kind);
        gIdRecord.id = id;
    }
}

// The width of a label's text in the label font (selected in dc); the
// waypoint numbers and names repeat, so each is measured once.
int LabelWidth(TDC& dc, const std::string& text) {
    static std::unordered_map<std::string, int> widths;
    if (auto it = widths.find(text); it != widths.end()) return it->second;
    if (widths.size() > 4096) widths.clear();
    const int w = dc.GetTextExtent(std::string_view(text)).cx;
    widths.emplace(text, w);
    return w;
}

// A box from (l, t) to (r, b), exclusive, its corners rounded as an ellipse
// of 6 x 4 rounds them: filled and framed with plain fills, since thousands
// of labels are drawn on every redraw.
void LabelBox(TDC& dc, int l, int t, int r, int b, const TBrush& frame, const TBrush& inside) {
    if (r - l < 8 || b - t < 6) return;
    dc.FillRect(TRect(l + 1, t + 2, r - 1, b - 2), inside);
    dc.FillRect(TRect(l + 3, t + 1, r - 3, t + 2), inside);
    dc.FillRect(TRect(l + 3, b - 2, r - 3, b - 1), inside);
    const TRect edges[] = {{l + 3, t, r - 3, t + 1}, {l + 3, b - 1, r - 3, b}, {l, t + 2, l + 1, b - 2},
                           {r - 1, t + 2, r, b - 2}, {l + 1, t + 1, l + 3, t + 2}, {r - 3, t + 1, r - 1, t + 2},
                           {l + 1, b - 2, l + 3, b - 1}, {r - 3, b - 2, r - 1, b - 1}};
    for (const TRect& e : edges) dc.FillRect(e, frame);
}

const TFont& LabelFont() {
    static const TFont font("MS Sans Serif", -10, 0, 0, 0, 500);
    return font;
}

TColor Rgb(QRgb c) { return TColor(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))); }

// The object's colour made to read 4.5:1 against the label's box (the
// overlay colours are mid tones, which no box sets off enough): darkened on
// a light box, brightened on a dark one, but never above the brightest
// colour of the chart's scheme (at night that caps it below 4.5:1).
TColor ReadableInk(const TDC& dc, TColor object, TColor box) {
    constexpr double kWanted = 4.5;
    const QRgb o = dc.Resolve(object), b = dc.Resolve(box);
    static std::unordered_map<uint64_t, TColor> made;
    const uint64_t key = uint64_t(gPaletteScheme & 3) << 48 | uint64_t(o & 0xffffffu) << 24 | (b & 0xffffffu);
    if (auto it = made.find(key); it != made.end()) return it->second;
    const double lb = RelativeLuminance(Rgb(b));
    TColor ink;
    if (lb > 0.18) {
        ink = DimToLuminance(Rgb(o), (lb + 0.05) / kWanted - 0.05);
    } else {
        double brightest = 0;
        for (int e = 0; e < kColourTokens; ++e)
            brightest = std::max(brightest, RelativeLuminance(Rgb(dc.Resolve(ChartColor(e)))));
        // A little over the least that reads, as the result is rounded down.
        ink = LiftToLuminance(Rgb(o), std::min(brightest, kWanted * (lb + 0.05) - 0.05 + 0.01));
    }
    if (made.size() > 256) made.clear();
    made.emplace(key, ink);
    return ink;
}

// A label's box and text at (x, y); style 1 has no box.
void PaintLabel(TDC& dc, int x, int y, int style, const std::string& label, TColor ink, TColor frame, TColor box) {
    const TFont oldFont = dc.SelectObject(LabelFont());
    const TColor oldText = dc.SetTextColor(ink);
    const unsigned oldAlign = dc.SetTextAlign(TA_BOTTOM | TA_LEFT);
    const int oldBkMode = dc.SetBkMode(TRANSPARENT);
    const int width = LabelWidth(dc, label);
    if (style != 1) {
        x += 6;
        LabelBox(dc, x, y - 6, x + width + 4, y + 7, TBrush(frame), TBrush(box));
    }
    dc.TextOut(x + 2, y + 7, std::string_view(label));
    dc.SetBkMode(oldBkMode);
    dc.SetTextAlign(oldAlign);
    dc.SetTextColor(oldText);
    dc.SelectObject(oldFont);
}

// Labels drawn once and kept as the pixels they set, copied through a mask:
// thousands are drawn on every redraw, most of them the same few. A label
// is kept only when none of its pixels depends on what lies under it (its
// text stays inside its box), so the copy sets exactly what drawing would.
struct KeptLabel {
    bool kept = false;
    TPoint offset;  // of the kept block from the label's point
    TKeptBlit pixels;
};

constexpr int kLabelMarginX = 24, kLabelMarginY = 24;

KeptLabel MakeKeptLabel(const TDC& dc, int style, const std::string& label, TColor ink, TColor frame, TColor box) {
    KeptLabel k;
    TMemoryDC probe(TBitmap(1, 1));
    probe.SelectObject(LabelFont());
    const int w = LabelWidth(probe, label) + 2 * kLabelMarginX + 16, h = 2 * kLabelMarginY;
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    QImage drawn[2];
    for (int i = 0; i < 2; ++i) {
        TMemoryDC scratch(TBitmap(w, h));
        scratch.SelectObject(dc.GetPalette());
        scratch.FillRect(TRect(0, 0, w, h), TBrush(i ? TColor(255, 255, 255) : TColor(0, 0, 0)));
        PaintLabel(scratch, kLabelMarginX, kLabelMarginY, style, label, ink, frame, box);
        scratch.Surface().EndPainting();
        drawn[i] = scratch.Image().copy();
    }
    QImage mask(w, h, QImage::Format_RGB32), paint(w, h, QImage::Format_RGB32);
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(drawn[0].constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(drawn[1].constScanLine(y));
        auto* m = reinterpret_cast<QRgb*>(mask.scanLine(y));
        auto* p = reinterpret_cast<QRgb*>(paint.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (a[x] == b[x]) {
                m[x] = black;
                p[x] = a[x];
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return k;  // larger than its block
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            } else if (a[x] == black && b[x] == white) {
                m[x] = white;
                p[x] = black;
            } else {
                return k;  // blended with what lies under it
            }
        }
    }
    k.kept = true;
    if (right < 0) return k;  // draws nothing
    const QRect used(left, top, right - left + 1, bottom - top + 1);
    k.offset = TPoint(left - kLabelMarginX, top - kLabelMarginY);
    const TMemoryDC maskDc{TBitmap(mask)}, paintDc{TBitmap(paint)};
    k.pixels = TKeptBlit(maskDc, TPoint(used.left(), used.top()), paintDc, TPoint(used.left(), used.top()),
                         TSize(used.width(), used.height()));
    return k;
}

bool DrawKeptLabel(TDC& dc, int x, int y, int style, const std::string& label, TColor ink, TColor frame,
                   TColor box) {
    // Only on a colour surface with no scaling: the kept pixels are device pixels.
    if (dc.Surface().IsMonochrome() || dc.LPtoDP(TPoint(0, 0)) != TPoint(0, 0) ||
        dc.LPtoDP(TPoint(1000, 1000)) != TPoint(1000, 1000))
        return false;
    static std::unordered_map<std::string, KeptLabel> kept;
    // One key string for every lookup: thousands of labels a redraw.
    static std::string key;
    key.assign(label);
    for (uint32_t v : {uint32_t(style), dc.Resolve(ink), dc.Resolve(frame), dc.Resolve(box)})
        key.append(reinterpret_cast<const char*>(&v), sizeof v);
    auto it = kept.find(key);
    if (it == kept.end()) {
        if (kept.size() >= 2048) kept.clear();
        it = kept.emplace(key, MakeKeptLabel(dc, style, label, ink, frame, box)).first;
    }
    const KeptLabel& k = it->second;
    if (!k.kept) return false;
    dc.DrawKept(x + k.offset.x, y + k.offset.y, k.pixels);
    return true;
}

std::set<std::tuple<int, int32_t, std::string>> gReportedDamage;

}  // namespace

void ForgetReportedDamage() { gReportedDamage.clear(); }

bool ReportStoredDamageOnce(int kind, int32_t id, const char* what, int status) {
    if (!gReportedDamage.emplace(kind, id, what).second) return false;
    std::fprintf(stderr, "quillmap: stored object %d (kind %d): %s (status %d); skipped\n", int(id), kind, what,
                 status);
    return true;
}

// ---- one object ---------------------------------------------------------------

void DbaseWin::DrawUserObject(TDC& dc, int32_t op, int32_t id) {
    TMapWindow* w = gMapWindow;
    gBestHitDistance = kNoHit;
    gLastReadStatus = kIsamOk;
    gLastReadSuspect = false;
    if (!w) return;
    if (id == gActiveRouteId && gRouteState == kRouteActive) {
        DrawActiveRoute(dc);
        if (!gInfoMode) return;
    }
    gTrackDeleteHit = gLineDeleteHit = 0;
    const TPoint savedLegOffset = w->LegOffset;
    if ((op == 1 && !gShowTracks) || (op == 3 && !gShowLines)) return;
    const OpParts parts = SplitOp(op);
    const int kind = parts.kind, mode = parts.mode;
    if (kind < 1 || kind > 3) return;
    LoadHeader(kind, id);
    const IdRecord header = gIdRecord;

    const bool recording = kind == 1 && id == gRecordingTrackId && id != 0;
    const bool selectedTrack = kind == 1 && id == gSelectedTrackId && id != 0;
    const bool selectedLine = kind == 3 && id == gSelectedLineId && id != 0;
    const bool activeRoute = kind == 2 && id == gActiveRouteId && id != 0;
    int colour = gDrawColor;
    if (kind == 2) colour = 2;
    else if (selectedTrack) colour = gPickedColor;
    else if (selectedLine) colour = gPickedLineColor;
    else if (recording) colour = gSettings.trackColor;

    const bool drawing = mode == kOpDraw;
    TPen oldPen;
    TPen routePen;
    if (drawing) {
        int width = 0;
        TColor penColour(GetObjectColor(colour));
        if (kind == 1) {
            if ((recording && gSettings.trackWidth505) || (selectedTrack && gSettings.trackStyle547)) width = 2;
        } else {
            const bool editedRoute = kind == 2 && gRouteState == kRouteEditing && activeRoute;
            const bool editedLine = kind == 3 && gLineEditState == 3 && selectedLine;
            if (editedRoute || editedLine) penColour = ChartColor(2);
            else if (selectedLine) width = 2;
            NavStateGuard lock(NavStateMutex());
            gRouteBaseCount = gWaypointCount;
        }
        routePen = TPen(penColour, width, PS_SOLID);
        oldPen = dc.SelectObject(routePen);
        dc.SetROP2(R2_COPYPEN);
        dc.SetBkMode(TRANSPARENT);
    }
    gDbTrackPointCount = 0;

    const bool measure = mode < kOpCatch && (header.count == 0 || header.length == 0);
    const bool hitTest = mode >= kOpCatch;
    const bool legTest = op == 202 || (op == 402 && (activeRoute || gRouteLoaded)) || op == 201 || op == 301 ||
                         op == 401 || op == 203 || op == 303 || op == 403;
    const bool loading = kind == 2 && activeRoute && gRouteState < kRouteEditing && gRouteAddMode;
    const bool editedLineHere = kind == 3 && gLineEditState == 3 && selectedLine;
    const bool depthLabels =
        kind == 1 && ((recording && gSettings.trackWidth504) || (selectedTrack && gSettings.trackStyle546));
    const TPoint cursorView = gScreenPoints[kScreenCursor];
    const TPoint cursorClient = ClientOfView(cursorView);

    ViewPoints& views = KeptViewPoints();
    const std::shared_ptr<std::vector<ViewPoints::Point>> viewPoints = views.Of(id, kind);
    IsamBatchRequest req{};
    int16_t st = StartPointBatch(id, req, gPointBatch, sizeof gPointBatch);

    bool area = false;
    bool hit = false;   // the hit's actions ran once
    bool left = false;  // the object was left at once after a hit
    int drawn = 0;      // drawn points of the object; the last has index drawn - 1
    TPoint lastDrawn;   // client point of the previous drawn point (across batches)
    int32_t lastDrawnRecord = 0;  // its batch x 500 + record index
    bool haveLastDrawn = false;
    GeoPoint previous{};
    bool havePrevious = false;
    std::vector<PointRecord> routePoints;
    std::vector<TPoint> routeClients;
    // The brush before the first waypoint's box, which is drawn with none;
    // nothing else of a route's drawing takes the brush, so it is put back
    // once at the end.
    std::optional<TBrush> waypointBrush;
    // Filled as a batch is read: not cleared for every object first.
    alignas(TPoint) unsigned char pointSpace[sizeof(TPoint) * kBatchPoints];
    TPoint* const points = reinterpret_cast<TPoint*>(pointSpace);
    int records[kBatchPoints];

    auto takeHit = [&](int index, int32_t hitPoint, const TPoint& at, bool leg) -> bool {
        if (hit) return true;
        switch (op) {
            case 201:
                gSelectedTrackId = id;
                gPickedColor = uint8_t(colour);
                gPickedObjectValid = 1;
                break;
            case 202:
                CatchRoute(id, RecordName(header.name));
                gPickedPointIndex = index;
                if (leg) gPickedForEdit = 1;
                gPickedObjectValid = 1;
                break;
            case 203:
                if (id != gSelectedLineId) gPickedLineColor = uint8_t(colour);
                gSelectedLineId = id;
                gPickedPointIndex = index;
                if (leg) gPickedForEdit = 1;
                gPickedObjectValid = 1;
                break;
            case 301: gTrackDeleteHit = 1; break;
            case 303: gLineDeleteHit = 1; break;
            default:
                if (mode != kOpPick) return false;
                gHitPoint = hitPoint;
                if (op == 402) {
                    if (!HitTestWaypoint(at.x, at.y)) return false;
                    if (leg && gHitPoint > 0) {
                        NavStateGuard lock(NavStateMutex());
                        if (gHitPoint < kRouteEntries && gRoute[gHitPoint].tourFlag == 0) --gHitPoint;
                    }
                }
                gPickedIdRecord = header;
                gPickedObjectValid = 1;
                break;
        }
        hit = true;
        gObjectHit = 1;
        if (!gInfoMode) left = true;
        return true;
    };

    for (int batch = 0; st == kIsamOk && !left; ++batch) {
        const int n = std::clamp(int(req.returned), 0, kBatchPoints);
        int inBatch = 0;
        bool endBatch = false;
        for (int i = 0; i < n && !left && !endBatch; ++i) {
            PointRecord pr;
            std::memcpy(&pr, gPointBatch + size_t(i) * kBatchEntrySize + 4, sizeof pr);
            if (batch == 0 && i == 0) area = pr.marker == kAreaMarker;
            ++gDbTrackPointCount;
            if (Absurd(pr.latitude, pr.longitude)) {
                gLastReadSuspect = true;
                continue;
            }
            if (measure && kind >= 1 && kind <= 3) {
                const GeoPoint g = EngineOf(pr.latitude, pr.longitude);
                if (havePrevious) {
                    double d = 0, az = 0;
                    IPC(previous, g, d, az);
                    if (std::isfinite(d)) gObjectLength += d;
                }
                previous = g;
                havePrevious = true;
            }
            TPoint v;
            if (!views.At(*viewPoints, size_t(batch) * kBatchPoints + size_t(i), pr.latitude, pr.longitude, v)) continue;
            if (kind == 1 && (v.x < -1000 || v.x > 2000 || v.y < -1000 || v.y > 1800)) continue;
            TPoint c = ClientOfView(v);
            if (kind != 1 && !gPlatformNT) ClampScreenPoint(c, c.x, c.y);
            const int k = drawn;
            points[inBatch] = c;
            records[inBatch] = i;
            gEditScreenPoints[inBatch + 1] = c;
            gEditPointDepths[inBatch + 1] = float(pr.depth * (pr.depthScale > 0 ? 0.1 : 0.01));
            ++inBatch;
            ++drawn;
            if (loading) {
                routePoints.push_back(pr);
                routeClients.push_back(c);
            }

            if (hitTest) {
                const int32_t d = std::max(std::abs(cursorView.x - v.x), std::abs(cursorView.y - v.y));
                if (d < gBestHitDistance) {
                    gBestHitDistance = d;
                    if (op == 201) gPickedColor = uint8_t(colour);
                }
                if (gBestHitDistance <= gHitTolerance && !hit) {
                    if (!takeHit(k, batch * kBatchPoints + i, c, false) && op == 402) endBatch = true;
                }
                continue;
            }
            if (!drawing) continue;
            if (op == 1 && batch == 0 && k == 0 && gSettings.trackShowFlag) w->DrawSymbol(dc, c.x, c.y - 6, 15, gDrawColor);
            if (op == 2 && !activeRoute) {
                if (haveLastDrawn) {
                    const int lane = gRouteState == kRouteDrawing || gRouteState == kRouteEditing ? pr.speed : 0;
                    w->MeasureBearingDistance(lastDrawn.x, lastDrawn.y, c.x, c.y, 1, lane);
                    w->DrawLegLine(dc, lastDrawn.x, lastDrawn.y, c.x, c.y, w->LegOffset.x, w->LegOffset.y, 2);
                    if (!(dc.GetPen() == routePen)) dc.SelectObject(routePen);
                    w->LegOffset = savedLegOffset;
                }
                if (IsInsideClient(c.x, c.y)) {
                    if (!waypointBrush) waypointBrush = dc.SelectObject(TBrush::Null());
                    if (i == n - 1) dc.Rectangle(c.x - 7, c.y - 8, c.x + 7, c.y + 9);
                    if (gChartLevel >= 3) {
                        char number[16];
                        *std::to_chars(number, number + sizeof number - 1, k + 1).ptr = '\0';
                        DrawObjectLabel(dc, c.x, c.y, 0, 1, 2, number, 0);
                    } else {
                        dc.Rectangle(c.x - 3, c.y - 3, c.x + 3, c.y + 3);
                    }
                }
            }
            if (op == 3 && k == 0 && gChartLevel >= 1 && IsInsideClient(c.x, c.y)) {
                if (selectedLine) {
                    DrawObjectLabel(dc, c.x, c.y, id, colour, int32_t(header.time), "( ! ! )", 0);
                } else {
                    const std::string name = RecordName(header.name);
                    DrawObjectLabel(dc, c.x, c.y, id, colour, int32_t(header.time), name.c_str(),
                                    gSettings.lineShowDateTime);
                }
                dc.SelectObject(routePen);
            }
            lastDrawn = c;
            lastDrawnRecord = batch * kBatchPoints + i;
            haveLastDrawn = true;
        }

        if (legTest && !left && !(gInfoMode && gPickedObjectValid)) {
            // The legs of this batch; the first joins the previous batch's
            // last point.
            TPoint p = lastDrawn;
            int32_t pRecord = lastDrawnRecord;
            bool haveP = haveLastDrawn;
            const int base = drawn - inBatch;
            for (int j = 0; j < inBatch && !left; ++j) {
                const TPoint q = points[j];
                if (haveP && LegHit(p, q, cursorClient)) takeHit(base + j - 1, pRecord, p, true);
                p = q;
                pRecord = batch * kBatchPoints + records[j];
                haveP = true;
            }
        }
        if (hitTest && inBatch > 0) {
            lastDrawn = points[inBatch - 1];
            lastDrawnRecord = batch * kBatchPoints + records[inBatch - 1];
            haveLastDrawn = true;
        }
        if (left) break;

        if (drawing && inBatch > 0) {
            if (area) {
                const TBrush oldBrush = dc.SelectObject(AreaHatchBrush());
                dc.SetTextColor(TColor(255, 255, 255));
                const TColor oldBk = dc.SetBkColor(TColor(0, 0, 0));
                if (gPaletteScheme < 2) {
                    dc.SetROP2(R2_MASKPEN);
                    dc.Polygon(points, inBatch);
                } else {
                    dc.SetROP2(R2_NOTMASKPEN);
                    dc.Polygon(points, inBatch);
                    dc.Polygon(points, inBatch);
                }
                dc.SetTextColor(ChartColor(0));
                dc.SetBkColor(oldBk);
                dc.SetBkMode(TRANSPARENT);
                dc.SetROP2(R2_COPYPEN);
                dc.SelectObject(oldBrush);
            }
            if (op == 3 && editedLineHere) {
                w->PointCount = drawn - 1;
            } else {
                if (batch == 0) dc.MoveTo(points[0]);
                if (drawn - 1 > 0 && op != 2) dc.PolylineTo(points, inBatch);
            }
            if (depthLabels)
                for (int j = 0; j < inBatch; ++j)
                    w->DrawDepthLabel(dc, points[j].x, points[j].y, gEditPointDepths[j + 1], colour);
        }
        st = BATSET(kPointKey, &req, gPointBatch, sizeof gPointBatch, kBatchNext);
    }
    if (waypointBrush) dc.SelectObject(*waypointBrush);
    gLastReadStatus = left ? int16_t(kIsamNoSuchKey) : st;
    BATSET(kPointKey, nullptr, nullptr, 0, kBatchEnd);
    if (st != kIsamOk && st != kIsamNoSuchKey && !left)
        ReportStoredDamageOnce(kind, id, "its points could not be read", st);
    if (gLastReadSuspect) ReportStoredDamageOnce(kind, id, "a point lies beyond the poles or the date line", 0);

    if (!left) {
        if (loading && !routePoints.empty()) {
            LoadActiveRoute(routePoints, routeClients);
        }
        if (selectedLine) gEditPointCount = drawn - 1;
        if (op == 1 && drawn - 1 > 1 && haveLastDrawn && !recording && IsInsideClient(lastDrawn.x, lastDrawn.y)) {
            const TPoint c = lastDrawn;
            if (c.y > 3) {
                const TBrush oldBrush = dc.SelectObject(TBrush::Null());
                dc.Ellipse(c.x - 3, c.y - 3, c.x + 3, c.y + 3);
                dc.SelectObject(oldBrush);
            }
            if (gChartLevel >= 1) {
                if (selectedTrack) {
                    DrawObjectLabel(dc, c.x, c.y, id, colour, int32_t(header.time), "( ! ! )", 0);
                } else {
                    const std::string name = RecordName(header.name);
                    DrawObjectLabel(dc, c.x, c.y, id, colour, int32_t(header.time), name.c_str(),
                                    gSettings.trackShowDateTime);
                }
            }
            if (gSettings.trackShowFlag) w->DrawSymbol(dc, c.x, c.y - 6, 16, gDrawColor);
        }
        if (activeRoute && gRouteState < kRouteEditing && loading) {
            NavStateGuard lock(NavStateMutex());
            gRouteAddMode = 0;
        }
    }
    if (drawing) dc.SelectObject(oldPen);
    w->LegOffset = savedLegOffset;

    if (gTrackDeleteHit || gLineDeleteHit) {
        DeleteUserObject(op - 300, id);
        MarkDeletedPlace(dc);
    }
}

// ---- the scan over one kind -------------------------------------------------

namespace {

bool IsDamage(int16_t st) { return st == kIsamIndexDamaged || st == kIsamDamagedRecord; }

// The ID records of one kind in key-1 order, read in batches: a walk record
// by record would cost two queries per object. The scan rewrites and
// deletes records through their own keys as it goes; the batch goes on after
// the last key it gave. A damaged record is set aside by the library; the
// walk then starts again after the last good one.
class IdWalk {
public:
    IdWalk(int kind, int32_t fromId) : kind_(kind), after_(fromId - 1) { Start(); }
    ~IdWalk() { BATSET(kIdKindIdKey, nullptr, nullptr, 0, kBatchEnd); }
    IdWalk(const IdWalk&) = delete;
    IdWalk& operator=(const IdWalk&) = delete;

    bool Next(IdRecord& out) {
        for (;;) {
            while (at_ < int(req_.returned)) {
                IdRecord r;
                std::memcpy(&r, buffer_ + size_t(at_++) * kEntry + 4, sizeof r);
                if (r.kind != kind_ || r.id <= after_) continue;
                after_ = r.id;
                out = r;
                return true;
            }
            if (status_ != kIsamOk) return false;
            status_ = BATSET(kIdKindIdKey, &req_, buffer_, sizeof buffer_, kBatchNext);
            at_ = 0;
            if (IsDamage(status_) && Recover()) continue;
            if (status_ != kIsamOk) req_.returned = 0;
        }
    }

private:
    static constexpr size_t kEntry = 4 + sizeof(IdRecord);
    void Start() {
        req_ = IsamBatchRequest{};
        IdKindIdKey k{int16_t(kind_), 0};
        TFRMKEY(kIdKindIdKey, &k);
        std::memcpy(req_.key, &k, sizeof k);
        req_.keyLength = sizeof k.kind;
        at_ = 0;
        status_ = BATSET(kIdKindIdKey, &req_, buffer_, sizeof buffer_, kBatchStart);
        if (IsDamage(status_) && Recover()) return;
        if (status_ != kIsamOk) req_.returned = 0;
    }
    // After damage the batch is gone: it is begun again, skipping what was given.
    bool Recover() {
        ReportStoredDamageOnce(kind_, after_, "a damaged ID record after it was set aside", status_);
        while (++retries_ <= kDamageRetries) {
            req_ = IsamBatchRequest{};
            IdKindIdKey k{int16_t(kind_), 0};
            TFRMKEY(kIdKindIdKey, &k);
            std::memcpy(req_.key, &k, sizeof k);
            req_.keyLength = sizeof k.kind;
            at_ = 0;
            status_ = BATSET(kIdKindIdKey, &req_, buffer_, sizeof buffer_, kBatchStart);
            if (!IsDamage(status_)) {
                if (status_ != kIsamOk) req_.returned = 0;
                return true;
            }
        }
        req_.returned = 0;
        return false;
    }

    int kind_;
    int32_t after_;
    IsamBatchRequest req_{};
    int16_t status_ = kIsamOk;
    int at_ = 0;
    int retries_ = 0;
    uint8_t buffer_[kBatchPoints * kEntry];
};

// Point count and length of an object read to its end: kept when right,
// rewritten from what was read, or the object deleted when it has fewer than
// two points. An object whose read stopped short or found unusable points
// is left as it is.
void RepairObject(DbaseWin& db, const IdRecord& rec) {
    if (gLastReadStatus != kIsamNoSuchKey || gLastReadSuspect) return;
    const int read = gDbTrackPointCount;
    if (rec.count == read && read != 0 && rec.length != 0) return;
    if (read < 2) {
        db.DeleteUserObject(rec.kind, rec.id);
        return;
    }
    IdIdKey k{rec.id};
    TFRMKEY(kIdIdKey, &k);
    if (EQLREC(kIdIdKey, &k, &gIdRecord) != kIsamOk || gIdRecord.kind != rec.kind) return;
    gIdRecord.count = uint16_t(std::min(read, 65535));
    if (gObjectLength > 0) gIdRecord.length = ClampToField<uint16_t>(gObjectLength * 10);
    gDbError = RWTREC(kIdFile, &gIdRecord);
}

void ArmRouteCatch() {
    gCatchKind = 2;
    gCursorShapeRequest = 3;
    gMouseMode = gDeleteKind == 2 ? 21 : 3;
}

void ListObject(TMapWindow& w, const IdRecord& rec) {
    if (!gMapWindowDialogs.addListItem) return;
    const std::string name = RecordName(rec.name);
    char text[80];
    if (!name.empty())
        std::snprintf(text, sizeof text, "%s  (%.1f)", name.c_str(), rec.length * 0.1);
    else
        std::snprintf(text, sizeof text, "\xE5 id %ld  (%.1f)", long(rec.id), rec.length * 0.1);
    gMapWindowDialogs.addListItem(w, text, rec.id);
}

}  // namespace

void DbaseWin::ScanUserObjects(TDC& dc, int32_t op) {
    TMapWindow* w = gMapWindow;
    const NoteCacheScope notes;
    gObjectHit = 0;
    gBestHitDistance = kNoHit;
    const OpParts parts = SplitOp(op);
    const int kind = parts.kind, mode = parts.mode;
    if (!w || kind < 1 || kind > 7 || kind == 4) return;
    if (kind == 1 && !gShowTracks) return;
    if ((kind == 3 || kind == 6 || kind == 7) && !gShowLines) return;
    if (kind == 5 && !gShowSymbols) return;
    if (op == 101) gListedLength = 0;
    // The route tool catches with no route stored too: a click on a track
    // then makes the first route.
    if (op == ObjectOp(kKindRoute, kOpDraw)) ArmRouteCatch();

    IdWalk walk(kind, op == 402 && !gRouteLoaded ? gActiveRouteId.load() : 0);
    const bool pointKind = kind >= 1 && kind <= 3;
    while (walk.Next(gIdRecord)) {
        const IdRecord rec = gIdRecord;
        bool skip = false;
        if (kind >= 5 && Absurd(rec.latitude, rec.longitude)) {
            // Drawn at its reference position, which cannot be on a chart.
            ReportStoredDamageOnce(kind, rec.id, "its position lies beyond the poles or the date line", 0);
            skip = true;
        } else if (w->Band != kGlobalBand && (kind == 1 || kind == 5)) {
            const int32_t* e = gChartExtentDeg;  // north, south, east, west
            skip = !(rec.latitude <= e[0] && rec.latitude >= e[1] && rec.longitude <= e[2] && rec.longitude >= e[3]);
        }
        if (!skip) {
            gDbTrackPointCount = -1;
            gObjectLength = 0;
            bool deleted = false;
            if (kind == 1) {
                gDrawColor = rec.color;
                if (op == 101 || mode >= kOpDelete) {
                    if (PassesFilter(rec) || (rec.id == gSelectedTrackId && rec.id != 0)) {
                        if (mode == kOpFiltered) {
                            DrawUserObject(dc, 1, rec.id);
                            gListedLength += float(rec.length * 0.1);
                        } else {
                            DrawUserObject(dc, op, rec.id);
                            if (gTrackDeleteHit) return;
                        }
                    }
                } else {
                    DrawUserObject(dc, op, rec.id);
                    gCatchKind = 1;
                    gCursorShapeRequest = 3;
                }
            } else if (kind == 2) {
                if (op == 402) {
                    DrawUserObject(dc, 402, rec.id);
                    if (!gRouteLoaded) return;
                } else {
                    DrawUserObject(dc, op, rec.id);
                    ArmRouteCatch();
                }
            } else if (kind == 3) {
                gDrawColor = rec.color;
                if (op == 103 || mode >= kOpDelete) {
                    if (PassesFilter(rec) || (rec.id == gSelectedLineId && rec.id != 0)) {
                        if (mode == kOpFiltered) {
                            if (rec.id != gSelectedLineId) DrawUserObject(dc, 3, rec.id);
                        } else if (gLineEditState < 2) {
                            DrawUserObject(dc, op, rec.id);
                            if (gLineDeleteHit) return;
                        }
                    }
                } else {
                    DrawUserObject(dc, op, rec.id);
                    gCatchKind = 3;
                    gCursorShapeRequest = 3;
                }
            }
            if (gObjectHit) return;

            if (kind >= 5 && (mode == kOpFiltered || mode == kOpDelete || mode == kOpPick) && PassesFilter(rec)) {
                const GeoPoint g = EngineOf(rec.latitude, rec.longitude);
                ViewPoints& views = KeptViewPoints();
                const std::shared_ptr<std::vector<ViewPoints::Point>> corners = views.Of(rec.id, kind);
                if (TPoint v; views.At(*corners, 0, rec.latitude, rec.longitude, v)) {
                    const GeoRect& r = gViewGeoRect;
                    const bool inView = g.lon >= r.west && g.lon <= r.east && g.lat >= r.south && g.lat <= r.north;
                    const TPoint c = ClientOfView(v);
                    const TPoint cursor = gScreenPoints[kScreenCursor];
                    if (!inView && kind == 5) {
                        // off the chart
                    } else if (mode == kOpDelete || mode == kOpPick) {
                        if (std::abs(cursor.x - v.x) <= gHitTolerance && std::abs(cursor.y - v.y) <= gHitTolerance) {
                            if (mode == kOpDelete) {
                                DeleteUserObject(kind, rec.id);
                                MarkDeletedPlace(dc);
                                gPickHighlightShown = 1;
                            } else {
                                gPickedIdRecord = rec;
                                gPickedObjectValid = 1;
                            }
                            gObjectHit = 1;
                            return;
                        }
                    } else if (kind == 5) {
                        const bool special = rec.name[0] == '/' || rec.name[0] == '@';
                        if (!special || gDeleteKind == 5) w->DrawSymbol(dc, c.x, c.y, rec.count, rec.color);
                    } else {
                        TPoint second;
                        const bool absurd2 = Absurd(rec.secondLatitude, rec.secondLongitude);
                        if (absurd2 || !views.At(*corners, 1, rec.secondLatitude, rec.secondLongitude, second)) {
                            ReportStoredDamageOnce(kind, rec.id, "its second corner lies beyond the poles or the date line",
                                                   0);
                        } else {
                            const TPoint c2 = ClientOfView(second);
                            w->DrawAreaObject(dc, c.x, c.y, c2.x, c2.y, kind, rec.color);
                        }
                    }
                    if (mode == kOpFiltered && (inView || kind != 5) && gChartLevel >= 1 && IsInsideClient(c.x, c.y)) {
                        const std::string name = RecordName(rec.name);
                        DrawObjectLabel(dc, c.x, c.y, rec.id, rec.color, rec.time, name.c_str(),
                                        kind == 5 ? gSettings.symbolShowDateTime : gSettings.lineShowDateTime);
                    }
                }
            }

            if (op < 200 && pointKind && gDbTrackPointCount != -1 && rec.id != gRecordingTrackId && w->PointCount == 0) {
                RepairObject(*this, rec);
                deleted = gLastReadStatus == kIsamNoSuchKey && !gLastReadSuspect && gDbTrackPointCount < 2;
            }
            if (!deleted && rec.kind == gListMode && gListMode >= 1 && gListMode <= 3) ListObject(*w, gIdRecord.id == rec.id ? gIdRecord : rec);
        }
    }
    if (gListMode == 1) gListMode = 101;
    if (gListMode == 3) gListMode = 103;
}

// ---- the active route and the labels -------------------------------------------

void DbaseWin::DrawActiveRoute(TDC& dc) {
    TMapWindow* w = gMapWindow;
    if (!w) return;
    static WaypointRecord table[kRouteEntries];
    int count, selected, activeLeg;
    bool fromOwnShip;
    int state;
    {
        NavStateGuard lock(NavStateMutex());
        count = std::clamp(gWaypointCount, 0, kRouteEntries);
        std::copy(gRoute, gRoute + count, table);
        selected = gSelectedWaypoint;
        activeLeg = gActiveLeg;
        fromOwnShip = gRouteFromOwnShip;
        state = gRouteState;
    }
    const TPen pen(TColor(GetObjectColor(state == kRouteActive ? 2 : 1)), 0, PS_SOLID);
    const TPen oldPen = dc.SelectObject(pen);
    const TPoint savedOffset = w->LegOffset;
    for (int i = 0; i + 1 < count; ++i) {
        const WaypointRecord &a = table[i], &b = table[i + 1];
        w->MeasureBearingDistance(a.screenX, a.screenY, b.screenX, b.screenY, 1, a.crossTrackLimit);
        const int style = gIndexLinesMode == 2 || (gIndexLinesMode == 1 && i == activeLeg - 1) ? 2 : 0;
        w->DrawLegLine(dc, a.screenX, a.screenY, b.screenX, b.screenY, w->LegOffset.x, w->LegOffset.y, style);
        dc.SelectObject(pen);
    }
    w->LegOffset = savedOffset;
    const TBrush oldBrush = dc.SelectObject(TBrush::Null());
    for (int i = 0; i < count; ++i) {
        const int x = table[i].screenX, y = table[i].screenY;
        if (!IsInsideClient(x, y)) continue;
        if (i == selected) dc.Rectangle(x - 7, y - 8, x + 7, y + 9);
        const std::string number = std::to_string(fromOwnShip ? i : i + 1);
        DrawObjectLabel(dc, x, y, 0, 1, 2, number.c_str(), 0);
    }
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

// A light box by day and twilight, a dark one at dusk and night.
LabelColours LabelColoursOf(const TDC& dc, int32_t colour) {
    const TColor object(GetObjectColor(colour));
    const TColor box = gPaletteScheme < 2 ? ChartColor(kClrChWht) : TColor(0, 0, 0);
    return {ReadableInk(dc, object, box), gPaletteScheme < 2 ? ChartColor(kClrChBlk) : object, box};
}

void DbaseWin::DrawObjectLabel(TDC& dc, int32_t x, int32_t y, int32_t id, int32_t colour, int32_t timeOrStyle,
                               const char* text, uint8_t showDate) {
    if (!IsInsideClient(x, y)) return;
    int style = timeOrStyle == 1 || timeOrStyle == 2 ? timeOrStyle : 0;
    if (style == 2) x -= 11;
    std::string label = text ? std::string(text) : std::string();
    if (showDate && label.empty()) label = LocalTimeText(timeOrStyle);
    if (id > 0 && HasNote(id)) label += label.empty() ? "+" : " (+)";
    if (label.empty()) return;
    if (gIdRecord.kind == 5 && gDeleteKind != 5 && (label[0] == '/' || label[0] == '@')) {
        if (label[0] == '/') {
            label[0] = '*';
        } else {
            const int stored = gIdRecord.length;
            char depth[32];
            std::snprintf(depth, sizeof depth, stored < 100 ? " %.1f" : " %.0f", stored * gDepthUnitFactor);
            label = depth;
            label[0] = '*';
        }
        style = 1;
    }
    // A label without a box keeps the object's colour.
    const LabelColours c = LabelColoursOf(dc, colour);
    const TColor ink = style == 1 ? TColor(GetObjectColor(colour)) : c.ink;
    if (DrawKeptLabel(dc, x, y, style, label, ink, c.frame, c.box)) return;
    PaintLabel(dc, x, y, style, label, ink, c.frame, c.box);
}
