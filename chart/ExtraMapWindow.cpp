/*
 * Runs a small overview chart in the top right corner of the chart window, one or more bands
 * coarser than the main chart where coverage allows. A mouse button picks a band and a new centre,
 * the map in gExtraMapView is rebuilt from them, and the invalidation that follows leads to a
 * paint through the main chart window's own layer and overlay code. That painting needs
 * gMapWindow, and the window's device context exists only once SetupWindow has run.
 */
#include "chart/ExtraMapWindow.h"

#include <cstdlib>

#include "chart/Bands.h"
#include "chart/ChartState.h"
#include "chart/EditTools.h"
#include "chart/MapWindow.h"
#include "platform/chart/Present.h"
#include "shared/BoxLayout.h"
#include "shared/NavLock.h"
#include "shared/Settings.h"

TXMapWindow* gExtraMapWindow = nullptr;

namespace {
// Beyond this a track point is not drawn (unless on Windows NT).
constexpr int kTrackPointLimit = 1500;
}  // namespace

// Steps down from the main band to the first one covered at the centre. Band 1 is accepted without
// a coverage test, so the search always ends: from 5 with only 3 covered it tries 4 and gives 3,
// with nothing covered it gives 1.
int OverviewStartBand(int mainBand, const OverviewCoverage& covered) {
    switch (mainBand) {
        case 0: return kGlobalBand;
        case 1: return 0;
        case 2: return 1;
        case kGlobalBand: return kGlobalBand;
        default: break;
    }
    if (mainBand < 3 || mainBand > 6) return mainBand;
    int band = mainBand;
    do {
        --band;
    } while (band > 1 && !covered(band));
    return band;
}

// Looks for the next finer covered band up to 6. When none is found the answer is band 6 with
// halve set, which tells the caller to enlarge the present scale instead.
OverviewZoomIn OverviewBandIn(int band, const OverviewCoverage& covered) {
    switch (band) {
        case 0: return {1, false};
        case 1: return {2, false};
        case kGlobalBand: return {0, false};
        default: break;
    }
    if (band < 2 || band > 6) return {band, false};
    while (band < 6) {
        ++band;
        if (covered(band)) return {band, false};
    }
    return {6, true};
}

int OverviewBandOut(int band, const OverviewCoverage& covered) {
    switch (band) {
        case 0: return kGlobalBand;
        case 1: return 0;
        case 2: return 1;
        case kGlobalBand: return kGlobalBand;
        default: break;
    }
    if (band < 3 || band > 6) return band;
    do {
        --band;
    } while (band > 1 && !covered(band));
    return band;
}

DEFINE_RESPONSE_TABLE1(TXMapWindow, TWindow)
EV_WM_PAINT,
EV_WM_SIZE,
EV_WM_MOUSEMOVE,
EV_WM_LBUTTONDOWN,
EV_WM_MBUTTONDOWN,
EV_WM_RBUTTONDOWN,
END_RESPONSE_TABLE;

// Coverage is tested at the main chart's centre, so the start band depends on where that chart
// stands when the window is created.
TXMapWindow::TXMapWindow(TMapWindow* parent, const char* title) : TWindow(parent, title) {
    Attr.Style |= WS_CHILD | WS_THICKFRAME;
    SetBkgndColor(TColor(NoBackground));
    if (gMapWindow) {
        CentreLon = gMapWindow->CentreLon;
        CentreLat = gMapWindow->CentreLat;
        const GeoPoint centre{CentreLon, CentreLat};
        Band = OverviewStartBand(gMapWindow->Band, [&](int b) { return Covered(b, centre); });
    }
    TakeBandScales();
}

TXMapWindow::~TXMapWindow() {
    FramePen = TPen();
    Destroy();
    // Gives back the width that EvPaint reserved in the box layout.
    gBoxLayout.RightOffset = 0;
    // The overview branch of the chart window's painting reads this window.
    if (gExtraMapWindow == this) gExtraMapWindow = nullptr;
}

// A band outside the tables leaves both scales as they were.
void TXMapWindow::TakeBandScales() {
    if (Band < 0 || Band >= kBandCount) return;
    ChartScale = gBandChartScale[Band];
    DisplayScale = gBandDisplayScale[Band];
}

bool TXMapWindow::Covered(int band, const GeoPoint& at) const {
    return gMapWindow && gMapWindow->FindChartCoverage(band, &at);
}

void TXMapWindow::SetupWindow() {
    TWindow::SetupWindow();
    gExtraMapWindow = this;
    // The device context needs a window handle, so it is made after the base class has set the
    // window up.
    WindowDC = std::make_unique<TWindowDC>(*this);
    if (gChartPalette) {
        WindowDC->SelectObject(*gChartPalette);
        WindowDC->RealizePalette();
    }
    WindowDC->SelectObject(TBrush::Null());
    FramePen = TPen(ChartColor(2), 2, PS_SOLID);
    SetWindowPos(nullptr, gClientRect.right - kWidth, gClientRect.top, kWidth, kHeight,
                 SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    // The centre is read again because the main chart may have moved since construction.
    const GeoPoint centre = gMapWindow ? GeoPoint{gMapWindow->CentreLon, gMapWindow->CentreLat}
                                       : GeoPoint{CentreLon, CentreLat};
    RebuildMap(centre, DisplayScale);
}

// Scale and centre are stored first, since newMap is handed the view itself. The old map is
// released before its successor is built, and the view has no map in between.
void TXMapWindow::RebuildMap(const GeoPoint& centre, double scale) {
    gExtraMapView.Scale = scale;
    gExtraMapView.Centre = centre;
    gExtraMapView.pMap.reset();
    gExtraMapView.pMap = newMap(2, Map::round(scale), centre, int(uint32_t(gScreenWidthMm) >> 1),
                                int(uint32_t(gScreenHeightMm) >> 1), gPixelsPerMetreX, gPixelsPerMetreY,
                                &gExtraMapView);
    Invalidate(true);
}

void TXMapWindow::EvPaint() {
    // Created before the early return, so that the update region is validated even when nothing is
    // drawn; otherwise Windows would keep sending WM_PAINT.
    TPaintDC dc(*this);
    if (IsIconic() || !gMapWindow) return;
    gChartRecompute = 0;
    ClientRect = GetClientRect();
    // The origin moves to the middle of the client area with y upwards. For 200 by 100 pixels cx
    // is 100 and cy is 50, and r runs from -100 to 100 and from -50 to 50.
    const int cx = (ClientRect.left + ClientRect.right + 1) >> 1;
    const int cy = (ClientRect.top + ClientRect.bottom + 1) >> 1;
    const TRect r(ClientRect.left - cx, cy - ClientRect.bottom, ClientRect.right - cx, cy - ClientRect.top);
    gViewGeoRect = TMapWindow::ViewExtent(gExtraMapView, r);

    if (gChartPalette) {
        dc.SelectObject(*gChartPalette);
        dc.RealizePalette();
    }
    const int oldMode = dc.SetMapMode(MM_ANISOTROPIC);
    TSize oldVpExt, oldWinExt;
    TPoint oldVpOrg, oldWinOrg;
    dc.SetViewportExt(TSize(1, -1), &oldVpExt);
    dc.SetViewportOrg(TPoint(cx, cy), &oldVpOrg);
    dc.SetWindowExt(TSize(1, 1), &oldWinExt);
    dc.SetWindowOrg(TPoint(0, 0), &oldWinOrg);
    gMapWindow->PaintChartLayers(dc, 1, r);
    // Extents go back before the mapping mode, because they can be set only while the mode is
    // still anisotropic.
    dc.SetViewportExt(oldVpExt);
    dc.SetViewportOrg(oldVpOrg);
    dc.SetWindowExt(oldWinExt);
    dc.SetWindowOrg(oldWinOrg);
    dc.SetMapMode(oldMode);
    gMapWindow->PaintOverlays(dc, r);

    if (WindowDC) {
        const TPen oldPen = WindowDC->SelectObject(FramePen);
        const TBrush oldBrush = WindowDC->SelectObject(TBrush::Null());
        WindowDC->Rectangle(ClientRect.left, ClientRect.top, ClientRect.right + 1, ClientRect.bottom + 1);
        WindowDC->SelectObject(oldPen);
        WindowDC->SelectObject(oldBrush);
    }
    // A client width of 200 reserves 206 pixels for the box layout.
    gBoxLayout.RightOffset = ClientRect.Width() + 6;
}

void TXMapWindow::EvSize(unsigned, const TSize&) { Invalidate(true); }

// Repeats the centring of EvPaint before converting: in a 200 by 100 client area the pixel (150,
// 20) becomes (50, 30). The result is false when there is no map or the point has no position on
// it, and callers then do nothing.
bool TXMapWindow::PointerPosition(const TPoint& client, GeoPoint& g) const {
    if (!gExtraMapView.pMap) return false;
    const TRect rc = GetClientRect();
    TPoint v(client.x - ((rc.left + rc.right + 1) >> 1), ((rc.top + rc.bottom + 1) >> 1) - client.y);
    gExtraMapView.Win2Map(&v, &v, 1);
    return gExtraMapView.pMap->Map2Geo(v, g);
}

void TXMapWindow::EvMouseMove(unsigned, const TPoint& p) {
    if (gPlaceCursorRequest) {
        gPlaceCursorRequest = 0;
        gPlaceCursorParked = 1;
    }
    if (!gMainWindowVisible) return;
    const TRect rc = GetClientRect();
    MousePoint = TPoint(p.x - ((rc.left + rc.right + 1) >> 1), ((rc.top + rc.bottom + 1) >> 1) - p.y);
    GeoPoint g;
    if (!PointerPosition(p, g)) return;
    {
        // The lock covers just the shared cursor position and is released before the gadgets are
        // called.
        NavStateGuard lock(NavStateMutex());
        gGeoPoints[kGeoCursorPoint] = g;
    }
    gCursorOverChart = 1;
    if (gMapWindowGadgets.cursorLat) gMapWindowGadgets.cursorLat(nrm2deg(g.lat));
    if (gMapWindowGadgets.cursorLon) gMapWindowGadgets.cursorLon(nrm2deg(g.lon));
    if (gMapWindowGadgets.scale) gMapWindowGadgets.scale(DisplayScale);
}

void TXMapWindow::EvLButtonDown(unsigned, const TPoint& p) {
    GeoPoint at;
    if (!PointerPosition(p, at)) return;
    const OverviewZoomIn step = OverviewBandIn(Band, [&](int b) { return Covered(b, at); });
    Band = step.band;
    // The band scales are not loaded here: the half scale goes to the map alone, and DisplayScale
    // keeps its value.
    if (step.halve) {
        RebuildMap(at, DisplayScale / 2);
        return;
    }
    TakeBandScales();
    RebuildMap(at, DisplayScale);
}

void TXMapWindow::EvRButtonDown(unsigned, const TPoint& p) {
    GeoPoint at;
    if (!PointerPosition(p, at)) return;
    Band = OverviewBandOut(Band, [&](int b) { return Covered(b, at); });
    TakeBandScales();
    RebuildMap(at, DisplayScale);
}

// Recentres without changing the band; using DisplayScale also ends an enlargement by halving.
void TXMapWindow::EvMButtonDown(unsigned, const TPoint& p) {
    GeoPoint at;
    if (PointerPosition(p, at)) RebuildMap(at, DisplayScale);
}

// Takes a point relative to the centre with y upwards and joins it to the previous one, which is
// kept in client pixels. The centre comes from the rectangle saved by the last paint. A point
// refused by the limit leaves LastTrackPoint untouched.
void TXMapWindow::DrawTrackSegment(int x, int y) {
    if (!gMainWindowVisible || !WindowDC) return;
    if (!gPlatformNT && (std::abs(x) > kTrackPointLimit || std::abs(y) > kTrackPointLimit ||
                         std::abs(LastTrackPoint.x) > kTrackPointLimit ||
                         std::abs(LastTrackPoint.y) > kTrackPointLimit))
        return;
    TDC& dc = *WindowDC;
    const TPen oldPen = dc.SelectObject(FramePen);
    const int cx = (ClientRect.left + ClientRect.right + 1) >> 1;
    const int cy = (ClientRect.top + ClientRect.bottom + 1) >> 1;
    const TPoint c(x + cx, cy - y);
    // A zero y stands for no previous point, so just the circle is drawn.
    if (LastTrackPoint.y != 0) {
        const TPen track(TColor(GetObjectColor(gSettings.trackColor)), 2, PS_SOLID);
        dc.SelectObject(track);
        dc.MoveTo(LastTrackPoint.x, LastTrackPoint.y);
        dc.LineTo(c.x, c.y);
        // The local track pen must be out of the device context before it is destroyed at the end
        // of this block.
        dc.SelectObject(FramePen);
    }
    dc.Ellipse(c.x + 3, c.y + 3, c.x - 3, c.y - 3);
    dc.SelectObject(oldPen);
    LastTrackPoint = c;
}
