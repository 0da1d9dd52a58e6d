// Radar and AIS targets on the chart: the target with its vector and name
// on the dynamic layer, its trail on the chart buffer, and the CPA lines of
// the selected target. The caller holds NavStateMutex().
#include <algorithm>
#include <cmath>

#include "chart/ChartState.h"
#include "chart/MapWindow.h"
#include "shared/Globals.h"
#include "shared/NavBlock.h"
#include "shared/Settings.h"
#include "shared/StoreRecords.h"
#include "store/DbaseWin.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr int kNoTrailEnd = 7999;

TPoint ClientOf(const ScreenPoint32& v) {
    const TRect& r = gClientRect;
    return TPoint(((r.left + r.right + 1) >> 1) + v.x, ((r.top + r.bottom + 1) >> 1) - v.y);
}

double ScreenAngle(double bearingDeg) { return bearingDeg * kDegToRad - M_PI / 2 - double(gMainMapView.Azimuth); }

bool Shown(const TargetRecord& t) { return t.kind <= 2 ? gShowArpaTargets != 0 : gShowAisTargets != 0; }

TPen TrailPen(const TargetRecord& t) {
    return TPen(TColor(GetObjectColor(t.colour)), t.trackMode == 1 ? 0 : 2, PS_SOLID);
}

// A point moved along a screen angle; the sum in doubles, held to 32 bits.
TPoint Ahead(const TPoint& from, double angle, double length) {
    return TPoint(ClampToField<int32_t>(from.x + std::cos(angle) * length),
                  ClampToField<int32_t>(from.y + std::sin(angle) * length));
}

bool Beyond(const ScreenPoint32& p, int limit) { return std::abs(p.x) > limit || std::abs(p.y) > limit; }

}  // namespace

void TMapWindow::DrawTarget(TDC& dc, int index) {
    if (index < 0 || index >= kTargetCount || !gMainWindowVisible) return;
    TargetRecord& t = gTargets[index];
    if (!Shown(t)) return;
    const ScreenPoint32 screen = t.screenPoint, end = t.trailEndScreen;
    if (Beyond(screen, 8000) || Beyond(end, 8000)) return;

    const TBrush oldBrush = dc.SelectObject(TBrush::Null());
    const double length = double(t.speed) * gPixelsPerMile * gCourseVectorMinutes / 60.0;
    const double angle = ScreenAngle(t.course);
    t.courseVector = ScreenPoint32{ClampToField<int32_t>(std::trunc(std::cos(angle) * length)),
                                   ClampToField<int32_t>(std::trunc(std::sin(angle) * length))};
    const TPoint T = ClientOf(screen);
    dc.SelectObject(OverlayPens[9]);
    DrawClippedLine(dc, T.x, T.y, T.x + t.courseVector.x, T.y + t.courseVector.y);

    if (t.trackMode != 0 && end.x != kNoTrailEnd) {
        const TPen old = dc.SelectObject(TrailPen(t));
        const TPoint e = ClientOf(end);
        DrawClippedLine(dc, T.x, T.y, e.x, e.y);
        dc.SelectObject(old);
    }
    dc.SelectObject(OverlayPens[2]);
    if (t.kind == 4) {
        dc.SelectObject(OverlayPens[1]);
        const int32_t heading = t.aisPosition.heading, rot = t.aisPosition.rot;
        const double h = std::abs(heading) <= 359 ? double(heading) : double(t.course);
        const double turn = rot < 128 ? -80 : -100;
        const double shape[6][2] = {{-90, 14}, {45, 7}, {135, 7}, {-90, 14}, {-90, 45}, {turn, 45.5}};
        TPoint p[6];
        for (int k = 0; k < 6; ++k) {
            const double phi = (h + shape[k][0]) * kDegToRad - double(gMainMapView.Azimuth);
            p[k] = TPoint(T.x + int(std::trunc(std::cos(phi) * shape[k][1] + 0.5)),
                          T.y + int(std::trunc(std::sin(phi) * shape[k][1] + 0.5)));
        }
        const TPoint triangle[4] = {p[0], p[1], p[2], p[0]};
        dc.Polyline(triangle, 4);
        dc.SelectObject(OverlayPens[4]);
        DrawClippedLine(dc, p[3].x, p[3].y, p[4].x, p[4].y);
        if (rot != 0 && rot != 128) DrawClippedLine(dc, p[4].x, p[4].y, p[5].x, p[5].y);
    } else {
        dc.Rectangle(T.x - 4, T.y - 4, T.x + 6, T.y + 6);
        dc.SelectObject(OverlayPens[4]);
    }
    if (Database) {
        char name[sizeof t.name + 1] = {};
        std::copy(t.name, t.name + sizeof t.name, name);
        Database->DrawObjectLabel(dc, T.x, T.y, 0, 1, 0, name, 0);
    }
    dc.SelectObject(oldBrush);
}

void TMapWindow::DrawTargetTrail(TDC& dc, int index, int newestOnly) {
    if (index < 0 || index >= kTargetCount) return;
    TargetRecord& t = gTargets[index];
    if (t.trackMode == 0 || !Shown(t)) return;
    TPoint p1, p2;
    ClampScreenPoint(p1, t.screenPoint.x, t.screenPoint.y);
    ClampScreenPoint(p2, t.trailEndScreen.x, t.trailEndScreen.y);
    t.trailEndScreen = ScreenPoint32{p1.x, p1.y};
    const int count = std::min<int32_t>(+t.trailCount, 100);
    if (count <= 1) return;
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const TPen old = dc.SelectObject(TrailPen(t));
    if (newestOnly) {
        const TPoint a = ClientOf(ScreenPoint32{p2.x, p2.y}), b = ClientOf(ScreenPoint32{p1.x, p1.y});
        DrawClippedLine(dc, a.x, a.y, b.x, b.y);
    } else {
        for (int k = 1; k < count; ++k) {
            const ScreenPoint32 a = t.trailScreen[k - 1], b = t.trailScreen[k];
            DrawClippedLine(dc, a.x, a.y, b.x, b.y);
        }
        const ScreenPoint32 last = t.trailScreen[count - 1];
        DrawClippedLine(dc, last.x, last.y, p1.x, p1.y);
        t.trailEndScreen = last;
    }
    dc.SelectObject(old);
    dc.SetBkMode(oldMode);
}

void TMapWindow::DrawTargetCpa(TDC& dc) {
    // The selected target may have been freed meanwhile.
    const int i = gSelectedTarget;
    if (i < 0 || i >= kTargetCount || gTargets[i].id == -1) return;
    const TargetRecord& t = gTargets[i];
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const double hours = (double(t.tcpa) - gCourseVectorMinutes) / 60.0;
    const double sog = gNavBlock.sog, cog = gNavBlock.cog;
    const TPoint vector = gScreenPoints[kScreenCourseVector];
    const TPoint a(ShipPoint.x + vector.x, ShipPoint.y + vector.y);
    const TPoint aAhead = Ahead(a, ScreenAngle(cog), sog * gPixelsPerMile * hours);
    const TPoint T = ClientOf(t.screenPoint);
    const TPoint b(T.x + t.courseVector.x, T.y + t.courseVector.y);
    const TPoint bAhead = Ahead(b, ScreenAngle(t.course), double(t.speed) * gPixelsPerMile * hours);
    dc.SelectObject(OverlayPens[8]);
    DrawClippedLine(dc, a.x, a.y, aAhead.x, aAhead.y);
    DrawClippedLine(dc, b.x, b.y, bAhead.x, bAhead.y);
    dc.SelectObject(OverlayPens[1]);
    if (IsInsideClient(aAhead.x, aAhead.y)) dc.Ellipse(aAhead.x - 5, aAhead.y - 5, aAhead.x + 5, aAhead.y + 5);
    if (IsInsideClient(bAhead.x, bAhead.y)) dc.Rectangle(bAhead.x - 4, bAhead.y - 4, bAhead.x + 4, bAhead.y + 4);
    dc.SelectObject(OverlayPens[4]);
    gScreenPoints[kScreenCpa] = a;
    gScreenPoints[kScreenCpa + 1] = aAhead;
    gScreenPoints[kScreenCpa + 2] = b;
    gScreenPoints[kScreenCpa + 3] = bAhead;
    dc.SetBkMode(oldMode);
}
