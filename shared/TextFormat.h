#pragma once
// Text forms shared by every subsystem. Texts are in the program's 8-bit
// character set (the degree sign is 0xB0).
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kLatLonTextSize = 14;  // with the terminating zero
inline constexpr int32_t kStoredUnitsPerDegree = 600000;

// A stored position (1/10000 minute of arc) as "%3d° %02d.%03d %c". A value
// beyond 180 degrees either way is no position and gives the empty text.
void FormatLatLon(int32_t value, char* text, bool isLongitude);

// Rewrites a text of digits in place with blanks between groups of three,
// right-aligned in a field of `width` characters when that is wider (0 = no
// alignment). Nothing is written beyond `capacity` bytes: a result that
// does not fit leaves the text as it was (a field too wide is dropped).
char* GroupDigits(char* text, int width, std::size_t capacity);
template <std::size_t N>
char* GroupDigits(char (&text)[N], int width) {
    return GroupDigits(text, width, N);
}

// Unsigned degrees and minutes of an angle as the NMEA sentences and the
// position log print them ("%02d%06.3f"): the minutes rounded to thousandths
// first and carried into the degrees at 60, so 59.9996' prints as the next
// degree and never as "60.000".
struct DegreesMinutes {
    int32_t degrees;
    double minutes;
};
DegreesMinutes RoundDegreesMinutes(int32_t degrees, double minutes);
// The same from an angle in degrees; its sign is dropped.
DegreesMinutes SplitDegreesMinutes(double angle);
