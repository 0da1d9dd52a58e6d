#pragma once
// The target window over the chart (a radar or AIS target's bearing,
// distance, CPA and name, colour and trail) and the AIS box under it with the
// vessel's static and voyage data. Both are modeless and owned by the chart
// window (TMapWindow::ArpaDlg and TMapWindow::AisDlg).
#include <cstdint>
#include <string>

#include "dialogs/MapDialog.h"

class TMapWindow;
struct TargetRecord;

class TArpaDlg : public TMapDialog {
public:
    explicit TArpaDlg(TWindow* chartWindow, int resId = 9);
    ~TArpaDlg() override;
    void SetupWindow() override;
    bool CanClose() override;

    // Refreshes the window for gSelectedTarget; another target than the one
    // shown (by index or, for a reused entry, by id) reloads its name, colour
    // and trail mode. A freed entry keeps its last values and is written
    // nothing.
    void UpdateTarget();

    void CmSave();
    void CmDeleteHistory();
    void CmCpa();
    void CmTrackMode0();
    void CmTrackMode1();
    void CmTrackMode2();
    void Swatch1Clicked();
    void Swatch2Clicked();
    void Swatch3Clicked();
    void Swatch4Clicked();
    void Swatch5Clicked();
    void Swatch6Clicked();
    // Both current-colour swatches take the clicked swatch's colour, the
    // target its index (id - 916).
    void SelectSwatch(int id);

    TEdit* NameEdit;
    TStatic* Values[8];  // 902..909
    TCheckBox* Cpa;
    TRadioButton* TrackMode[3];
    TColorControl* Swatches[6];  // 917..922
    TColorControl* Current[2];   // 916, 923

    DECLARE_RESPONSE_TABLE(TArpaDlg);

private:
    TMapWindow* Chart() const;
    // The shown target's entry while it still holds the shown target.
    TargetRecord* ShownEntry() const;
    void SetTrackMode(int mode);
    void ShowTrackMode(int mode);
    // The typed name (at most 32 characters) into the shown target.
    void TakeName();
    void RepaintChart();

    int32_t shownId_ = -1;
};

class TAisDlg : public TMapDialog {
public:
    explicit TAisDlg(TWindow* chartWindow, int resId = 950);
    ~TAisDlg() override;
    void SetupWindow() override;
    // Directly under the target window, at its left edge.
    void PlaceUnderTarget();
    // Refreshes the box from gSelectedTarget's AIS reports.
    void UpdateAis();

    DECLARE_RESPONSE_TABLE(TAisDlg);

private:
    TMapWindow* Chart() const;
    void Show(int id, const std::string& text);
};

// The AIS box's texts, from the fields as received.
std::string AisHeadingText(int32_t heading);
std::string AisRateOfTurnText(int32_t rot);
int AisShipTypeRow(int32_t shipType);
int AisCargoRow(int32_t shipType);
std::string AisShipTypeText(int32_t shipType);
std::string AisCargoText(int32_t shipType);
std::string AisStatusText(int32_t navStatus);
std::string AisEtaText(int month, int day, int hour, int minute);
// draught in tenths of a metre; 0 (or 255, not available) shows no size.
std::string AisShipSizeText(int32_t toBow, int32_t toStern, int32_t toPort, int32_t toStarboard, int32_t draught);

// Lets the chart window open and refresh the target window. Called once at
// start-up.
void InstallTargetDialogs();
