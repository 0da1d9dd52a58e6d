// The tracks dialog: what its buttons allow and leave behind, the track
// colour while recording, the radar trails saved into the real record files,
// the redraw only for a display change, and the track filter's selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

#include "chart/ChartState.h"
#include "dialogs/DialogGlobals.h"
#include "dialogs/SymbolLineDialogs.h"
#include "dialogs/TrackDialog.h"
#include "platform/isam/Isam.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"
#include "shared/ObjectKind.h"
#include "shared/Route.h"
#include "shared/Settings.h"
#include "shared/StoreRecords.h"
#include "store/TrackRecording.h"
#include "tests/dialogs/DialogChart.h"

using namespace dialogtest;

namespace {

// Gives null both when no modal window is open and when the active one is not a TDialog, so
// callers check the result before using it.
TDialog* TopModal() {
    QWidget* w = QApplication::activeModalWidget();
    return w ? dynamic_cast<TDialog*>(TWindow::FromWidget(w)) : nullptr;
}

// The dialog reads and writes program-wide globals, so the fixture puts them into a known state
// before each test. Tests that open the dialog several times with different data call Reset again
// for each case.
class TrackDialog : public DialogChartTest {
protected:
    void SetUp() override {
        DialogChartTest::SetUp();
        InstallTrackDialog();
        Reset();
    }
    // Seeds some values away from zero on purpose: the point count 7 and trip distance 3.5 let the
    // DELETE test tell a cleared value from one that never changed. gRedrawCountdown is not
    // touched here, so a test that depends on it must zero it itself.
    static void Reset() {
        std::memset(&gSettings, 0, sizeof gSettings);
        gSettings.trackColor = 2;
        gSettings.trackFilterColor = 4;
        for (auto& lat : gTrackRing.latitude) lat = 0.0;
        gTrackRingIndex = 0;
        gTrackRecording = 0;
        gRecordingTrackId = 0;
        gForceTrackPoint = 0;
        gDbTrackPointCount = 7;
        gTripDistance = 3.5f;
        gSelectedTrackId = 0;
        gPickTrackRequest = 0;
        gDeleteKind = 0;
        gTrackCutMode = 0;
        gHideObjectsRequest = 0;
        gCursorShapeRequest = 0;
        gListedLength = 12.25f;
        // Held until the function returns, so the target table and its source change together
        // under the lock, and it is free again before a dialog opens.
        NavStateGuard lock(NavStateMutex());
        for (auto& t : gTargets) t = TargetRecord();
        gRadarTargetSource = 0;
    }
    // A latitude of 0.0 marks an unused slot. With `full` every slot is filled while the index
    // still stands at `points`, as in a ring that has wrapped: Ring(2, true) gives index 2 but no
    // empty slot.
    static void Ring(int points, bool full) {
        for (int k = 0; k < kTrackRingSlots; ++k) gTrackRing.latitude[k] = (k < points || full) ? 59.0 + k * 1e-4 : 0.0;
        gTrackRingIndex = points;
    }
    // Opens the dialog, runs `inside` in it, and ends it (OK unless `inside` did).
    void Run(const std::function<void(TTrackDlg&)>& inside) {
        // Opening the dialog blocks until it ends, so the work is queued with Later beforehand. A
        // failed ASSERT inside the lambda leaves only the lambda; `seen` then stays false and the
        // check at the end reports it too.
        bool seen = false;
        Later([&] {
            auto* d = dynamic_cast<TTrackDlg*>(TopModal());
            ASSERT_TRUE(d);
            seen = true;
            inside(*d);
            // Many buttons end the dialog themselves, and then there is no OK button left to
            // press.
            if (d->IsWindow()) Click(d->ControlWidget(IDOK));
        });
        gMapWindowDialogs.tracks(*chart);
        EXPECT_TRUE(seen);
    }
    static bool Enabled(TDialog& d, int id) { return d.ControlWidget(id)->isEnabled(); }
};

TEST_F(TrackDialog, SaveWantsFivePointsOrAFullRing) {
    struct Case {
        int points;
        bool full, enabled;
    };
    // Four points are too few and five are enough; two points pass only because the ring is full,
    // so the index alone does not decide.
    for (const Case& c : {Case{4, false, false}, Case{5, false, true}, Case{2, true, true}, Case{0, false, false}}) {
        Reset();
        Ring(c.points, c.full);
        Run([&](TTrackDlg& d) { EXPECT_EQ(Enabled(d, 516), c.enabled) << c.points << (c.full ? " full" : ""); });
    }
}

TEST_F(TrackDialog, RecordingStateChoosesTheButtonsAndThePointer) {
    // Fifty points are plenty for SAVE, so only the recording state can disable 516 below.
    Ring(50, false);
    for (bool recording : {false, true}) {
        gTrackRecording = recording;
        Run([&](TTrackDlg& d) {
            EXPECT_EQ(Enabled(d, 525), recording);
            EXPECT_EQ(Enabled(d, 524), !recording);
            EXPECT_EQ(Enabled(d, 516), !recording);
            EXPECT_EQ(Enabled(d, 517), !recording);
            // The expected spot is measured from START's top left corner: 80 to the right when
            // idle, 170 when recording, and 15 down. The x is then capped one pixel inside the
            // dialog's right edge.
            const QPoint want = d.ControlWidget(524)->mapToGlobal(QPoint(recording ? 170 : 80, 15));
            TPoint p;
            GetCursorPos(p);
            const TRect self = d.GetWindowRect();
            // Onto START's row, within the dialog that holds it.
            EXPECT_NEAR(p.x, std::min(want.x(), int(self.right) - 1), kFrameSlack) << recording;
            EXPECT_NEAR(p.y, want.y(), kFrameSlack) << recording;
            EXPECT_TRUE(ConfinedTo(ClipRect(), self));
            EXPECT_EQ(gMouseMode, 8);
        });
        // Mode 8 and the confined pointer last only as long as the dialog; both must be undone
        // once it closes.
        EXPECT_EQ(gMouseMode, 0);
        EXPECT_EQ(ClipRect(), ScreenRect());
    }
}

TEST_F(TrackDialog, TheTrackColourStaysWhileARecordingIsWritten) {
    // gTrackRecording stays 0 in both rounds, so it is the recording track's id that locks the
    // colour. With id 17 the click on 512 leaves colour 2; with id 0 it becomes 3.
    for (int32_t recordingId : {17, 0}) {
        gSettings.trackColor = 2;
        gRecordingTrackId = recordingId;
        Run([&](TTrackDlg& d) {
            Click(d.ControlWidget(512));
            for (TColorControl* c : d.TrackColour)
                EXPECT_EQ(c->GetColor(), GetSwatchColor(recordingId ? 2 : 3)) << recordingId;
        });
        EXPECT_EQ(gSettings.trackColor, recordingId ? 2 : 3);
    }
}

TEST_F(TrackDialog, SaveAllStoresTheTrailsAndFreesEveryEntry) {
    // Fills one table entry with a trail whose points differ only in the first coordinate, by 0.01
    // degree each.
    auto target = [](int i, int32_t id, int trail) {
        TargetRecord& t = gTargets[i];
        t.id = id;
        t.colour = 3;
        t.trailCount = trail;
        for (int k = 0; k < trail; ++k) t.trailPosition[k] = EnginePoint{deg2nrm(10.0 + k * 0.01), deg2nrm(59.0)};
    };
    // Without a radar source, or without targets, there is nothing to save.
    target(0, 5, 9);
    Run([&](TTrackDlg& d) { EXPECT_FALSE(Enabled(d, 541)); });
    gRadarTargetSource = 1;
    // An id of -1 marks a free entry, so its nine trail points no longer count although a source
    // is now set.
    gTargets[0].id = -1;
    Run([&](TTrackDlg& d) { EXPECT_FALSE(Enabled(d, 541)); });

    // Trails of 9, 4 and 5 points: the first and last are stored, the middle one is too short,
    // which gives two new tracks. Entry 40 also has another kind, which must not keep it from
    // being saved.
    target(0, 5, 9);
    target(1, 6, 4);
    target(40, 7, 5);
    gTargets[40].kind = 4;
    const size_t before = StoredTracks().size();
    Run([&](TTrackDlg& d) {
        EXPECT_TRUE(Enabled(d, 541));
        Click(d.ControlWidget(541));
        // Read before Run can press OK, so the result comes from the button itself.
        EXPECT_EQ(d.GetResult(), 2);
    });
    EXPECT_EQ(StoredTracks().size(), before + 2) << "trails of 5 points or more";
    // Every entry is freed, also the one whose trail was too short to store. The plus passes a
    // plain value, so the macro binds no reference to the record's field.
    for (const TargetRecord& t : gTargets) EXPECT_EQ(+t.id, -1);
}

TEST_F(TrackDialog, ButtonsLeaveTheChartWindowItsWork) {
    // The fields after colourFilter are the globals expected once the dialog has closed, in the
    // order of the checks below. For "DELETE a selected track" that is mode 13, delete kind 1, no
    // cut, cursor 4, three zero flags, and track 12 still selected.
    struct Case {
        const char* name;
        int button;
        int32_t selected;
        bool colourFilter;
        int mode, deleteKind, cut, cursor;
        uint8_t hide, pick, force;
        int32_t selectedAfter;
    };
    // DELETE and CUT set their mode even with nothing chosen, but the delete kind, cut mode and
    // cursor follow only when there is a selected track or the colour filter. SELECT and OFF drop
    // the selection.
    const Case cases[] = {
        {"SAVE", 516, 0, false, 0, 0, 0, 0, 0, 0, 1, 0},
        {"SELECT", 536, 12, false, 9, 0, 0, 0, 0, 1, 0, 0},
        {"DELETE, nothing chosen", 537, 0, false, 13, 0, 0, 0, 0, 0, 0, 0},
        {"DELETE a selected track", 537, 12, false, 13, 1, 0, 4, 0, 0, 0, 12},
        {"DELETE by the filter", 537, 0, true, 13, 1, 0, 4, 0, 0, 0, 0},
        {"CUT, nothing chosen", 544, 0, false, 15, 0, 0, 0, 0, 0, 0, 0},
        {"CUT by the filter", 544, 0, true, 15, 0, 1, 6, 0, 0, 0, 0},
        {"OFF", 539, 12, false, 0, 0, 0, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Reset();
        // Twenty points enable SAVE, and the index must still be 20 afterwards: none of these
        // buttons empties the ring.
        Ring(20, false);
        gSelectedTrackId = c.selected;
        gSettings.trackColorFilter = c.colourFilter;
        Run([&](TTrackDlg& d) { Click(d.ControlWidget(c.button)); });
        EXPECT_EQ(gMouseMode, c.mode) << c.name << ": after the dialog has gone";
        EXPECT_EQ(gDeleteKind, c.deleteKind) << c.name;
        EXPECT_EQ(gTrackCutMode, c.cut) << c.name;
        EXPECT_EQ(gCursorShapeRequest, c.cursor) << c.name;
        EXPECT_EQ(gHideObjectsRequest, c.hide) << c.name;
        EXPECT_EQ(gPickTrackRequest, c.pick) << c.name;
        EXPECT_EQ(gForceTrackPoint, c.force) << c.name;
        EXPECT_EQ(gSelectedTrackId, c.selectedAfter) << c.name;
        EXPECT_EQ(gTrackRingIndex, 20) << c.name;
        EXPECT_EQ(ClipRect(), ScreenRect()) << c.name;
    }
}

TEST_F(TrackDialog, DeleteEmptiesTheRingAndTheTrails) {
    Ring(300, false);
    gRadarTargetSource = 2;
    gTargets[3].id = 9;
    gTargets[3].trailCount = 40;
    // Only the trail length is set here, not an id, so the clearing must reach entries beyond the
    // one given an id above.
    gTargets[77].trailCount = 12;
    Run([&](TTrackDlg& d) { Click(d.ControlWidget(517)); });
    for (double lat : gTrackRing.latitude) EXPECT_EQ(lat, 0.0);
    EXPECT_EQ(gTrackRingIndex, 0);
    EXPECT_EQ(+gTargets[3].trailCount, 0);
    EXPECT_EQ(+gTargets[77].trailCount, 0);
    EXPECT_EQ(gTripDistance, 0.0f);
    EXPECT_EQ(gDbTrackPointCount, 0);
    EXPECT_EQ(gForceTrackPoint, 1);
    EXPECT_EQ(gRedrawCountdown, 1);
}

TEST_F(TrackDialog, StartAndStopTheRecordingInTheRecordFiles) {
    Ring(30, false);
    // A borrowed pointer: the fixture's db_ keeps ownership.
    gDbaseWin = db_.get();
    Run([&](TTrackDlg& d) { Click(d.ControlWidget(524)); });
    EXPECT_EQ(gTrackRecording, 1);
    EXPECT_NE(gRecordingTrackId, 0);
    EXPECT_EQ(gTrackRingIndex, 0) << "a recording starts with an empty ring";
    // A second, newly opened dialog must take its button states from the globals the first one
    // left behind.
    Run([&](TTrackDlg& d) {
        EXPECT_FALSE(Enabled(d, 524));
        Click(d.ControlWidget(525));
    });
    EXPECT_EQ(gTrackRecording, 0);
    EXPECT_EQ(gForceTrackPoint, 1);
}

TEST_F(TrackDialog, OnlyADisplayChangeAsksForARedraw) {
    struct Case {
        const char* name;
        int control;
        bool redraw;
    };
    // Each control differs from the choice in force at the start, so every tick is a real change;
    // the first three change something without asking for a redraw.
    const Case cases[] = {
        {"? lost target", 542, false}, {"Small", 520, false}, {"Even", 521, false},
        {"Show flag", 527, true},      {"Show date/time", 528, true}, {"Color", 530, true},
        {"Time from - to", 531, true}, {"own track off", 502, true}, {"wide own track", 505, true},
        {"saved with depths", 546, true},
    };
    for (const Case& c : cases) {
        Reset();
        // Reset has zeroed the settings, so the 503 choice is set here; 545 and 522 are expected
        // to be checked with the zeroed values.
        gSettings.trackWidth503 = 1;
        gRedrawCountdown = 0;
        Run([&](TTrackDlg& d) {
            EXPECT_TRUE(d.IsDlgButtonChecked(503)) << c.name;
            EXPECT_TRUE(d.IsDlgButtonChecked(545)) << c.name;
            EXPECT_TRUE(d.IsDlgButtonChecked(522)) << c.name;
            Tick(d.ControlWidget(c.control));
        });
        EXPECT_EQ(gRedrawCountdown, c.redraw ? 1 : 0) << c.name;
    }
    // Still holds from the last table row, as no Reset follows it.
    EXPECT_EQ(gSettings.trackStyle546, 1);
    // Nothing changed, nothing redrawn.
    gRedrawCountdown = 0;
    Run([](TTrackDlg&) {});
    EXPECT_EQ(gRedrawCountdown, 0);
}

TEST_F(TrackDialog, NewTakesTheTrackFilterThroughTheSelection) {
    // A copy taken beforehand, to prove at the end that editing the track filter leaves the line
    // filter alone.
    const FilterTimes lines = gObjectFilter[kFilterLines];
    gObjectFilter[kFilterTracks] = {1000000000, 1000003599, 990000000};
    gSettings.trackTimeFilter = 1;
    bool sawSelection = false;
    Run([&](TTrackDlg& d) {
        EXPECT_EQ(d.Times[0]->GetText(), FilterTimeText(0, 1000000000));
        // 12.25 is exact in binary, and the tie rounds to the even digit, hence 12.2 and not 12.3.
        EXPECT_EQ(d.Length->GetText(), "Dist.: 12.2 Nm.\n");
        // Queued before the click on 535, because that click does not return until the nested
        // selection dialog has closed.
        Later([&] {
            auto* sel = dynamic_cast<SelectionDlg*>(TopModal());
            ASSERT_TRUE(sel);
            EXPECT_TRUE(sel->IsDlgButtonChecked(811));
            EXPECT_EQ(sel->Indicator->GetColor(), GetSwatchColor(4));
            sawSelection = true;
            // 805 picks colour 2 in place of the 4 from Reset, and the tick on 811 switches the
            // time filter off; both must reach the settings through OK.
            Click(sel->ControlWidget(805));
            Tick(sel->ControlWidget(811));
            Click(sel->ControlWidget(IDOK));
        });
        Click(d.ControlWidget(535));
    });
    EXPECT_TRUE(sawSelection);
    EXPECT_EQ(ClipRect(), ScreenRect()) << "Tracks, New, Selection: the pointer is free";
    EXPECT_EQ(gMouseMode, 0);
    EXPECT_EQ(gSettings.trackFilterColor, 2);
    EXPECT_EQ(gSettings.trackTimeFilter, 0);
    EXPECT_EQ(gObjectFilter[kFilterLines].from, lines.from);
}

}  // namespace
