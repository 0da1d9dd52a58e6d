#pragma once
// The overview chart: a small second chart in the chart window's top right
// corner, one band smaller in scale, with its own view (gExtraMapView). It
// paints through the chart window's painting operations and zooms and
// re-centres with its own mouse buttons. User-interface thread only.
#include <functional>
#include <memory>

#include "platform/chart/Geo.h"
#include "platform/framework/Window.h"
#include "platform/gdi/Dc.h"

class TMapWindow;

class TXMapWindow : public TWindow {
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 355;

    // A child of the chart window on the main chart's centre, its band
    // chosen from the main chart's band and the charts at that centre.
    TXMapWindow(TMapWindow* parent, const char* title);
    ~TXMapWindow() override;

    void SetupWindow() override;
    // Stores the scale and centre in gExtraMapView, builds its map and
    // repaints; DisplayScale is left as it is.
    void RebuildMap(const GeoPoint& centre, double scale);
    // A new own-ship position (view coordinates of the overview) on the own
    // track drawn into the window.
    void DrawTrackSegment(int x, int y);

    void EvPaint();
    void EvSize(unsigned sizeType, const TSize& size);
    void EvMouseMove(unsigned modKeys, const TPoint& p);
    void EvLButtonDown(unsigned modKeys, const TPoint& p);
    void EvMButtonDown(unsigned modKeys, const TPoint& p);
    void EvRButtonDown(unsigned modKeys, const TPoint& p);

    // Members, in their declaration order.
    std::unique_ptr<TWindowDC> WindowDC;
    int32_t Band = 0;
    double ChartScale = 0;
    double DisplayScale = 0;
    int32_t CentreLon = 0;
    int32_t CentreLat = 0;
    TRect ClientRect{-1, -1, -1, -1};
    TPoint MousePoint;
    TPen FramePen;
    // The last point of the own track drawn here (client coordinates).
    TPoint LastTrackPoint;

    DECLARE_RESPONSE_TABLE(TXMapWindow);

private:
    // The geographic position of a client point through gExtraMapView.
    bool PointerPosition(const TPoint& client, GeoPoint& g) const;
    // The band's scales from the band tables.
    void TakeBandScales();
    bool Covered(int band, const GeoPoint& at) const;
};

// The one overview window while it exists; null otherwise.
extern TXMapWindow* gExtraMapWindow;

// The band choices of the overview, with the chart window's coverage test
// for a band at the position in question.
using OverviewCoverage = std::function<bool(int band)>;
// The overview's band for the main chart's band: 0 gives 7, 1 gives 0, 2
// gives 1, 7 gives 7; from 3..6 the first band below with charts, at least 1.
int OverviewStartBand(int mainBand, const OverviewCoverage& covered);
// One band larger in scale (left button). `halve`: no larger-scale chart
// (or band 6): the band is 6 and the map shows half the stored scale.
struct OverviewZoomIn {
    int band = 0;
    bool halve = false;
};
OverviewZoomIn OverviewBandIn(int band, const OverviewCoverage& covered);
// One band smaller in scale (right button); band 7 stays.
int OverviewBandOut(int band, const OverviewCoverage& covered);
