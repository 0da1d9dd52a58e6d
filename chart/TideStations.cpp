// Tide stations marked on the chart buffer, so that a click can open a
// station's prediction.
#include "chart/ChartState.h"
#include "chart/MapWindow.h"
#include "platform/chart/Present.h"
#include "platform/tide/TideLib.h"
#include "shared/Globals.h"

TideStationMark TideStationMarkAt(double displayScale) {
    if (displayScale < 1000000) return TideStationMark::Large;
    if (displayScale < 5000000) return TideStationMark::Small;
    return TideStationMark::Circle;
}

bool TideStationInside(const TRect& viewRect, const TPoint& p) {
    // View coordinates, y upward: `top` holds the lower screen edge.
    return viewRect.left <= p.x && p.x < viewRect.right && viewRect.top <= p.y && p.y < viewRect.bottom;
}

void TMapWindow::DrawTideStations(TDC& dc, const TRect& rect) {
    if (gTideState != 2 || !gMainMapView.pMap) return;
    const TFont font("Arial", -12, 0, 0, 0, 400);
    const TPen pen(ChartColor(14), 2, PS_SOLID);
    const TBrush oldBrush = dc.SelectObject(TBrush::Null());
    const int oldBk = dc.SetBkMode(TRANSPARENT);
    const TFont oldFont = dc.SelectObject(font);
    const TPen oldPen = dc.SelectObject(pen);
    const TColor oldText = dc.SetTextColor(ChartColor(0));
    dc.SetTextAlign(TA_BOTTOM);
    const TSize t = dc.GetTextExtent(std::string_view("T"));
    const TideStationMark mark = TideStationMarkAt(DisplayScale);
    const Map& map = *gMainMapView.pMap;

    const int n = TD_GetNumPorts();
    IndexFileStruct station;
    for (int i = 0; i < n; ++i) {
        if (TD_GetTidePoint(i, &station) != 0) continue;
        const GeoPoint g{deg2nrm(station.lon / 60.0), deg2nrm(station.lat / 60.0)};
        TPoint p;
        if (!map.Geo2Map(g, p)) continue;
        gMainMapView.Map2Win(&p, &p, 1);
        if (!TideStationInside(rect, p)) continue;
        const int x = p.x, y = p.y;
        switch (mark) {
            case TideStationMark::Large: {
                const TPoint d[5] = {{x - 10, y}, {x, y + 15}, {x + 10, y}, {x, y - 15}, {x - 10, y}};
                dc.Polyline(d, 5);
                dc.TextOut(x - t.cx / 2, y - 2 * t.cy / 3, std::string_view("T"));
                break;
            }
            case TideStationMark::Small: {
                const TPoint d[5] = {{x - 4, y}, {x, y + 7}, {x + 4, y}, {x, y - 7}, {x - 4, y}};
                dc.Polyline(d, 5);
                break;
            }
            case TideStationMark::Circle:
                dc.Ellipse(x - 3, y - 3, x + 3, y + 3);
                break;
        }
    }
    dc.SelectObject(oldBrush);
    dc.SetTextColor(oldText);
    dc.SelectObject(oldFont);
    dc.SelectObject(oldPen);
    dc.SetBkMode(oldBk);
}
