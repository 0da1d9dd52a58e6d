// Echo-sounder depths through a pseudo-terminal into a real reader thread
// while the user-interface side moves the ship between tiles and swaps
// them: every stored cell lies in the tile where the ship was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "../../platform/serial/PtyPair.h"
#include "SerialFixture.h"
#include "platform/isam/Isam.h"
#include "platform/win/MsgBox.h"
#include "shared/StoreRecords.h"
#include "store/DbaseWin.h"
#include "store/DepthGrid.h"

namespace fs = std::filesystem;

namespace {

struct Spot {
    int32_t bx, by;  // tile
    int cx, cy;      // level-0 cell in it
    GeoPoint at;
};

Spot MakeSpot(int32_t by, int cx, int cy) {
    const float f = LongitudeCellFactor(by, 1);
    const int32_t bx = LongitudeBlock(deg2nrm(10.0), f);
    const double west = double(bx) * static_cast<float>(kBlockUnits * f);
    const double cell = static_cast<float>(2000 * f);
    return Spot{bx, by, cx, cy,
                GeoPoint{int32_t(west + cx * cell + cell / 2), by * kBlockUnits + cy * 2000 + 1000}};
}

class DepthSurveyRace : public SerialFixture {
protected:
    void SetUp() override {
        SerialFixture::SetUp();
        dir_ = fs::temp_directory_path() / ("qm_survey_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const char* names[kDbFileCount] = {"id", "point", "info", "seadpt"};
        for (int i = 0; i < kDbFileCount; ++i)
            std::snprintf(gDbFileNames[i], sizeof gDbFileNames[i], "%s", (dir_ / names[i]).c_str());
        gViewLinkEnabled = true;
        gDepthSurveyOn = 1;
    }
    void TearDown() override {
        SerialFixture::TearDown();
        gDepthSurveyOn = 0;
        ResetDepthGrid();
        gViewLinkEnabled = false;
        INTISAM(18, 15, 8);
        fs::remove_all(dir_);
    }
    // What the timer loop does when a reader asks for a tile switch.
    void ServeSwitch(DbaseWin& db) {
        if (!gSeabedSaveRequest.exchange(0)) return;
        int32_t bx = 0, by = 0;
        {
            NavStateGuard lock(NavStateMutex());
            bx = gDepthCellAccum[0].blockX;
            by = gDepthCellAccum[0].blockY;
        }
        db.SwapSeabedTile(gSeabedTilePending != 0, gDepthGridDirty != 0, bx, by);
        ++swaps_;
    }
    fs::path dir_;
    int swaps_ = 0;
};

TEST_F(DepthSurveyRace, DepthsLandInTheTileOfTheShip) {
    MessageBoxSink boxes;  // the new files' creation reports
    DbaseWin db;
    db.SetupWindow();
    const int32_t by0 = LatitudeBlock(deg2nrm(59.0));
    const Spot spots[] = {MakeSpot(by0, 10, 10), MakeSpot(by0 + 2, 20, 30), MakeSpot(by0 + 4, 40, 50)};

    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    PtyPaths()["COM3"] = pty.path;
    ASSERT_TRUE(OpenCommPort(2, "COM3:38400,n,8,1"));
    // The second fix is the first one taken.
    for (const char* t : {"120000.00", "120001.00"})
        ASSERT_TRUE(pty.Send(nmeatest::Nmea(std::string("GPRMC,") + t + ",A,5900.0000,N,01000.0000,E,5.0,0.0,010124,,,A")));
    const std::string dbt = nmeatest::Nmea("SDDBT,32.8,f,10.0,M,5.5,F");
    for (int step = 0; step < 240; ++step) {
        if (step % 20 == 0) {
            NavStateGuard lock(NavStateMutex());
            gGeoPoints[kGeoOwnShipEntry] = spots[(step / 20) % 3].at;
        }
        ASSERT_TRUE(pty.Send(dbt + dbt));
        ServeSwitch(db);
        usleep(1000);
    }
    const std::string sentinel = nmeatest::Nmea("YXMTW,77.5,C");
    ASSERT_TRUE(pty.Send(sentinel));
    ASSERT_TRUE(WaitFor([] {
        NavStateGuard lock(NavStateMutex());
        return gNavBlock.waterTemperature == 77.5f;
    }));
    CloseCommPorts();
    ServeSwitch(db);
    db.SwapSeabedTile(false, true, 0, 0);
    EXPECT_GE(swaps_, 6);

    // Every record of a visited tile holds only the cell of its spot.
    int records = 0;
    for (const Spot& s : spots) {
        SeabedKey key{int16_t(s.by), int16_t(s.bx)};
        TFRMKEY(kSeabedKey, &key);
        unsigned char head[8];
        if (EQLREC(kSeabedKey, &key, head) != kIsamOk) continue;
        ++records;
        std::vector<unsigned char> rec(GETVLEN(kSeabedFile));
        ASSERT_EQ(REDVREC(kSeabedFile, rec.data(), uint32_t(rec.size())), kIsamOk);
        ASSERT_EQ(rec.size(), 6u + 5u) << "tile " << s.bx << "," << s.by;
        EXPECT_EQ(rec[6], s.cx);
        EXPECT_EQ(rec[7], s.cy);
        EXPECT_EQ(rec[8] | rec[9] << 8, 100);
    }
    EXPECT_EQ(records, 3);
}

}  // namespace
