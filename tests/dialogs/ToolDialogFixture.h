#pragma once
// The settings dialog on the dialogs' chart window, with record files and a
// start folder of the test's own: the database window is made again on the
// same files for a restart, and the dialog is run with a step inside it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "chart/ChartState.h"
#include "dialogs/DialogGlobals.h"
#include "dialogs/ToolDialog.h"
#include "platform/isam/Isam.h"
#include "platform/win/Paths.h"
#include "shared/DataTransfer.h"
#include "shared/Services.h"
#include "shared/Settings.h"
#include "store/DepthGrid.h"
#include "tests/dialogs/DialogChart.h"

namespace dialogtest {

inline TDialog* TopModal() {
    QWidget* w = QApplication::activeModalWidget();
    return w ? dynamic_cast<TDialog*>(TWindow::FromWidget(w)) : nullptr;
}

// Once a modal dialog other than `under` is on top (looked for every 10 ms,
// at most 10 s), runs `answer` on it.
inline void WhenModalAbove(TDialog* under, std::function<void(TDialog&)> answer, int triesLeft = 1000) {
    Later(
        [under, answer, triesLeft] {
            TDialog* top = TopModal();
            if (top && top != under && top->IsWindow())
                answer(*top);
            else if (triesLeft > 0)
                WhenModalAbove(under, answer, triesLeft - 1);
        },
        10);
}

inline void Type(TDialog& d, int id, const std::string& text) {
    auto* e = qobject_cast<QLineEdit*>(d.ControlWidget(id));
    ASSERT_TRUE(e) << id;
    e->setFocus();
    e->selectAll();
    e->del();
    QTest::keyClicks(e, QString::fromLatin1(text.c_str()));
}

// Runs a command line; its standard output.
inline std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        const int st = ::pclose(p);
        if (status) *status = st;
    }
    return out;
}

class ToolDialogTest : public DialogChartTest {
protected:
    void SetUp() override {
        DialogChartTest::SetUp();
        savedStart_ = StartDir();
        SetStartDir(dir_);
        std::filesystem::create_directories(dir_ / "log");
        InstallToolDialog();
        ShellHooks hooks;
        hooks.checkAccessPasswordOn = [](int, TWindow*) { return true; };
        InstallShellHooks(hooks);
        gViewLinkEnabled = true;
        gCopyJob[0] = gCopyJob[1] = 0;
        gCopyJobAreaMarked = 0;
        gShow2DBackground = g3DViewOn = 0;
        gTideState = 0;
        gDepthSurveyOn = 0;
        gPaletteScheme = 0;
        Restart();
    }
    void TearDown() override {
        InstallShellHooks({});
        gViewLinkEnabled = false;
        gCopyJob[0] = gCopyJob[1] = 0;
        SetStartDir(savedStart_);
        DialogChartTest::TearDown();
    }

    // The database window made again on the same files: the settings record
    // is read back into the globals, as at a start.
    void Restart() {
        db_.reset();
        INTISAM(18, 15, 8);
        db_ = std::make_unique<DbaseWin>(&chart->DepthLimit);
        db_->SetupWindow();
        db_->LoadSetupResource();
        sink_.Clear();
    }

    // Opens the dialog through the chart window's hook, runs `inside` in it
    // and ends it with OK unless `inside` ended it; false when it never
    // opened.
    bool Run(const std::function<void(TToolDlg&)>& inside, bool ok = true) {
        bool seen = false;
        Later([&] {
            auto* d = dynamic_cast<TToolDlg*>(TopModal());
            if (!d) return;
            seen = true;
            inside(*d);
            if (d->IsWindow()) Click(d->ControlWidget(ok ? IDOK : IDCANCEL));
            // A refused OK leaves it open: it goes as Cancel.
            if (d->IsWindow()) Click(d->ControlWidget(IDCANCEL));
        });
        gMapWindowDialogs.settings(*chart);
        return seen;
    }

    std::string LastBox() const {
        const auto calls = sink_.Calls();
        return calls.empty() ? std::string() : calls.back().text;
    }

    // The settings record as sqlite3 and the decoding script read it.
    std::map<std::string, long> RecordAsReadElsewhere() {
        std::map<std::string, long> out;
        const std::string text =
            Shell("python3 " QM_SOURCE_DIR "/tests/dialogs/setup_record.py '" + (dir_ / "id").string() + "'");
        std::istringstream in(text);
        std::string name;
        long value;
        while (in >> name >> value) out[name] = value;
        return out;
    }

    std::filesystem::path savedStart_;
};

}  // namespace dialogtest
