// "Clip3D.vtk" and the depth file against their peers: VTK reads a million
// points, GDAL's soundings of a NOAA cell come out where it puts them, and a
// viewer on the real view link library sees the export.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "DepthDatabaseFixture.h"
#include "tests/chart/RealViewLink.h"

namespace {

class DepthPeers : public DepthDatabase {};

TEST_F(DepthPeers, VtkReadsAMillionPointsAsWritten) {
    gGeoDb = &fakeDb;
    std::vector<double> expected;
    // One full tile, reused for all 16 blocks because the loops overwrite every cell before each
    // Store.
    std::vector<DepthCell> cells(size_t(kTileCells) * kTileCells);
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx) {
            size_t n = 0;
            // Depths run from 1 to 5000, so none is zero. For x=2, y=3, bx=1 the sum is 54 and the
            // stored depth 55. Adding bx makes tiles side by side differ.
            for (int x = 0; x < kTileCells; ++x)
                for (int y = 0; y < kTileCells; ++y)
                    cells[n++] = DepthCell{uint8_t(x), uint8_t(y), uint16_t(1 + (x * 7 + y * 13 + bx) % 5000), 1};
            Store(latBlock + by, lonBlock + bx, cells);
        }
    // The area is built around the centres of the two extreme corner cells, so all 16 tiles fall
    // inside it and the count can be exact.
    const GeoRect area = Around(Centre(latBlock, lonBlock, 0, 0), Centre(latBlock + 3, lonBlock + 3, 255, 255));
    chart->ExportRect = area;
    ASSERT_TRUE(ExportClip3D(*chart, area, 5));
    EXPECT_EQ(gClip3DPointCount, 16 * 65536);
    SetExportOrigin(area);
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx)
            for (int x = 0; x < kTileCells; ++x)
                for (int y = 0; y < kTileCells; ++y) {
                    const GeoPoint g = Centre(latBlock + by, lonBlock + bx, x, y);
                    expected.push_back(ToExportX(g.lon));
                    expected.push_back(ToExportY(g.lat));
                    // Stored depths are tenths of a metre and the file's z points up, so 55
                    // becomes -5.5.
                    expected.push_back(-0.1 * (1 + (x * 7 + y * 13 + bx) % 5000));
                }
    {
        // The block closes the stream, so the file is complete on disk before Python opens it.
        std::ofstream out(dir / "expected.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(expected.data()), std::streamsize(expected.size() * sizeof(double)));
    }
    EXPECT_NE(ReadAll(Clip()).find("POINTS 1048576 double\n"), std::string::npos);
    // The points may be written in another order than expected, so both arrays are sorted by x,
    // then y, then z before rows are compared. lexsort takes its last key as the main one, hence
    // the reversed columns.
    WriteAll(dir / "check_points.py",
             "import sys, numpy, vtk\n"
             "from vtk.util.numpy_support import vtk_to_numpy\n"
             "r = vtk.vtkPolyDataReader()\n"
             "r.SetFileName(sys.argv[1])\n"
             "r.Update()\n"
             "got = vtk_to_numpy(r.GetOutput().GetPoints().GetData()).astype(float)\n"
             "want = numpy.fromfile(sys.argv[2], dtype='<f8').reshape(-1, 3)\n"
             "print('points', len(got), len(want))\n"
             "g = got[numpy.lexsort(got.T[::-1])]\n"
             "w = want[numpy.lexsort(want.T[::-1])]\n"
             "print('xy', numpy.abs(g[:, :2] - w[:, :2]).max(), 'z', numpy.abs(g[:, 2] - w[:, 2]).max())\n");
    int st = 0;
    const std::string out = Shell("/usr/bin/python3 " + (dir / "check_points.py").string() + " " + Clip().string() + " " +
                                      (dir / "expected.bin").string(),
                                  &st);
    ASSERT_EQ(st, 0) << out;
    EXPECT_NE(out.find("points 1048576 1048576"), std::string::npos) << out;
    // The positions must match exactly; only the depths below have a tolerance.
    EXPECT_NE(out.find("xy 0.0 z "), std::string::npos) << out;
    const size_t z = out.find(" z ");
    ASSERT_NE(z, std::string::npos);
    EXPECT_LT(std::atof(out.c_str() + z + 3), 0.051) << out;
}

// The soundings GDAL reads from the NOAA cell in the area come out at their
// places and depths, but for those whose 10-pixel cell a depth point took.
TEST_F(DepthPeers, SoundingsOfANoaaCellAsGdalReadsThem) {
    const fs::path cellDir = fs::path(QM_TESTDATA_DIR) / "enc";
    const fs::path cell = cellDir / "US4MD81M" / "US4MD81M.000";
    if (!fs::exists(cell)) GTEST_SKIP() << "no NOAA cell in " << cellDir;
    TCm93Db noaa(&TheEngine().dict, cellDir, 64L << 20);
    gGeoDb = &noaa;
    const double lon0 = -76.272, lat0 = 38.928;  // the densest soundings of the cell
    SwitchChartBand(*chart, 4, 1.0);              // the cell's own band, approach
    chart->SetMapCentre(lon0, lat0, 1);
    const GeoRect area{deg2nrm(lon0 - 0.012), deg2nrm(lat0 - 0.008), deg2nrm(lon0 + 0.012), deg2nrm(lat0 + 0.008)};
    int st = 0;
    char spat[160];
    std::snprintf(spat, sizeof spat, "-spat %.6f %.6f %.6f %.6f", lon0 - 0.012, lat0 - 0.008, lon0 + 0.012, lat0 + 0.008);
    // SPLIT_MULTIPOINT lists each sounding as a point of its own, which the scan for "POINT Z ("
    // needs to read one longitude, latitude and depth at a time.
    const std::string listing =
        Shell("ogrinfo -q -ro -oo SPLIT_MULTIPOINT=ON -oo ADD_SOUNDG_DEPTH=ON " + std::string(spat) + " " +
                  cell.string() + " SOUNDG",
              &st);
    ASSERT_EQ(st, 0) << listing;
    struct Sounding {
        double lon, lat, depth;
    };
    std::vector<Sounding> soundings;
    for (size_t at = 0; (at = listing.find("POINT Z (", at)) != std::string::npos; ++at) {
        Sounding s{};
        if (std::sscanf(listing.c_str() + at, "POINT Z (%lf %lf %lf)", &s.lon, &s.lat, &s.depth) == 3 &&
            (area & GeoPoint{deg2nrm(s.lon), deg2nrm(s.lat)}))
            soundings.push_back(s);
    }
    // More than ten are needed: the loop below picks soundings 0, 5 and 10.
    ASSERT_GT(soundings.size(), 10u) << listing.substr(0, 400);

    // Depth cells at three of them take their 10-pixel cells.
    std::map<std::pair<int32_t, int32_t>, std::vector<DepthCell>> tiles;
    std::set<std::pair<int, int>> taken;
    for (size_t i = 0; i < 3; ++i) {
        const GeoPoint g{deg2nrm(soundings[i * 5].lon), deg2nrm(soundings[i * 5].lat)};
        const int32_t by = LatitudeBlock(g.lat);
        const int32_t bx = LongitudeBlock(g.lon, LongitudeCellFactor(by, 1));
        const double f = LongitudeCellFactor(by, 1);
        // A block is 256 cells of 2000 units, 512000 in all, and f stretches the cells in
        // longitude only. A point 5000 units north of the block's south edge gets y = 2.
        const int x = int((g.lon - bx * 512000.0 * f) / (2000.0 * f)), y = (g.lat - by * 512000) / 2000;
        tiles[{by, bx}].push_back(DepthCell{uint8_t(x), uint8_t(y), 42, 1});
        TPoint c;
        // The depth point is exported at its cell's centre, not at the sounding, so the centre
        // decides which 10-pixel cell is taken.
        ASSERT_TRUE(TMapWindow::GeoToClient(Centre(by, bx, x, y), c));
        // Stopping at 158 and 118 keeps gx + 1 and gy + 1 within the last indexes, 159 and 119,
        // used in the lookup below.
        const int gx = std::clamp(c.x / 10, 0, 158), gy = std::clamp(c.y / 10, 0, 118);
        // A depth point blocks its neighbours too. At pixel (123, 45), gx is 12 and gy 4: cells
        // (12..13, 4..5) are taken, then (12, 3), (13, 3), (11, 4) and (11, 5), but not the corner
        // (11, 3).
        for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) taken.insert({gx + dx, gy + dy});
        if (gy > 0) taken.insert({gx, gy - 1}), taken.insert({gx + 1, gy - 1});
        if (gx > 0) taken.insert({gx - 1, gy}), taken.insert({gx - 1, gy + 1});
    }
    // Grouping by block first gives one Store per tile, even when two of the soundings share one.
    for (auto& [key, list] : tiles) Store(key.first, key.second, list);
    chart->ExportRect = area;
    ASSERT_TRUE(ExportClip3D(*chart, area, 5));
    SetExportOrigin(area);
    std::vector<std::array<double, 3>> points;
    for (const auto& l : ReadVtk(Clip()).lines) {
        std::array<double, 3> p{};
        if (std::sscanf(l.c_str(), "%lf %lf %lf", &p[0], &p[1], &p[2]) == 3) points.push_back(p);
    }
    int kept = 0, thinned = 0;
    for (const Sounding& s : soundings) {
        const GeoPoint g{deg2nrm(s.lon), deg2nrm(s.lat)};
        const double x = ToExportX(g.lon), y = ToExportY(g.lat);
        bool found = false;
        // z is the negated depth, so adding the sounding's depth should give about zero.
        for (const auto& p : points)
            found |= std::fabs(p[0] - x) <= 2 && std::fabs(p[1] - y) <= 2 && std::fabs(p[2] + s.depth) <= 0.1;
        TPoint c;
        ASSERT_TRUE(TMapWindow::GeoToClient(g, c));
        const bool isTaken = taken.count({std::clamp(c.x / 10, 0, 159), std::clamp(c.y / 10, 0, 119)}) > 0;
        // Checks both ways: a free sounding must be in the file, and one in a taken cell must not.
        EXPECT_EQ(found, !isTaken) << s.lon << " " << s.lat << " " << s.depth;
        (isTaken ? thinned : kept) += 1;
    }
    // Without these two counts the test could pass with soundings of one kind only.
    EXPECT_GT(thinned, 0);
    EXPECT_GT(kept, 0);
}

TEST_F(DepthPeers, AViewerOnTheRealLinkSeesTheExportAndHoldsTheRecord) {
    ASSERT_TRUE(LoadRealViewLink("qmtest-depth"));
    auto& f = gViewLinkFns;
    f.tPutStatA(0);
    // The expected line below has B=0, so the export must clear this bit.
    f.tPutStatB(kViewBBackground);  // the viewer had put a 2D background
    f.tPutStatC(0);
    ViewLinkRecord start{};
    f.tPutRec(&start, kViewRecordWhole);

    gGeoDb = &fakeDb;
    Store(latBlock, lonBlock, {{128, 128, 100, 1}, {130, 128, 200, 1}});
    const GeoRect area = Around(Centre(latBlock, lonBlock, 0, 0), Centre(latBlock, lonBlock, 255, 255));
    chart->ExportRect = area;
    // Starts the viewer with its standard input and output on two pipes. The caller gets the write
    // end in *in and the read end in *out, and must close both and wait for the process.
    auto spawn = [&](std::vector<std::string> args, int* in, int* out) {
        int a[2], b[2];
        EXPECT_EQ(pipe(a), 0);
        EXPECT_EQ(pipe(b), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(a[0], 0);
            dup2(b[1], 1);
            // If the child kept the write end of its own input, it would not see end of file when
            // the test closes its side.
            close(a[1]);
            close(b[0]);
            std::vector<char*> argv{const_cast<char*>(QM_VIEWER_STANDIN), const_cast<char*>(QM_LINK_LIBRARY_DIR)};
            for (auto& s : args) argv.push_back(s.data());
            argv.push_back(nullptr);
            execv(QM_VIEWER_STANDIN, argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and buffered output
            // copied from the test process.
            _exit(127);
        }
        close(a[0]);
        // With the parent's copy of the write end closed, readLine ends when the viewer dies
        // instead of blocking.
        close(b[1]);
        *in = a[1];
        *out = b[0];
        return pid;
    };
    // Reads single bytes, so nothing after the newline is lost to the next call. End of file or an
    // error returns what was read so far, and the comparison then fails.
    auto readLine = [](int fd) {
        std::string line;
        char c;
        while (read(fd, &c, 1) == 1 && c != '\n') line += c;
        return line;
    };

    int in = -1, out = -1;
    pid_t viewer = spawn({"watch", Clip().string()}, &in, &out);
    // The viewer must be watching before the export starts, or it could miss the change.
    ASSERT_EQ(readLine(out), "ready");
    ASSERT_TRUE(ExportClip3D(*chart, area, 5));
    const std::string seen = readLine(out);
    int status = 0;
    waitpid(viewer, &status, 0);
    close(in);
    close(out);
    const std::string file = ReadAll(Clip());
    char want[200];
    std::snprintf(want, sizeof want, "A=1 B=0 width=%d height=%d area=%d sent=1 flags=%u bytes=%zu lines=7",
                  gClientRect.Width(), gClientRect.Height(), ToExportX(area.east), 0x40u | 0x80u, file.size());
    EXPECT_EQ(seen, want);

    // While the viewer holds the record, the parameters are not sent.
    viewer = spawn({"hold"}, &in, &out);
    ASSERT_EQ(readLine(out), "holding");
    ViewLinkRecord r{};
    // Zeroes the record, so values from the first export can't be taken for a new send. This
    // direct put does not look at the hold; SendViewLinkParameters does.
    f.tPutRec(&r, kViewRecordWhole);
    SendViewLinkParameters(*chart, true, false);
    f.tGetRec(&r, kViewRecordWhole);
    EXPECT_EQ(+r.parametersSent, 0);
    EXPECT_EQ(+r.viewWidth, 0);
    ASSERT_EQ(write(in, "go\n", 3), 3);
    // Waiting for the answer makes sure the hold is gone before the same call is tried again.
    EXPECT_EQ(readLine(out), "released");
    waitpid(viewer, &status, 0);
    close(in);
    close(out);
    SendViewLinkParameters(*chart, true, false);
    f.tGetRec(&r, kViewRecordWhole);
    EXPECT_EQ(+r.parametersSent, 1);
    EXPECT_EQ(+r.viewWidth, gClientRect.Width());
    // The function table, the library search and the environment variable belong to the whole
    // process, so they are cleared for the tests that follow.
    gViewLinkFns = ViewLinkFns{};
    SetLinkSearch(std::nullopt);
    unsetenv("QUILLMAP_LINK_NAMESPACE");
}

}  // namespace
