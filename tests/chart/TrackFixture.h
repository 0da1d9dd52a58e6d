#pragma once
// Tracks written through the real record files, and the work plane of
// making a route from one.
#include <cmath>
#include <random>
#include <vector>

#include "chart/TrackToRoute.h"
#include "shared/StoreRecords.h"
#include "shared/Units.h"
#include "store/DbaseWin.h"

namespace tracktest {

// A stored position, 1/10000 minute.
struct Stored {
    int32_t lat, lon;
};

// Writes a TRACK object whose header names the last point as its
// reference, as the recording does; `count` the header's point count.
inline void WriteTrack(DbaseWin& db, int32_t id, const std::vector<Stored>& points, int count) {
    IdRecord h{};
    h.kind = 1;
    h.id = id;
    h.latitude = points.empty() ? 0 : points.back().lat;
    h.longitude = points.empty() ? 0 : points.back().lon;
    h.count = static_cast<uint16_t>(count);
    // One object per place: a second track at the same place moves over.
    while (ADDREC(kIdFile, &h) == kIsamDuplicateKey) ++h.longitude;
    for (size_t i = 0; i < points.size(); ++i) {
        gPointRecord = PointRecord{};
        gPointRecord.objectId = id;
        gPointRecord.pointNumber = static_cast<int16_t>(i);
        gPointRecord.latitude = points[i].lat;
        gPointRecord.longitude = points[i].lon;
        gPointRecord.speed = 65;  // a track's speed, not a route's limit
        db.PutPointRecord();
    }
    gPickedIdRecord = h;
    gPickedObjectValid = 1;
}

// The work plane of a track whose reference latitude is `lat0Stored`.
inline double CosLat0(int32_t lat0Stored) { return std::cos((lat0Stored / kStoredPerDegree) * 0.017453292519943295); }
inline double InverseCos(int32_t lat0Stored) { return 1.0 / CosLat0(lat0Stored); }
inline std::vector<PlanePoint> Plane(const std::vector<Stored>& points, int32_t lat0Stored) {
    const double inv = InverseCos(lat0Stored);
    std::vector<PlanePoint> out;
    for (const Stored& s : points) out.push_back(PlanePoint{s.lon * inv, double(s.lat)});
    return out;
}

// A ship's track: fixes every 2 s at 6 kn, the course wandering and now and
// then turning hard, from 59°N 10°E.
inline std::vector<Stored> WanderingTrack(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> wander(0.0, 1.5);
    std::uniform_int_distribution<int> turn(0, 400);
    std::vector<Stored> out;
    double lat = 59.0 * kStoredPerDegree, lon = 10.0 * kStoredPerDegree, course = 30.0;
    const double step = 6.0 * 2.0 / 3600.0 * 10000.0;  // nm of latitude in 1/10000 minute
    for (int i = 0; i < n; ++i) {
        out.push_back(Stored{int32_t(lat), int32_t(lon)});
        course += wander(rng);
        if (turn(rng) == 0) course += 90.0;
        const double c = course * M_PI / 180.0;
        lat += step * std::cos(c);
        lon += step * std::sin(c) / std::cos(lat / kStoredPerDegree * M_PI / 180.0);
    }
    return out;
}

}  // namespace tracktest
