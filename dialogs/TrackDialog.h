#pragma once
// The tracks dialog: the own track's colour, form and point step, saving or
// emptying the track ring, the database recording, the radar targets'
// trails, and how stored tracks are drawn, filtered, picked, deleted or cut.
#include "dialogs/MapDialog.h"

class TTrackDlg : public TMapDialog {
public:
    explicit TTrackDlg(TWindow* chartWindow, int resId = 5);
    ~TTrackDlg() override;
    void SetupWindow() override;
    bool CanClose() override;

    void CmSaveNewTrack();
    void CmDeleteNewTrack();
    void CmStartOwnTrack();
    void CmStopOwnTrack();
    void CmSaveAllArpa();
    void CmSelectSaved();
    void CmCut();
    void CmDeleteSaved();
    void CmOff();
    void CmNewSelection();
    void Swatch1Clicked();
    void Swatch2Clicked();
    void Swatch3Clicked();
    void Swatch4Clicked();
    void Swatch5Clicked();
    void Swatch6Clicked();
    // The track colour (id - 509), unless a recording is being written.
    void SelectSwatch(int id);

    TColorControl* Swatches[6];      // 510..515
    TColorControl* TrackColour[4];   // 506, 923, 803, 509
    TColorControl* FilterColour;     // 538
    TStatic* Times[3];               // 532..534
    TStatic* Length;                 // 548

    DECLARE_RESPONSE_TABLE(TTrackDlg);

private:
    // A track is picked or a filter is ticked: the stored-track modes have
    // tracks to work on.
    bool TracksChosen() const;
};

// Lets the chart window open the dialog (command 125).
void InstallTrackDialog();
