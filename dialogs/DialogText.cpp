#include "dialogs/DialogText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

void FormatTravelTime(float distance, float speed, char* out) {
    char text[64];
    if (!(speed > 0.0f)) {
        std::snprintf(text, sizeof text, ".............. ");
    } else {
        float t = distance / speed;  // hours
        if (!(t < 1.0e9f)) t = 1.0e9f;  // keeps the conversions below defined
        int h = int(t);
        const int m = int(t * 60.0f - 60.0f * float(h));
        if (t >= 1.0f) {
            const int d = h / 24;
            h %= 24;
            if (d > 0)
                std::snprintf(text, sizeof text, "%d d. %d h. %02d m.", d, h, m);
            else
                std::snprintf(text, sizeof text, "%d h. %02d m.", h, m);
        } else {
            const int s = int(t * 3600.0f - 3600.0f * float(h) - 60.0f * float(m));
            std::snprintf(text, sizeof text, "%d m. %02d s.", m, s);
        }
    }
    // Very long times are cut to the caller's 20 characters.
    const std::size_t len = std::min(std::strlen(text), kTravelTimeSize - 1);
    std::memcpy(out, text, len);
    out[len] = '\0';
}

char* GroupThousands(char* text, std::size_t size) {
    if (!text || size == 0) return text;
    const std::string copy(text, strnlen(text, 32));
    const std::size_t dot = copy.find('.');
    const int n = int(dot == std::string::npos ? copy.size() : dot);
    const int groups = (n - 1) / 3;
    std::string out;
    if (groups <= 0) {
        out = copy;
    } else {
        const int lead = n % 3;
        int pos = 0;
        if (lead > 0) {
            out.append(copy, 0, std::size_t(lead));
            out += ' ';
            pos = lead;
        }
        while (n - pos > 3) {
            out.append(copy, std::size_t(pos), 3);
            out += ' ';
            pos += 3;
        }
        out.append(copy, std::size_t(pos), std::string::npos);
    }
    const std::size_t len = std::min(out.size(), size - 1);
    std::memcpy(text, out.data(), len);
    text[len] = '\0';
    return text;
}
