/*
 * Shows the track settings held in gSettings and the state of the track ring, recording and radar
 * targets, and turns button presses into changes of shared state. SetupWindow fills the controls
 * once and CanClose writes the ticks back, asking for a redraw if a setting that affects drawing
 * changed. Many buttons do no work themselves: they set a mouse mode, cursor shape or request flag
 * for the chart and then close the dialog. The radar targets are touched under the NavStateMutex
 * lock.
 */
#include "dialogs/TrackDialog.h"

#include <cstdio>

#include "chart/ChartState.h"
#include "chart/MapWindow.h"
#include "dialogs/DialogGlobals.h"
#include "dialogs/SymbolLineDialogs.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"
#include "shared/Route.h"
#include "shared/Settings.h"
#include "store/DbaseWin.h"
#include "store/TrackRecording.h"

namespace {
constexpr int kFirstSwatchId = 510;
constexpr int kTrackColourIds[4] = {506, 923, 803, 509};
constexpr int kFilterColourId = 538;
constexpr int kOwnOff = 502, kOwnLine = 503, kOwnDepths = 504, kOwnWide = 505;
constexpr int kSavedLine = 545, kSavedDepths = 546, kSavedWide = 547;
constexpr int kStepSmall = 520, kStepEven = 521, kStepDynamic = 522;
constexpr int kSaveId = 516, kDeleteId = 517, kStartId = 524, kStopId = 525, kSaveAllId = 541;
constexpr int kKeepLostId = 542, kShowFlagId = 527, kShowDateTimeId = 528, kColorId = 530, kTimeId = 531;
constexpr int kFirstTimeId = 532, kLengthId = 548, kNewId = 535;
constexpr int kSelectId = 536, kDeleteSavedId = 537, kCutId = 544, kOffId = 539;
constexpr int kMinRingPoints = 5;
constexpr int kPickTrackMode = 9, kDeleteTrackMode = 13, kCutTrackMode = 15;
constexpr int kDeleteTracks = 1;
constexpr int kDeleteCursor = 4, kCutCursor = 6;

// Any ticked state becomes exactly 1, so Store compares it with a setting that is itself 0 or 1.
uint8_t Ticked(const TDialog& d, int id) { return d.IsDlgButtonChecked(id) ? 1 : 0; }

// Stores a control into its setting; true when that changed it.
bool Store(uint8_t& setting, uint8_t value) {
    const bool changed = setting != value;
    setting = value;
    return changed;
}

// An id without a widget is passed over.
void Enable(TDialog& d, int id, bool on) {
    if (QWidget* w = d.ControlWidget(id)) w->setEnabled(on);
}
}  // namespace

DEFINE_RESPONSE_TABLE1(TTrackDlg, TMapDialog)
    EV_COMMAND(kSaveId, CmSaveNewTrack),
    EV_COMMAND(kDeleteId, CmDeleteNewTrack),
    EV_COMMAND(kStartId, CmStartOwnTrack),
    EV_COMMAND(kStopId, CmStopOwnTrack),
    EV_COMMAND(kSaveAllId, CmSaveAllArpa),
    EV_COMMAND(kSelectId, CmSelectSaved),
    EV_COMMAND(kCutId, CmCut),
    EV_COMMAND(kDeleteSavedId, CmDeleteSaved),
    EV_COMMAND(kOffId, CmOff),
    EV_COMMAND(kNewId, CmNewSelection),
    EV_CHILD_NOTIFY(kFirstSwatchId, 1, Swatch1Clicked),
    EV_CHILD_NOTIFY(kFirstSwatchId + 1, 1, Swatch2Clicked),
    EV_CHILD_NOTIFY(kFirstSwatchId + 2, 1, Swatch3Clicked),
    EV_CHILD_NOTIFY(kFirstSwatchId + 3, 1, Swatch4Clicked),
    EV_CHILD_NOTIFY(kFirstSwatchId + 4, 1, Swatch5Clicked),
    EV_CHILD_NOTIFY(kFirstSwatchId + 5, 1, Swatch6Clicked),
END_RESPONSE_TABLE;

TTrackDlg::TTrackDlg(TWindow* chartWindow, int resId) : TMapDialog(chartWindow, resId) {
    // Swatch ids 510 to 515 show colours 1 to 6, the same numbering SelectSwatch gets from id -
    // 509. The controls are created with this dialog as parent, and the destructor does not delete
    // them.
    for (int k = 0; k < 6; ++k) Swatches[k] = new TColorControl(this, kFirstSwatchId + k, GetSwatchColor(k + 1));
    for (int k = 0; k < 4; ++k)
        TrackColour[k] = new TColorControl(this, kTrackColourIds[k], GetSwatchColor(gSettings.trackColor));
    FilterColour = new TColorControl(this, kFilterColourId, GetSwatchColor(gSettings.trackFilterColor));
    for (int k = 0; k < 3; ++k) Times[k] = new TStatic(this, kFirstTimeId + k, 30);
    Length = new TStatic(this, kLengthId, 30);
}

// CanClose releases the pointer too, so ReleasePointer has to accept a second call.
TTrackDlg::~TTrackDlg() { ReleasePointer(); }

void TTrackDlg::SetupWindow() {
    TMapDialog::SetupWindow();
    PlaceOnChart(true);
    const Settings& s = gSettings;
    // The dynamic step has no setting of its own: it is what remains when small and even are both
    // 0. If both were set, small would win.
    CheckDlgButton(s.trackStepSmall ? kStepSmall : s.trackStepEven ? kStepEven : kStepDynamic, BF_CHECKED);
    // The widest form wins when several settings are set, and none set means off. CanClose stores
    // the three separately, so off is saved as three zeros.
    CheckDlgButton(s.trackWidth505   ? kOwnWide
                   : s.trackWidth504 ? kOwnDepths
                   : s.trackWidth503 ? kOwnLine
                                     : kOwnOff,
                   BF_CHECKED);
    // The plain line is the fallback here as well, stored as zeros in the other two settings.
    CheckDlgButton(s.trackStyle547 ? kSavedWide : s.trackStyle546 ? kSavedDepths : kSavedLine, BF_CHECKED);
    CheckDlgButton(kColorId, s.trackColorFilter);
    CheckDlgButton(kTimeId, s.trackTimeFilter);
    CheckDlgButton(kShowFlagId, s.trackShowFlag);
    CheckDlgButton(kShowDateTimeId, s.trackShowDateTime);
    CheckDlgButton(kKeepLostId, s.keepLostTargets);

    const FilterTimes& f = gObjectFilter[kFilterTracks];
    const int32_t times[3] = {f.from, f.to, f.after};
    for (int k = 0; k < 3; ++k) Times[k]->SetText(FilterTimeText(k, times[k]).c_str());
    char length[40];
    std::snprintf(length, sizeof length, "Dist.: %.1f Nm.\n", gListedLength);
    Length->SetText(length);

    // The ring is full once its last slot holds a point.
    const bool ringFull = gTrackRing.latitude[kTrackRingSlots - 1] != 0.0;
    // A full ring counts even when the index is below five.
    Enable(*this, kSaveId, gTrackRingIndex >= kMinRingPoints || ringFull);
    // This has to follow the ring test, because a running recording overrides it: with 20 points
    // in the ring Save is still disabled. The other branch leaves Save as the ring test set it.
    if (gTrackRecording) {
        Enable(*this, kStopId, true);
        for (int id : {kStartId, kSaveId, kDeleteId}) Enable(*this, id, false);
    } else {
        Enable(*this, kStartId, true);
        Enable(*this, kStopId, false);
    }
    bool targets = false;
    {
        // The braces end the lock before any control is touched. An id of -1 marks an empty target
        // slot, so one other id is enough to enable the button.
        NavStateGuard lock(NavStateMutex());
        if (gRadarTargetSource != 0)
            for (const TargetRecord& t : gTargets) targets = targets || t.id != -1;
    }
    Enable(*this, kSaveAllId, targets);
    // Opening the dialog cancels a track deletion that CmDeleteSaved left armed.
    if (gDeleteKind == kDeleteTracks) {
        gDeleteKind = 0;
        gCursorShapeRequest = 1;
    }
    CatchPointer(kStartId, gTrackRecording ? 170 : 80, 15, true);
}

bool TTrackDlg::CanClose() {
    Settings& s = gSettings;
    bool redraw = false;
    // The |= operator calls Store on each line even once redraw is true. A short-circuiting ||
    // would leave the later settings unsaved after the first change.
    redraw |= Store(s.trackTimeFilter, Ticked(*this, kTimeId));
    redraw |= Store(s.trackColorFilter, Ticked(*this, kColorId));
    redraw |= Store(s.trackShowFlag, Ticked(*this, kShowFlagId));
    redraw |= Store(s.trackShowDateTime, Ticked(*this, kShowDateTimeId));
    redraw |= Store(s.trackWidth503, Ticked(*this, kOwnLine));
    redraw |= Store(s.trackWidth504, Ticked(*this, kOwnDepths));
    redraw |= Store(s.trackWidth505, Ticked(*this, kOwnWide));
    redraw |= Store(s.trackStyle546, Ticked(*this, kSavedDepths));
    redraw |= Store(s.trackStyle547, Ticked(*this, kSavedWide));
    if (redraw) gRedrawCountdown = 1;
    // These three do not count towards the redraw.
    s.keepLostTargets = Ticked(*this, kKeepLostId);
    s.trackStepSmall = Ticked(*this, kStepSmall);
    s.trackStepEven = Ticked(*this, kStepEven);
    GiveBackMouseMode();
    ReleasePointer();
    return true;
}

void TTrackDlg::SelectSwatch(int id) {
    // A click is ignored during a recording, leaving both the setting and the shown colour alone.
    if (gRecordingTrackId != 0) return;
    // All four samples show the one track colour, so they change together. A click on 512 gives
    // colour 512 - 509 = 3.
    for (TColorControl* c : TrackColour) c->SetColor(GetSwatchColor(id - 509));
    gSettings.trackColor = uint8_t(id - 509);
}

void TTrackDlg::Swatch1Clicked() { SelectSwatch(kFirstSwatchId); }
void TTrackDlg::Swatch2Clicked() { SelectSwatch(kFirstSwatchId + 1); }
void TTrackDlg::Swatch3Clicked() { SelectSwatch(kFirstSwatchId + 2); }
void TTrackDlg::Swatch4Clicked() { SelectSwatch(kFirstSwatchId + 3); }
void TTrackDlg::Swatch5Clicked() { SelectSwatch(kFirstSwatchId + 4); }
void TTrackDlg::Swatch6Clicked() { SelectSwatch(kFirstSwatchId + 5); }

void TTrackDlg::CmSaveNewTrack() {
    // Nothing is stored here; the button only raises the request for a track point.
    gForceTrackPoint = 1;
    CloseWindow(2);
}

void TTrackDlg::CmDeleteNewTrack() {
    // Latitude 0.0 marks an unused slot. Resetting the index alone would leave the last slot
    // filled, and SetupWindow would still take the ring for full and enable Save.
    for (double& lat : gTrackRing.latitude) lat = 0.0;
    gTrackRingIndex = 0;
    {
        // Only the trails are emptied; the targets keep their ids and stay in the table.
        NavStateGuard lock(NavStateMutex());
        if (gRadarTargetSource != 0)
            for (TargetRecord& t : gTargets) t.trailCount = 0;
    }
    gTripDistance = 0;
    gDbTrackPointCount = 0;
    gForceTrackPoint = 1;
    gRedrawCountdown = 1;
    CloseWindow(2);
}

void TTrackDlg::CmStartOwnTrack() {
    // Without a database window the button just closes the dialog.
    if (gDbaseWin) gDbaseWin->StartTrackRecording();
    CloseWindow(2);
}

void TTrackDlg::CmStopOwnTrack() {
    if (gDbaseWin) gDbaseWin->StopTrackRecording();
    CloseWindow(2);
}

void TTrackDlg::CmSaveAllArpa() {
    for (int i = 0; i < kTargetCount; ++i) {
        // The track is saved before its slot is marked empty with -1. SaveArpaTrack runs before
        // the lock is taken, so the lock covers only the change of the id.
        if (gDbaseWin) gDbaseWin->SaveArpaTrack(i);
        NavStateGuard lock(NavStateMutex());
        gTargets[i].id = -1;
    }
    CloseWindow(2);
}

bool TTrackDlg::TracksChosen() const {
    // Reads the ticks as they stand in the dialog, which may differ from the settings until
    // CanClose stores them.
    return gSelectedTrackId != 0 || IsDlgButtonChecked(kColorId) || IsDlgButtonChecked(kTimeId);
}

void TTrackDlg::CmSelectSaved() {
    // The previous pick is dropped first, so TracksChosen no longer counts it while a new one is
    // awaited.
    gSelectedTrackId = 0;
    gPickTrackRequest = 1;
    gMouseMode = kPickTrackMode;
    CloseWindow(2);
    gRedrawCountdown = 1;
}

void TTrackDlg::CmDeleteSaved() {
    // The deletion is armed only when there are tracks to work on; the mouse mode is set either
    // way.
    if (TracksChosen()) {
        gDeleteKind = kDeleteTracks;
        gCursorShapeRequest = kDeleteCursor;
    }
    gMouseMode = kDeleteTrackMode;
    CloseWindow(2);
}

void TTrackDlg::CmCut() {
    // Follows the pattern of CmDeleteSaved, with its own mode and cursor.
    if (TracksChosen()) {
        gTrackCutMode = 1;
        gCursorShapeRequest = kCutCursor;
    }
    gMouseMode = kCutTrackMode;
    CloseWindow(2);
}

void TTrackDlg::CmOff() {
    gHideObjectsRequest = 1;
    gSelectedTrackId = 0;
    CloseWindow(2);
}

void TTrackDlg::CmNewSelection() {
    // The ticks are read while the dialog is still open, the settings only after CloseWindow.
    const bool time = IsDlgButtonChecked(kTimeId), color = IsDlgButtonChecked(kColorId);
    CloseWindow(2);
    RunSelection(ChartWindow, gSettings.trackTimeFilter, gSettings.trackColorFilter, gSettings.trackFilterColor,
                 kFilterTracks, time, color);
}

void InstallTrackDialog() {
    gMapWindowDialogs.tracks = [](TMapWindow& chart) {
        // The dialog lives on the stack, so Execute must not return before the user is done with
        // it.
        TTrackDlg dlg(&chart);
        dlg.Execute();
    };
}
