#pragma once
// The texts of the status-bar gadgets, apart from their drawing.
#include <cstdint>
#include <string>

// "1: 3 000 000", or empty for a scale of 0 or less.
std::string ScaleText(double scale);
// The position text of signed degrees; empty beyond 180 degrees.
std::string CoordText(bool isLongitude, double degrees);

// What the information gadgets show.
struct InfoInputs {
    uint8_t fixQuality = 0;
    uint8_t satellites = 0;
    bool instanceLinkOn = false;
    bool gpsPresent = false;
    bool ggaSeen = false;
    int32_t recordingTrackId = 0;
    int32_t trackPointNumber = 0;
    bool trackFull = false;
    int32_t trackRingIndex = 0;
    bool fixBlink = false;
    int trackColor = 1;
    float tripDistance = 0;
    int32_t tripStartTime = 0;
    int32_t now = 0;
};
struct InfoText {
    std::string text;
    int swatch = 0;  // background: 0 the button face, else the swatch colour 1..6
};
// Kind 1 GPS state, 2 track, 4 trip time, 5 trip distance; others empty.
// The trip time moves the trip start to `now` while the ship has not moved.
InfoText BuildInfoText(int kind, InfoInputs& in);
