#pragma once
// The pick list of stored tracks, routes and lines, the index-line box, the
// waypoint calculator, the depth edit box and the keyed position.
#include <cstdint>

#include "dialogs/MapDialog.h"

class TMapWindow;

// A one-line list over the chart (template 13, modeless, TMapWindow::ListDlg)
// that the object scan fills while it draws; a choice picks that object, a
// route also in its direction ("Retour" backwards).
class TListDlg : public TMapDialog {
public:
    explicit TListDlg(TWindow* chartWindow, int resId = 13);
    ~TListDlg() override;
    void SetupWindow() override;

    // Appends the text in its sorted place with the object id.
    void AddItem(const char* text, int32_t id);
    void CmOk();
    void CmRetour();
    // The selected entry becomes the picked object (gListMode 101 tracks,
    // 102 routes, 103 lines); nothing happens without an entry whose id is
    // above 0.
    void TakeChoice();
    // The keyboard's use of the list: drop it down, move the selection.
    void DropDown();
    void MoveSelection(int delta);

    TComboBox* Combo;
    bool Reverse = false;

    DECLARE_RESPONSE_TABLE(TListDlg);
};

// The index-line distance box at the top right of the chart (template 17,
// TMapWindow::IndexDlg); it never closes on its own.
class TIndexDlg : public TMapDialog {
public:
    explicit TIndexDlg(TWindow* chartWindow, int resId = 17);
    ~TIndexDlg() override;
    void SetupWindow() override;
    bool CanClose() override { return false; }
    // One step of the arrows: finer steps at short distances, the same
    // points passed up and down, never beyond 0..1.00 nm.
    bool EvDeltaPos(TNmUpDown& n);

    TStatic* Value;
    TUpDown* Arrows;

    DECLARE_RESPONSE_TABLE(TIndexDlg);

private:
    void Show();
};

// The distance of the next index-line step from d (0.01 nm) in the step's
// direction; d itself when the step would leave 0..100.
int32_t IndexLineStep(int32_t d, int delta);

// Distance and travel time between two waypoints of the route in the table
// at a speed (template 2, modal), refreshed twice a second.
class TCalcDlg : public TMapDialog {
public:
    explicit TCalcDlg(TWindow* chartWindow, int resId = 2);
    ~TCalcDlg() override;
    void SetupWindow() override;
    void EvTimer(unsigned id);

    TEdit *From, *To, *Speed;
    TUpDown *FromArrows, *ToArrows, *SpeedArrows;
    TStatic *Distance, *Time;

    DECLARE_RESPONSE_TABLE(TCalcDlg);
};

// Sum of the legs from waypoint number `from` to `to` (1-based, clamped to
// the route; 0 when `to` is not above `from`).
float RouteLegSum(int from, int to);

// Edits or deletes one depth of the depth database (template 26, modal);
// the value goes to gEditedDepth, DEL gives -1.
class TDepthEditDlg : public TMapDialog {
public:
    explicit TDepthEditDlg(TWindow* chartWindow, int resId = 26);
    ~TDepthEditDlg() override;
    void SetupWindow() override;
    bool CanClose() override;
    void CmDel();

    TEdit* Depth;
    TUpDown* Arrows;

    DECLARE_RESPONSE_TABLE(TDepthEditDlg);

private:
    TPoint saved_;
};

// "Enter posistion": a latitude and longitude keyed in degrees, minutes and
// decimals of the minute (template 10, modal), into gKeyedPosition on OK.
class TPositionDlg : public TMapDialog {
public:
    explicit TPositionDlg(TWindow* chartWindow, int resId = 10);
    ~TPositionDlg() override;
    void SetupWindow() override;
    bool CanClose() override;

    TEdit* Fields[8];  // 1001..1008

    DECLARE_RESPONSE_TABLE(TPositionDlg);

private:
    // One axis from its four fields; false (and the field refused) when a
    // field does not hold what it takes.
    bool ReadAxis(int firstId, long maxDegrees, const char* axis, const char* hemispheres, double& value);
};

// Lets the chart window open these dialogs. Called once at start-up.
void InstallListDialogs();
