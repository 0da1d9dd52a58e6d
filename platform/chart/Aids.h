#pragma once
// Aids to navigation as a navigator reads them on a paper chart: buoys and
// beacons by their shape, in every colour of their pattern, with their
// topmark or daymark on top, and the colours of light flares.
#include <cstdint>
#include <vector>

#include "platform/gdi/Types.h"

class TMapContext;
class GdbObject;

enum class AidSymbol : uint8_t { Buoy, Beacon, Daymark, Topmark };

// Draws the aid with its base at `at` (view coordinates), upright on the
// screen whatever the chart's rotation; returns the box it covers (smallest
// x and y, largest x and y), empty when it drew nothing.
TRect DrawAid(TMapContext& ctx, const GdbObject& obj, TPoint at, AidSymbol kind);

// The colour-map entries of the object's colours (attribute 59) in their
// order; false when it has none or names a colour outside the S-57 range.
bool AidColours(const GdbObject& obj, std::vector<int>& entries);

// The flare colours of a light: red, green, or light yellow for white,
// yellow, amber and orange; magenta for any other or an unknown colour.
std::vector<int> LightFlareColours(const GdbObject& obj);
