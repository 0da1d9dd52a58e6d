#pragma once
// The chart views: an engine view that rotates the map plane about the view
// centre with 2^30 fixed-point factors, and the two static views of the
// chart window and the overview chart.
#include <cstdint>

#include "platform/chart/Map.h"

// Map plane to view coordinates and back. A ratio (numerator, denominator)
// is applied only when the denominator is non-zero and differs from the
// numerator: after the rotation on the way to the window, before it on the
// way back.
void RotateMapToWin(const TPoint& in, TPoint& out, const TPoint& origin, int32_t cosFactor, int32_t sinFactor,
                    int32_t xNum = 0, int32_t xDen = 0, int32_t yNum = 0, int32_t yDen = 0);
void RotateWinToMap(const TPoint& in, TPoint& out, const TPoint& origin, int32_t cosFactor, int32_t sinFactor,
                    int32_t xNum = 0, int32_t xDen = 0, int32_t yNum = 0, int32_t yDen = 0);

class TMapWindowCore : public Map::Win {
public:
    TMapWindowCore();
    TMapWindowCore(double scale, const GeoPoint& centre, float azimuth, const TPoint& origin);
    TMapWindowCore(const TMapWindowCore& other);
    TMapWindowCore& operator=(const TMapWindowCore& other);
    ~TMapWindowCore() override;

    void setAzimuth(float angle, int radians) override;
    float getAzimuth(int radians) override;
    int Map2Win(const TPoint* in, TPoint* out, int count) override;
    int Map2Win(const TRect* in, TRect* out, int count) override;
    int Win2Map(const TPoint* in, TPoint* out, int count) override;
    int Win2Map(const TRect* in, TRect* out, int count) override;

    double Scale = 0.0;
    GeoPoint Centre{};
    TPoint Origin{};
    float Azimuth = 0.0f;
    int32_t CosFactor = 1073741824;
    int32_t SinFactor = 0;
};

extern TMapWindowCore gMainMapView;
extern TMapWindowCore gExtraMapView;

// The default centre of a view from its two coordinate texts; (0, 0) when
// either does not parse.
GeoPoint ParseViewCentre(const char* lonText, const char* latText);

// Start-up of the chart module: the aid-label table, the place-name mark
// point and the two views. Runs before the framework starts.
void InitChartViews();
