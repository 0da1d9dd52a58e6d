#pragma once
// Texts the dialogs and boxes show.
#include <cstddef>

// The travel time for a distance (nautical miles) at a speed (knots), at
// most 20 characters with the terminator: "1 d. 6 h. 00 m.", "1 h. 00 m.",
// "30 m. 00 s.", or a row of points when the speed is not above 0.
inline constexpr std::size_t kTravelTimeSize = 20;
void FormatTravelTime(float distance, float speed, char* out);

// Puts a blank between groups of three digits of a non-negative decimal
// number text, before its fraction ("1234567.5" -> "1 234 567.5"), in place;
// the result is cut to size - 1 characters. Returns text.
char* GroupThousands(char* text, std::size_t size);
