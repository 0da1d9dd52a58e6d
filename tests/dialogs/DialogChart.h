/*
 * Gives a dialog test record files in a folder of its own and a shown chart window, and takes both
 * down afterwards. SetUp points the global file names at the emptied folder, sets up the database
 * window on them and then opens the chart scene. TearDown goes the other way, and closes the files
 * before it removes the folder. StoredTracks lets a test read back the track headers that a dialog
 * has stored.
 */
#pragma once
// The chart window of the dialogs (DialogScene.h) and record files of the
// test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/isam/Isam.h"
#include "shared/ObjectKind.h"
#include "shared/StoreRecords.h"
#include "platform/win/MsgBox.h"
#include "store/DbaseWin.h"
#include "tests/dialogs/DialogScene.h"

namespace dialogtest {

// The TRACK headers of the ID file.
inline std::vector<IdRecord> StoredTracks() {
    std::vector<IdRecord> out;
    // INT32_MIN is the lowest possible id, so the walk begins at the first track whatever its id
    // is.
    IdKindIdKey key{kKindTrack, INT32_MIN};
    TFRMKEY(kIdKindIdKey, &key);
    IdRecord r;
    for (int16_t st = GTEREC(kIdKindIdKey, &key, &r); st == kIsamOk && r.kind == kKindTrack;
         st = NXTREC(kIdKindIdKey, &r))
        out.push_back(r);
    return out;
}

class DialogChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        QtApp();
        // The process number and the test name keep tests that run at the same time out of each
        // other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("qm_dlgchart_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const char* names[kDbFileCount] = {"id", "point", "info", "seadpt"};
        for (int i = 0; i < kDbFileCount; ++i)
            std::snprintf(gDbFileNames[i], sizeof gDbFileNames[i], "%s", (dir_ / names[i]).c_str());
        gViewLinkEnabled = false;
        db_ = std::make_unique<DbaseWin>(&depthLimit_);
        db_->SetupWindow();

        scene_ = std::make_unique<ChartScene>();
        // A failure here ends SetUp and skips the test body, but TearDown still runs, so it has to
        // cope with chart being null.
        ASSERT_TRUE(scene_->Open());
        chart = scene_->chart;
        gMouseMode = 0;
        gRedrawCountdown = 0;
        sink_.Clear();  // the new record files' first opening
    }
    void TearDown() override {
        scene_.reset();
        chart = nullptr;
        db_.reset();
        INTISAM(18, 15, 8);  // closes the files
        std::filesystem::remove_all(dir_);
        gMapWindowDialogs = MapWindowDialogs{};
        gMouseMode = 0;
    }

    MessageBoxSink sink_;
    std::filesystem::path dir_;
    // Declared before db_, which is given its address.
    double depthLimit_ = -1.0;
    std::unique_ptr<DbaseWin> db_;
    std::unique_ptr<ChartScene> scene_;
    TDialogChart* chart = nullptr;
};

}  // namespace dialogtest
