#include "app/StatusText.h"

#include <cmath>
#include <cstdio>

#include "shared/TextFormat.h"

std::string ScaleText(double scale) {
    if (!(scale > 0)) return {};
    char digits[32];
    // A scale beyond the field is no chart scale.
    if (std::snprintf(digits, sizeof digits, "%0.0f", scale) >= int(sizeof digits)) return {};
    GroupDigits(digits, 0);
    return std::string("1: ") + digits;
}

std::string CoordText(bool isLongitude, double degrees) {
    if (!(std::fabs(degrees) <= 180)) return {};
    char text[kLatLonTextSize];
    FormatLatLon(int32_t(std::lround(degrees * kStoredUnitsPerDegree)), text, isLongitude);
    return text;
}

InfoText BuildInfoText(int kind, InfoInputs& in) {
    InfoText out;
    char text[64] = "";
    switch (kind) {
    case 1:
        if (in.fixQuality == 0) {
            std::snprintf(text, sizeof text, "GPS ERROR!");
            out.swatch = 1;
            break;
        }
        if (in.instanceLinkOn && !in.gpsPresent)
            std::snprintf(text, sizeof text, " GPS slave");
        else if (in.satellites == 0)
            std::snprintf(text, sizeof text, " GPS ok");
        else
            std::snprintf(text, sizeof text, " GPS %d sats.", int(int8_t(in.satellites)));
        if (in.fixQuality == 2) text[0] = 'D';
        if (in.fixQuality == 1 && in.ggaSeen) out.swatch = 4;
        break;
    case 2:
        if (in.recordingTrackId != 0) {
            std::snprintf(text, sizeof text, "Track: %dpt", in.trackPointNumber);
            if (in.fixBlink) out.swatch = in.trackColor;
        } else if (!in.trackFull) {
            std::snprintf(text, sizeof text, "Track: %dpt", in.trackRingIndex);
        } else {
            std::snprintf(text, sizeof text, "Track: FULL");
        }
        break;
    case 4: {
        if (in.tripDistance == 0) in.tripStartTime = in.now;
        uint32_t s = uint32_t(in.now) - uint32_t(in.tripStartTime);
        if (s > 604800) s = 0;
        std::snprintf(text, sizeof text, " %d t.  %02d m.", int(s / 3600), int(s % 3600 / 60));
        break;
    }
    case 5:
        std::snprintf(text, sizeof text, "%.1f Nm.", double(in.tripDistance));
        break;
    default:
        break;
    }
    out.text = text;
    return out;
}
