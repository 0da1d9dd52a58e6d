// Restored soundings into the depth grid: each through the accumulators as
// a survey depth would go, tile after tile, all in one batch of the SEABED
// file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/isam/Isam.h"
#include "shared/ChartShared.h"
#include "shared/DataTransfer.h"
#include "shared/Globals.h"
#include "shared/NavLock.h"
#include "store/DbaseWin.h"
#include "store/DepthGrid.h"
#include "store/Transfer.h"
#include "store/TransferInternal.h"

namespace transfer {

namespace {

namespace fs = std::filesystem;

constexpr int32_t kMaxLatitudeUnits = 1 << 30;  // 90 degrees
constexpr float kMaxDepth = 6500.0f;

#pragma pack(push, 1)
struct DepthRecord {
    int32_t longitude;
    int32_t latitude;
    uint16_t depth;  // decimetres
};
#pragma pack(pop)
static_assert(sizeof(DepthRecord) == 10);

// What a restore changes of the grid in memory, to put back when it fails.
struct GridState {
    SeabedTile tile;
    DepthCellAccum accum[kDepthLevels];
    float halves[3];
    float factor;
    LastDepthCell last;
    GeoPoint transducer;
    uint8_t pending, dirty;

    void Take() {
        NavStateGuard lock(NavStateMutex());
        tile = gSeabedTile;
        std::memcpy(accum, gDepthCellAccum, sizeof accum);
        std::memcpy(halves, gLastHalfDepths, sizeof halves);
        factor = gLonCellFactor;
        last = gLastDepthCell;
        transducer = gGeoPoints[kGeoTransducer];
        pending = gSeabedTilePending;
        dirty = gDepthGridDirty;
    }
    void Put() const {
        NavStateGuard lock(NavStateMutex());
        gSeabedTile = tile;
        std::memcpy(gDepthCellAccum, accum, sizeof accum);
        std::memcpy(gLastHalfDepths, halves, sizeof halves);
        gLonCellFactor = factor;
        gLastDepthCell = last;
        gGeoPoints[kGeoTransducer] = transducer;
        gSeabedTilePending = pending;
        gDepthGridDirty = dirty;
    }
};

bool ValidSounding(int32_t latitude, float depth) {
    return latitude >= -kMaxLatitudeUnits && latitude <= kMaxLatitudeUnits && std::isfinite(depth) && depth >= 0.0f &&
           depth <= kMaxDepth;
}

bool InMarkedArea(int32_t longitude, int32_t latitude) {
    const GeoRect& a = gMarkedArea;
    return longitude >= a.west && longitude <= a.east && latitude >= a.south && latitude <= a.north;
}

// The records of a depth stream; false when its length is not whole records
// or a record is out of range.
bool ReadDepthStream(const fs::path& stream, std::vector<ListSounding>& out) {
    FILE* f = std::fopen(stream.c_str(), "rb");
    if (!f) return false;
    std::vector<char> bytes;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    const bool readOk = !std::ferror(f);
    std::fclose(f);
    if (!readOk || bytes.size() % sizeof(DepthRecord) != 0) return false;
    for (size_t at = 0; at < bytes.size(); at += sizeof(DepthRecord)) {
        DepthRecord r;
        std::memcpy(&r, bytes.data() + at, sizeof r);
        const float depth = r.depth / 10.0f;
        if (!ValidSounding(r.latitude, depth)) return false;
        out.push_back({depth, r.longitude, r.latitude});
    }
    return true;
}

}  // namespace

DepthRestore RestoreDepths(const fs::path* stream, const fs::path* list, bool area, Counts& counts) {
    DepthRestore result;
    std::vector<ListSounding> soundings;
    if (stream && !ReadDepthStream(*stream, soundings)) {
        result.error = DepthRestore::kBadData;
        return result;
    }
    if (list) {
        result.listTried = true;
        result.listFound = ReadListSoundings(*list, soundings, &counts.refused);
    }
    if (!gViewLinkEnabled || !gDbaseWin) {
        result.error = DepthRestore::kNoDatabase;
        return result;
    }
    auto before = std::make_unique<GridState>();
    before->Take();
    gDataTransferBusy = 1;
    {
        NavStateGuard lock(NavStateMutex());
        std::memset(gDepthCellAccum, 0, sizeof gDepthCellAccum);
    }
    const int16_t seabed[] = {kSeabedFile};
    bool ok = (gDbError = IsamBeginBatch(seabed, 1)) == kIsamOk;
    int restored = 0;
    for (size_t i = 0; ok && i < soundings.size(); ++i) {
        const ListSounding& s = soundings[i];
        if (area && !InMarkedArea(s.longitude, s.latitude)) continue;
        ok = ImportDepthSounding(s.longitude, s.latitude, s.depth);
        if (!ok) result.error = DepthRestore::kBadData;
        ++restored;
    }
    // The last tile goes into the same batch.
    if (ok && gDepthGridDirty) ok = gDbaseWin->SwapSeabedTile(false, true, 0, 0);
    if (ok) ok = (gDbError = IsamCommitBatch()) == kIsamOk;
    if (!ok) {
        IsamRollbackBatch();
        before->Put();
        if (result.error == DepthRestore::kNone) result.error = DepthRestore::kLibrary;
    } else {
        counts.depths += restored;
    }
    gDataTransferBusy = 0;
    return result;
}

}  // namespace transfer

bool ImportDepthSounding(int32_t longitude, int32_t latitude, float depth) {
    if (!transfer::ValidSounding(latitude, depth)) return false;
    // A value in whole decimetres, nudged so that the grid's truncation
    // keeps it: 0.7 m must not become 6 dm.
    const float d = (std::round(depth * 10.0f) + 0.5f) / 10.0f;
    bool pending = false;
    int32_t blockX = 0, blockY = 0;
    {
        NavStateGuard lock(NavStateMutex());
        gLastHalfDepths[0] = 0.0f;
        gGeoPoints[kGeoTransducer] = GeoPoint{longitude, latitude};
        gLonCellFactor = LongitudeCellFactor(latitude, 0);
        AccumulateDepthCell(0, 2000, d);
        pending = gSeabedTilePending != 0;
        blockX = gDepthCellAccum[0].blockX;
        blockY = gDepthCellAccum[0].blockY;
    }
    if (pending) {
        if (!gDbaseWin || !gDbaseWin->SwapSeabedTile(true, gDepthGridDirty != 0, blockX, blockY)) return false;
        gSeabedTilePending = 0;
        gDepthGridDirty = 0;
        NavStateGuard lock(NavStateMutex());
        AccumulateDepthCell(0, 2000, d);
    }
    NavStateGuard lock(NavStateMutex());
    AccumulateDepthCell(1, 4000, d);
    AccumulateDepthCell(2, 8000, d);
    AccumulateDepthCell(3, 16000, d);
    return true;
}
