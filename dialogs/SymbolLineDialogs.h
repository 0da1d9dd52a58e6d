#pragma once
// The Symbols and Line / Area dialogs, which set how stored symbols and lines
// are shown and filtered and lead to their palettes, and the selection
// dialog that edits a colour and time filter for them and for tracks.
#include <cstdint>
#include <string>

#include "dialogs/MapDialog.h"
#include "shared/Settings.h"

// The colour and time filter (template 8, modal) on the working values:
// gSelectionColor, Settings.filterByColor and filterByTime and the working
// triple of gObjectFilter. OK stores them; Cancel and Escape leave them.
class SelectionDlg : public TMapDialog {
public:
    explicit SelectionDlg(TWindow* chartWindow, int resId = 8);
    ~SelectionDlg() override;
    void SetupWindow() override;
    bool CanClose() override;

    void Swatch1Clicked();
    void Swatch2Clicked();
    void Swatch3Clicked();
    void Swatch4Clicked();
    void Swatch5Clicked();
    void Swatch6Clicked();
    // The indicator takes the swatch's colour, the chosen colour id - 803.
    void SelectSwatch(int id);

    TColorControl* Indicator;  // 803
    TColorControl* Swatches[6];  // 804..809
    TCheckBox* ByColor;  // 802
    TCheckBox* ByTime;   // 811
    TEdit* Edits[12];    // 812..823: hour, day, month, year of From, To, After
    TUpDown* Arrows[12];  // 824..835
    int Chosen;

    DECLARE_RESPONSE_TABLE(SelectionDlg);
};

// A filter row (hour, day, month 1..12, four-digit year) as a time: local
// time, minute 0 (From and After) or 59 (To), second 1, the daylight-saving
// state left to the library; beyond the 32-bit range it saturates.
int32_t FilterRowTime(int hour, int day, int month, int year, bool to);
// The three lines of a filter triple: " From: %02d:00 %02d/%02d-%d" and the
// To and After forms.
std::string FilterTimeText(int which, int32_t time);
// Runs the selection dialog on the working values of one kind's filter:
// the switches, colour and triple go in and, whatever the answer, back.
void RunSelection(TWindow* chartWindow, uint8_t& timeFilter, uint8_t& colorFilter, uint8_t& filterColor,
                  int triple, bool timeChecked, bool colorChecked);

// The Symbols dialog (template 6, modal).
class TSymbDlg : public TMapDialog {
public:
    explicit TSymbDlg(TWindow* chartWindow, int resId = 6);
    ~TSymbDlg() override;
    void SetupWindow() override;
    bool CanClose() override;
    void CmNewEdit();
    void CmNewSelection();
    void CmOff();

    TColorControl* Indicator;  // 607
    TCheckBox *ShowDateTime, *ByColor, *ByTime;  // 611, 602, 603
    TStatic* Times[3];  // 604..606
    TEdit* AutoSave;    // 613
    TUpDown* AutoSaveArrows;  // 614

    DECLARE_RESPONSE_TABLE(TSymbDlg);

private:
    // The auto-save interval when it may be stored (0..100, or the field
    // greyed); refuses the field otherwise.
    bool AutoSaveValid();
};

// The Line / Area dialog (template 7, modal).
class TLineDlg : public TMapDialog {
public:
    explicit TLineDlg(TWindow* chartWindow, int resId = 7);
    ~TLineDlg() override;
    void SetupWindow() override;
    bool CanClose() override;
    void CmNewEdit();
    void CmNewSelection();
    void CmSelect();
    void CmOff();

    TColorControl* Indicator;  // 708
    TCheckBox *ShowDateTime, *ByColor, *ByTime;  // 712, 703, 704
    TStatic* Times[3];  // 705..707

    DECLARE_RESPONSE_TABLE(TLineDlg);
};

// Lets the chart window open the two dialogs (commands 129 and 130).
void InstallSymbolLineDialogs();
