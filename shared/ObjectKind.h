#pragma once
// The one object kind code set of every subsystem; there is no kind 4.
#include <cstdint>

enum ObjectKind : int {
    kKindTrack = 1,
    kKindRoute = 2,
    kKindLine = 3,  // line or area
    kKindSymbol = 5,
    kKindZone = 6,
    kKindField = 7,
};

// "TRACK", "ROUTE", "LINE", "SYMBOL", "ZONE", "FIELD"; "" for any other code.
const char* ObjectKindLabel(int kind);

// User colour index 1..6: red, blue, green, yellow, magenta, black.
inline constexpr int kUserColorCount = 6;

// Colour schemes and the intensity of the user colours in each.
enum ColorScheme : int { kSchemeDay = 0, kSchemeTwilight = 1, kSchemeDusk = 2, kSchemeNight = 3 };
int SchemeIntensity(int scheme);  // 255, 191, 127, 127

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
// The RGB of user colour `index` (1..6) in `scheme`; black for a bad index.
Rgb UserColorRgb(int index, int scheme);
