// Escape on every modal dialog of the chart window: the pointer is free
// again, the mouse mode is back to 0 and nothing typed or ticked is taken.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <cstring>

#include "chart/ChartState.h"
#include "dialogs/DialogGlobals.h"
#include "dialogs/ListDialogs.h"
#include "dialogs/SymbolLineDialogs.h"
#include "dialogs/TrackDialog.h"
#include "shared/DialogValues.h"
#include "shared/Settings.h"
#include "tests/dialogs/DialogChart.h"

using namespace dialogtest;

namespace {

// Copy of the shared values watched in this test, taken before a dialog opens and compared after
// Escape closes it. A global that a dialog may write but that has no member here goes unchecked.
struct Snapshot {
    Settings settings;
    FilterTimes filter[4];
    double keyed[2];
    int32_t depth, autoMark, selectionColor, indexLine;
    uint8_t hide, pickLine;
    static Snapshot Take() {
        Snapshot s;
        s.settings = gSettings;
        std::memcpy(s.filter, gObjectFilter, sizeof s.filter);
        s.keyed[0] = gKeyedPosition[0], s.keyed[1] = gKeyedPosition[1];
        s.depth = gEditedDepth, s.autoMark = gAutoMarkDistance, s.selectionColor = gSelectionColor;
        s.indexLine = gIndexLineDistance;
        s.hide = gHideObjectsRequest, s.pickLine = gPickLineRequest;
        return s;
    }
    bool operator==(const Snapshot& o) const {
        // memcmp covers the whole of Settings and the filter, so a field added to either is
        // compared without a change here. Any other new global needs a member, a copy in Take and
        // a term in this chain.
        return std::memcmp(&settings, &o.settings, sizeof settings) == 0 &&
               std::memcmp(filter, o.filter, sizeof filter) == 0 && keyed[0] == o.keyed[0] &&
               keyed[1] == o.keyed[1] && depth == o.depth && autoMark == o.autoMark &&
               selectionColor == o.selectionColor && indexLine == o.indexLine && hide == o.hide &&
               pickLine == o.pickLine;
    }
};

// Ticks every check box and radio button and types into every edit.
void Disturb(TDialog& d) {
    // Going from the OK button up to its window and searching down from there also finds controls
    // nested in group boxes or other containers.
    for (QWidget* w : d.ControlWidget(IDOK)->window()->findChildren<QWidget*>()) {
        // A widget without the ctrlId property yields 0, which below keeps buttons that are not
        // dialog controls from being ticked.
        const int id = w->property("ctrlId").toInt();
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // Selecting first makes the typed text replace the old one: an edit holding 33 ends as
            // 12, not as 3312.
            e->selectAll();
            QTest::keyClicks(e, "12");
        } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable() && id) {
            Tick(b);
        }
    }
}

class EscapeTest : public DialogChartTest {};

TEST_F(EscapeTest, EveryModalDialogLeavesEverythingAsItWas) {
    InstallListDialogs();
    InstallSymbolLineDialogs();
    InstallTrackDialog();
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"waypoint calculator", [&] { gMapWindowDialogs.waypointCalculator(*chart); }},
        {"depth edit", [&] { gMapWindowDialogs.depthEdit(*chart); }},
        {"keyed position", [&] { EXPECT_FALSE(gMapWindowDialogs.position(*chart)); }},
        {"symbols", [&] { gMapWindowDialogs.symbols(*chart); }},
        {"line / area", [&] { gMapWindowDialogs.lines(*chart); }},
        {"tracks", [&] { gMapWindowDialogs.tracks(*chart); }},
        {"selection", [&] {
             SelectionDlg d(chart);
             d.Execute();
         }},
    };
    // Non-zero starting values make a dialog that merely clears a global fail the comparison too.
    gDepthDataSeen = 1;
    gEditedDepth = 33;
    gKeyedPosition[0] = 4.5, gKeyedPosition[1] = 58.5;
    gAutoMarkDistance = 12;
    for (const Case& c : cases) {
        gMouseMode = 0;
        const Snapshot before = Snapshot::Take();
        bool seen = false;
        // Queued before the dialog opens, because c.open() does not return until the modal dialog
        // is closed; the lambda runs inside that dialog's event loop.
        Later([&] {
            QWidget* w = QApplication::activeModalWidget();
            auto* d = w ? dynamic_cast<TDialog*>(TWindow::FromWidget(w)) : nullptr;
            ASSERT_TRUE(d) << c.name;
            Disturb(*d);
            // Set before the key press, since Escape ends the dialog; the flag proves that the
            // checks below follow a dialog that really opened.
            seen = true;
            QTest::keyClick(d->ControlWidget(IDOK), Qt::Key_Escape);
        });
        c.open();
        EXPECT_TRUE(seen) << c.name;
        EXPECT_EQ(ClipRect(), ScreenRect()) << c.name;
        EXPECT_EQ(gMouseMode, 0) << c.name;
        EXPECT_TRUE(Snapshot::Take() == before) << c.name;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.name;
    }
}

}  // namespace
