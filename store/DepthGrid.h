#pragma once
// Depth grid fed by the echo sounder.

// Offers one sounding (metres below the surface); returns 0, or 4 when the
// ship has moved into another tile and the timer loop must swap it.
int AddDepthSounding(float depth);
