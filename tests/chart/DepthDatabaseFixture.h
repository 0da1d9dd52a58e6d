/*
 * Lets tests put depth cells in the file or in the tile in memory, run the chart code, and read
 * back the file, the link record or the exported points. SetUp builds on the open chart window: it
 * creates the seabed file, puts the fake link in place and centres the chart on one tile. A tile
 * is 256 by 256 cells of 2000 units, so a block spans 512000 units of latitude; longitude steps
 * are stretched by a factor that depends on the latitude block.
 */
#pragma once
// A chart window with its SEABED file open, a fake view link, and helpers
// for cells, tiles and "Clip3D.vtk".
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "ChartWindowFixture.h"
#include "chart/DepthExport.h"
#include "shared/ChartShared.h"
#include "shared/DataTransfer.h"
#include "shared/DialogValues.h"
#include "shared/ObjectKind.h"
#include "shared/ViewLink.h"
#include "store/DepthGrid.h"
#include "tests/support/TestFiles.h"

namespace {

using testfiles::ReadAll;
using testfiles::Shell;
using testfiles::WriteAll;

// The link library's side: the record and the three words.
struct FakeViewLink {
    ViewLinkRecord record{};
    unsigned short a = 0, b = 0, c = 0;
    int puts = 0;
};
FakeViewLink gFake;

// The link functions are plain pointers and their lambdas capture nothing, so what they keep lives
// in gFake. Resetting it first stops one test from seeing another's words. Each put returns 1, and
// tGetRec gives back the last record put, or zeros before the first.
inline void InstallFakeViewLink() {
    gFake = FakeViewLink{};
    gViewLinkFns.tPutRec = [](const void* r, int n) {
        std::memcpy(&gFake.record, r, size_t(n));
        ++gFake.puts;
        return 1;
    };
    gViewLinkFns.tGetRec = [](void* r, int n) { return std::memcpy(r, &gFake.record, size_t(n)), 1; };
    gViewLinkFns.tPutStatA = [](unsigned short w) { return (gFake.a = w), 1; };
    gViewLinkFns.tGetStatA = [] { return gFake.a; };
    gViewLinkFns.tPutStatB = [](unsigned short w) { return (gFake.b = w), 1; };
    gViewLinkFns.tGetStatB = [] { return gFake.b; };
    gViewLinkFns.tPutStatC = [](unsigned short w) { return (gFake.c = w), 1; };
    gViewLinkFns.tGetStatC = [] { return gFake.c; };
}

// A chart database of hand-made objects in one cell.
class FakeDb : public TGeoDb {
public:
    FakeDb() : cell_(std::make_shared<CellData>()) {}
    // Ignores the rectangle and hands out the one shared cell, so objects added later also show in
    // lists already returned.
    std::vector<std::shared_ptr<const CellData>> cellsFor(const GeoRect&, long) override { return {cell_}; }
    const TGdbDictionary* dictionary() const override { return nullptr; }
    // Take the returned reference as good only until the next Add, as growing the list may move
    // the objects.
    CellObject& Add(int cls, uint8_t kind, std::vector<GeoPointZ> points) {
        CellObject o;
        o.classCode = cls;
        o.geomKind = kind;
        o.points = std::move(points);
        // Spans the full longitude range and 2^30 either side of the equator, so a test of the box
        // against an area does not drop the object.
        o.bbox = GeoRect{INT32_MIN, -(1 << 30), INT32_MAX, 1 << 30};
        cell_->objects.push_back(o);
        return cell_->objects.back();
    }
    static void Attr(CellObject& o, int code, double number) {
        CellAttr a;
        a.code = code;
        a.kind = AttrKind::Number;
        a.number = number;
        o.attrs.push_back(a);
    }
    static void Text(CellObject& o, int code, const std::string& text) {
        CellAttr a;
        a.code = code;
        a.kind = AttrKind::Text;
        a.text = text;
        o.attrs.push_back(a);
    }

private:
    std::shared_ptr<CellData> cell_;
};

struct VtkFile {
    std::string header;
    long count = -1;
    std::vector<std::string> lines;
};
// The first five lines form the header and the rest are kept as they are. "POINTS 12 float" gives
// a count of 12; without that word, or without the file, the count stays -1.
inline VtkFile ReadVtk(const fs::path& p) {
    VtkFile v;
    std::ifstream in(p);
    std::string line;
    for (int i = 0; i < 5 && std::getline(in, line); ++i) v.header += line + "\n";
    const size_t at = v.header.find("POINTS ");
    if (at != std::string::npos) v.count = std::atol(v.header.c_str() + at + 7);
    while (std::getline(in, line)) v.lines.push_back(line);
    return v;
}

// For comparing with lines from ReadVtk: 1000, 2000 and -12.34 give "1000 2000 -12.3".
inline std::string PointLine(int32_t x, int32_t y, double z) {
    char text[80];
    std::snprintf(text, sizeof text, "%ld %ld %.1f", long(x), long(y), z);
    return text;
}

class DepthDatabase : public ChartWindow {
protected:
    void SetUp() override {
        ChartWindow::SetUp();
        ASSERT_EQ(CREIFIL(&chart->Database->FileDef(kDbNameSeabed)), 0);
        // Has to follow the base SetUp, which turns the link off.
        gViewLinkEnabled = true;
        InstallFakeViewLink();
        ResetDepthGrid();
        std::snprintf(gStartDir, sizeof gStartDir, "%s", dir.c_str());
        std::snprintf(gDictionaryDir, sizeof gDictionaryDir, "%s/", dir.c_str());
        gDepthUnitFactor = 0.1;
        gDepthNotMetres = 0;
        gMapWindowDialogs.depthEdit = nullptr;
        // A tile block near the chart's centre.
        latBlock = LatitudeBlock(deg2nrm(56.0));
        // Needs latBlock first, since the longitude factor is taken from it.
        lonBlock = LongitudeBlock(deg2nrm(3.53), LongitudeCellFactor(latBlock, 1));
        // The chart centred on the middle of that tile: its cells about
        // (128, 128) are on the screen.
        const GeoPoint middle = Centre(latBlock, lonBlock, 128, 128);
        chart->SetMapCentre(nrm2deg(middle.lon), nrm2deg(middle.lat), 1);
        // View measures from the middle of this rectangle, so it must match the window as it now
        // stands.
        gClientRect = chart->GetClientRect();
        sink.Clear();
    }
    void TearDown() override {
        // The link and the database are cleared before the base class deletes the window, so its
        // destruction finds neither the fakes nor a test's fakeDb.
        gViewLinkEnabled = false;
        gViewLinkFns = ViewLinkFns{};
        gGeoDb = nullptr;
        ChartWindow::TearDown();
    }
    // With latB 3 and y 128 the latitude is 1536000 + 256000 + 1000 = 1793000. In longitude the
    // factor scales the block and cell steps but not the last 1000.
    GeoPoint Centre(int32_t latB, int32_t lonB, int x, int y) const {
        const double f = LongitudeCellFactor(latB, 1);
        return GeoPoint{int32_t(std::trunc(double(lonB) * 512000.0 * f + x * 2000.0 * f + 1000)),
                        latB * 512000 + y * 2000 + 1000};
    }
    void Store(int32_t latB, int32_t lonB, const std::vector<DepthCell>& cells) {
        static SeabedRecord r;
        r.reserved = 0;
        r.latBlock = int16_t(latB);
        r.lonBlock = int16_t(lonB);
        for (size_t i = 0; i < cells.size(); ++i) r.cells[i] = cells[i];
        // The length covers 6 bytes ahead of the cells and 5 for each cell, so two cells make 16
        // bytes. Cells left in the static record by an earlier call lie past that length and are
        // not written.
        ASSERT_EQ(ADDVREC(kSeabedFile, &r, uint32_t(6 + 5 * cells.size())), 0);
    }
    // The stored cells of a block.
    std::map<std::pair<int, int>, int> Stored(int32_t latB, int32_t lonB) const {
        std::map<std::pair<int, int>, int> out;
        static SeabedRecord r;
        SeabedKey k{int16_t(latB), int16_t(lonB)};
        // The key must be put into the index's own byte order before the search.
        TFRMKEY(kSeabedKey, &k);
        if (EQLREC(kSeabedKey, &k, &r) != 0) return out;
        // The record varies in length, so its size is asked for and the whole is read again; 16
        // bytes give (16 - 6) / 5 = 2 cells. Cells of depth 0 are left out of the map.
        const uint32_t n = GETVLEN(kSeabedFile);
        REDVREC(kSeabedFile, &r, n);
        for (uint32_t i = 0; i < (n - 6) / 5; ++i)
            if (r.cells[i].depth) out[{r.cells[i].x, r.cells[i].y}] = r.cells[i].depth;
        return out;
    }
    // The tile in memory at a block, unsaved.
    void TileInMemory(int32_t latB, int32_t lonB, const std::vector<DepthCell>& cells) {
        // Replaces the whole tile. Each cell lands at its own x and y, so the order of the list
        // matters only for duplicates, where the last wins.
        std::memset(&gSeabedTile, 0, sizeof gSeabedTile);
        gSeabedTile.latBlock = int16_t(latB);
        gSeabedTile.lonBlock = int16_t(lonB);
        for (const DepthCell& c : cells) gSeabedTile.cells[c.x][c.y] = c;
        gDepthGridDirty = 1;
    }
    GeoRect Around(const GeoPoint& a, const GeoPoint& b) const {
        return GeoRect{std::min(a.lon, b.lon), std::min(a.lat, b.lat), std::max(a.lon, b.lon), std::max(a.lat, b.lat)};
    }
    // Offsets from the middle of the client area with y upwards: in an 800 by 600 area, client
    // point (410, 290) becomes (10, 10).
    TPoint View(const GeoPoint& g) const {
        TPoint c;
        EXPECT_TRUE(TMapWindow::GeoToClient(g, c));
        const int cx = (gClientRect.left + gClientRect.right + 1) >> 1;
        const int cy = (gClientRect.top + gClientRect.bottom + 1) >> 1;
        return TPoint(c.x - cx, cy - c.y);
    }
    fs::path Clip() const { return dir / "Clip3D.vtk"; }

    int32_t latBlock = 0, lonBlock = 0;
    // SetUp leaves gGeoDb on the engine's charts; a test that wants these objects points it here.
    FakeDb fakeDb;
};

}  // namespace
