#pragma once
// A database folder of its own per test, with every box recorded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/MsgBox.h"
#include "shared/Settings.h"
#include "shared/StoreRecords.h"
#include "store/DbaseWin.h"

namespace storetest {

class StoreTest : public ::testing::Test {
protected:
    // Where the test's folder is made.
    virtual std::filesystem::path BaseDir() const { return std::filesystem::temp_directory_path(); }
    void SetUp() override {
        // A parameterised test's name holds a slash: one folder all the same.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = BaseDir() / ("qm_store_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const char* names[kDbFileCount] = {"id", "point", "info", "seadpt"};
        for (int i = 0; i < kDbFileCount; ++i)
            std::snprintf(gDbFileNames[i], sizeof gDbFileNames[i], "%s", (dir_ / names[i]).c_str());
        gViewLinkEnabled = false;
        std::memset(&gSetupRecord, 0, sizeof gSetupRecord);
        std::memset(&gSettings, 0, sizeof gSettings);
    }
    void TearDown() override {
        db_.reset();
        INTISAM(18, 15, 8);  // closes the files
        std::filesystem::remove_all(dir_);
    }

    // Makes the database window as the chart window's set-up does.
    DbaseWin& Open() {
        db_.reset();
        db_ = std::make_unique<DbaseWin>(&depthLimit_);
        db_->SetupWindow();
        return *db_;
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (auto& c : sink_.Calls()) out.push_back(c.caption);
        return out;
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    MessageBoxSink sink_;
    std::filesystem::path dir_;
    double depthLimit_ = -1.0;
    std::unique_ptr<DbaseWin> db_;
};

}  // namespace storetest
