// Placeholder for the depth grid until the store layer provides it: takes
// the sounding as the current depth and accumulates nothing.
#include "shared/NavBlock.h"
#include "store/DepthGrid.h"

int AddDepthSounding(float depth) {
    if (!(depth >= 1.0f)) return 0;
    gNavBlock.depth = depth;
    return 0;
}
