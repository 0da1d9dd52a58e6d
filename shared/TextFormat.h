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
