#include "shared/TextFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

void FormatLatLon(int32_t value, char* text, bool isLongitude) {
    // Widen first: negating INT_MIN in 32 bits is undefined.
    int64_t v = value;
    char letter = isLongitude ? 'E' : 'N';
    if (v < 0) {
        v = -v;
        letter = isLongitude ? 'W' : 'S';
    }
    if (v > int64_t{180} * kStoredUnitsPerDegree) {
        text[0] = '\0';
        return;
    }
    const int degrees = int(v / kStoredUnitsPerDegree);
    const int r = int(v % kStoredUnitsPerDegree);
    const int minutes = r / 10000;
    const int thousandths = (r % 10000) / 10;
    std::snprintf(text, kLatLonTextSize, "%3d\xB0 %02d.%03d %c", degrees, minutes, thousandths, letter);
}

char* GroupDigits(char* text, int width, std::size_t capacity) {
    if (text == nullptr || capacity == 0) return text;
    const std::size_t length = strnlen(text, capacity);
    if (length == 0 || length == capacity) return text;  // empty, or not terminated within the buffer

    std::string grouped;  // built from the right end
    for (std::size_t i = length; i-- > 0;) {
        const std::size_t after = length - 1 - i;  // characters to its right
        if (after != 0 && after % 3 == 0 && grouped.back() != ' ') grouped.push_back(' ');
        grouped.push_back(text[i]);
    }
    std::string result(grouped.rbegin(), grouped.rend());
    if (result.size() + 1 > capacity) return text;
    if (width > 0 && std::size_t(width) > result.size() && std::size_t(width) + 1 <= capacity)
        result.insert(0, std::size_t(width) - result.size(), ' ');
    std::memcpy(text, result.c_str(), result.size() + 1);
    return text;
}

DegreesMinutes RoundDegreesMinutes(int32_t degrees, double minutes) {
    double m = std::round(minutes * 1000.0) / 1000.0;
    if (m >= 60.0) {
        m -= 60.0;
        ++degrees;
    }
    return DegreesMinutes{degrees, m};
}

DegreesMinutes SplitDegreesMinutes(double angle) {
    const double v = std::fabs(angle);
    if (!(v <= 360.0)) return DegreesMinutes{0, 0.0};  // no angle (NaN, infinite)
    const double d = std::trunc(v);
    return RoundDegreesMinutes(static_cast<int32_t>(d), (v - d) * 60.0);
}
