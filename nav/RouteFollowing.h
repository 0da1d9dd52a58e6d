#pragma once
// Distance and bearing between two engine positions, used by route
// following, the RTE input, the AIS range check and the route tools.
#include <cstdint>

// Distance in nautical miles (WGS84 inverse geodesic) and the plane bearing
// from position 1 to position 2 in degrees (0 < bearing <= 360). When the two
// positions are equal the bearing is left as it is.
void ComputeDistanceBearing(double& distance, double& bearing, int32_t lon1, int32_t lat1,
                            int32_t lon2, int32_t lat2);
