#include "dialogs/SymbolLineDialogs.h"

#include <climits>
#include <cstdio>
#include <ctime>
#include <optional>

#include "chart/ChartState.h"
#include "chart/MapWindow.h"
#include "dialogs/DialogGlobals.h"
#include "dialogs/FieldCheck.h"
#include "shared/Route.h"

namespace {
constexpr int kByColorId = 802, kIndicatorId = 803, kFirstSwatchId = 804, kByTimeId = 811;
constexpr int kFirstEditId = 812, kFirstArrowsId = 824;
struct FieldRange {
    const char* label;
    int lo, hi;
    unsigned limit;  // with the terminator
};
constexpr FieldRange kRowFields[4] = {{"hour", 0, 23, 3}, {"day", 1, 31, 3}, {"month", 1, 12, 3}, {"year", 1990, 2050, 5}};
constexpr const char* kRowNames[3] = {"From", "To", "After"};

constexpr int kSymbIndicatorId = 607, kSymbShowId = 611, kSymbColorId = 602, kSymbTimeId = 603;
constexpr int kSymbFirstTimeId = 604, kSymbNewId = 608, kSymbNewEditId = 609, kSymbOffId = 610;
constexpr int kAutoSaveGroupId = 612, kAutoSaveId = 613, kAutoSaveArrowsId = 614, kAutoSaveLastId = 616;
constexpr int kAutoSaveMax = 100;

constexpr int kLineNewEditId = 701, kLineColorId = 703, kLineTimeId = 704, kLineFirstTimeId = 705;
constexpr int kLineIndicatorId = 708, kLineNewId = 709, kLineSelectId = 710, kLineOffId = 711, kLineShowId = 712;

constexpr int kDeleteSymbols = 5, kDeleteLines = 3;
constexpr int kPickLineMode = 10;

std::tm LocalTime(int32_t t) {
    const std::time_t tt = t;
    std::tm tm{};
    localtime_r(&tt, &tm);
    return tm;
}

int DaysIn(int month, int year) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

bool RouteToolsOpen(TWindow* chartWindow) {
    auto* chart = dynamic_cast<TMapWindow*>(chartWindow);
    return chart && chart->RoutePalette;
}

void ShowFilterTimes(TStatic* const (&statics)[3], int triple) {
    const FilterTimes& f = gObjectFilter[triple];
    const int32_t times[3] = {f.from, f.to, f.after};
    for (int k = 0; k < 3; ++k) statics[k]->SetText(FilterTimeText(k, times[k]).c_str());
}
}  // namespace

int32_t FilterRowTime(int hour, int day, int month, int year, bool to) {
    std::tm tm{};
    tm.tm_hour = hour;
    tm.tm_mday = day;
    tm.tm_mon = month - 1;
    tm.tm_year = year - 1900;
    tm.tm_min = to ? 59 : 0;
    tm.tm_sec = 1;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // Record times are 32-bit: a later time holds every time they can.
    if (t > INT32_MAX) return INT32_MAX;
    if (t < INT32_MIN) return INT32_MIN;
    return int32_t(t);
}

std::string FilterTimeText(int which, int32_t time) {
    static const char* const formats[3] = {" From: %02d:00 %02d/%02d-%d", " To:      %02d:59 %02d/%02d-%d",
                                           " After:   %02d:00  %02d/%02d-%d"};
    const std::tm tm = LocalTime(time);
    char text[64];
    std::snprintf(text, sizeof text, formats[which < 0 || which > 2 ? 0 : which], tm.tm_hour, tm.tm_mday,
                  tm.tm_mon + 1, tm.tm_year + 1900);
    return text;
}

void RunSelection(TWindow* chartWindow, uint8_t& timeFilter, uint8_t& colorFilter, uint8_t& filterColor, int triple,
                  bool timeChecked, bool colorChecked) {
    gSettings.filterByTime = timeChecked ? 1 : 0;
    gSettings.filterByColor = colorChecked ? 1 : 0;
    gSelectionColor = filterColor;
    gObjectFilter[kFilterWorking] = gObjectFilter[triple];
    {
        SelectionDlg selection(gMapWindow ? gMapWindow : chartWindow);
        selection.Execute();
    }
    timeFilter = gSettings.filterByTime;
    colorFilter = gSettings.filterByColor;
    filterColor = uint8_t(gSelectionColor);
    gObjectFilter[triple] = gObjectFilter[kFilterWorking];
}

// ---- SelectionDlg ---------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(SelectionDlg, TMapDialog)
    EV_CHILD_NOTIFY(kFirstSwatchId, 1, Swatch1Clicked),
    EV_CHILD_NOTIFY(kFirstSwatchId + 1, 1, Swatch2Clicked),
    EV_CHILD_NOTIFY(kFirstSwatchId + 2, 1, Swatch3Clicked),
    EV_CHILD_NOTIFY(kFirstSwatchId + 3, 1, Swatch4Clicked),
    EV_CHILD_NOTIFY(kFirstSwatchId + 4, 1, Swatch5Clicked),
    EV_CHILD_NOTIFY(kFirstSwatchId + 5, 1, Swatch6Clicked),
END_RESPONSE_TABLE;

SelectionDlg::SelectionDlg(TWindow* chartWindow, int resId) : TMapDialog(chartWindow, resId) {
    for (int k = 0; k < 6; ++k) Swatches[k] = new TColorControl(this, kFirstSwatchId + k, GetSwatchColor(k + 1));
    Indicator = new TColorControl(this, kIndicatorId, GetSwatchColor(gSelectionColor));
    Chosen = gSelectionColor;
    ByColor = new TCheckBox(this, kByColorId);
    ByTime = new TCheckBox(this, kByTimeId);
    for (int k = 0; k < 12; ++k) {
        Edits[k] = new TEdit(this, kFirstEditId + k, kRowFields[k % 4].limit);
        Arrows[k] = new TUpDown(this, kFirstArrowsId + k, Edits[k]);
    }
}

SelectionDlg::~SelectionDlg() { ReleasePointer(); }

void SelectionDlg::SetupWindow() {
    TMapDialog::SetupWindow();
    PlaceOnChart(true);
    CatchPointer(IDOK, 300, 10, false);
    const FilterTimes& w = gObjectFilter[kFilterWorking];
    const int32_t times[3] = {w.from, w.to, w.after};
    for (int row = 0; row < 3; ++row) {
        const std::tm tm = LocalTime(times[row]);
        const int values[4] = {tm.tm_hour, tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900};
        for (int k = 0; k < 4; ++k) {
            TUpDown* arrows = Arrows[row * 4 + k];
            arrows->SetRange(kRowFields[k].lo, kRowFields[k].hi);
            arrows->SetPos(values[k]);
            Edits[row * 4 + k]->SetText(std::to_string(values[k]).c_str());
        }
    }
    ByColor->SetCheck(gSettings.filterByColor ? BF_CHECKED : BF_UNCHECKED);
    ByTime->SetCheck(gSettings.filterByTime ? BF_CHECKED : BF_UNCHECKED);
}

void SelectionDlg::SelectSwatch(int id) {
    Indicator->SetColor(GetSwatchColor(id - kIndicatorId));
    Chosen = id - kIndicatorId;
}

void SelectionDlg::Swatch1Clicked() { SelectSwatch(kFirstSwatchId); }
void SelectionDlg::Swatch2Clicked() { SelectSwatch(kFirstSwatchId + 1); }
void SelectionDlg::Swatch3Clicked() { SelectSwatch(kFirstSwatchId + 2); }
void SelectionDlg::Swatch4Clicked() { SelectSwatch(kFirstSwatchId + 3); }
void SelectionDlg::Swatch5Clicked() { SelectSwatch(kFirstSwatchId + 4); }
void SelectionDlg::Swatch6Clicked() { SelectSwatch(kFirstSwatchId + 5); }

bool SelectionDlg::CanClose() {
    int32_t times[3];
    for (int row = 0; row < 3; ++row) {
        long v[4];
        for (int k = 0; k < 4; ++k) {
            const FieldRange& f = kRowFields[k];
            const std::string label = std::string(kRowNames[row]) + " " + f.label;
            const auto value = TakeNumber(*this, kFirstEditId + row * 4 + k, label.c_str(), f.lo, f.hi);
            if (!value) return false;
            v[k] = *value;
        }
        // The day within its month: 31 June is no date.
        const int days = DaysIn(int(v[2]), int(v[3]));
        if (v[1] > days) {
            const std::string label = std::string(kRowNames[row]) + " day";
            RefuseField(*this, kFirstEditId + row * 4 + 1, RangeText(label.c_str(), 1, days));
            return false;
        }
        times[row] = FilterRowTime(int(v[0]), int(v[1]), int(v[2]), int(v[3]), row == 1);
    }
    gSettings.filterByTime = ByTime->GetCheck() == BF_CHECKED ? 1 : 0;
    gSettings.filterByColor = ByColor->GetCheck() == BF_CHECKED ? 1 : 0;
    gObjectFilter[kFilterWorking] = FilterTimes{times[0], times[1], times[2]};
    gSelectionColor = Chosen;
    gRedrawCountdown = 1;
    return true;
}

// ---- TSymbDlg ---------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TSymbDlg, TMapDialog)
    EV_COMMAND(kSymbNewEditId, CmNewEdit),
    EV_COMMAND(kSymbNewId, CmNewSelection),
    EV_COMMAND(kSymbOffId, CmOff),
END_RESPONSE_TABLE;

TSymbDlg::TSymbDlg(TWindow* chartWindow, int resId) : TMapDialog(chartWindow, resId) {
    Indicator = new TColorControl(this, kSymbIndicatorId, GetSwatchColor(gSettings.symbolFilterColor));
    ShowDateTime = new TCheckBox(this, kSymbShowId);
    ByColor = new TCheckBox(this, kSymbColorId);
    ByTime = new TCheckBox(this, kSymbTimeId);
    for (int k = 0; k < 3; ++k) Times[k] = new TStatic(this, kSymbFirstTimeId + k);
    AutoSave = new TEdit(this, kAutoSaveId, 4);
    AutoSaveArrows = new TUpDown(this, kAutoSaveArrowsId, AutoSave);
}

TSymbDlg::~TSymbDlg() { ReleasePointer(); }

void TSymbDlg::SetupWindow() {
    TMapDialog::SetupWindow();
    PlaceOnChart(true);
    ShowDateTime->SetCheck(gSettings.symbolShowDateTime ? BF_CHECKED : BF_UNCHECKED);
    ByColor->SetCheck(gSettings.symbolColorFilter ? BF_CHECKED : BF_UNCHECKED);
    ByTime->SetCheck(gSettings.symbolTimeFilter ? BF_CHECKED : BF_UNCHECKED);
    ShowFilterTimes(Times, kFilterSymbols);
    AutoSaveArrows->SetRange(0, kAutoSaveMax);
    AutoSaveArrows->SetPos(gAutoMarkDistance);
    AutoSave->SetText(std::to_string(gAutoMarkDistance).c_str());
    if (!gDepthDataSeen)
        for (int id = kAutoSaveGroupId; id <= kAutoSaveLastId; ++id)
            if (QWidget* w = ControlWidget(id)) w->setEnabled(false);
    if (gDeleteKind == kDeleteSymbols) {
        gDeleteKind = 0;
        gCursorShapeRequest = 1;
    }
    gObjectEditMode = 0;
    CatchPointer(IDOK, 100, 15, true);
}

bool TSymbDlg::AutoSaveValid() {
    QWidget* w = ControlWidget(kAutoSaveId);
    if (w && !w->isEnabled()) return true;
    return TakeNumber(*this, kAutoSaveId, "Auto save soundings", 0, kAutoSaveMax).has_value();
}

bool TSymbDlg::CanClose() {
    if (!AutoSaveValid()) return false;
    gSettings.symbolShowDateTime = ShowDateTime->GetCheck() == BF_CHECKED ? 1 : 0;
    gSettings.symbolColorFilter = ByColor->GetCheck() == BF_CHECKED ? 1 : 0;
    gSettings.symbolTimeFilter = ByTime->GetCheck() == BF_CHECKED ? 1 : 0;
    if (QWidget* w = ControlWidget(kAutoSaveId); w && w->isEnabled())
        gAutoMarkDistance = int32_t(*DigitsValue(AutoSave->GetText()));
    auto* chart = dynamic_cast<TMapWindow*>(ChartWindow);
    if (!(chart && chart->SymbolPalette)) GiveBackMouseMode();
    ReleasePointer();
    return true;
}

void TSymbDlg::CmNewEdit() {
    if (!AutoSaveValid()) return;
    if (!RouteToolsOpen(ChartWindow))
        if (auto* chart = dynamic_cast<TMapWindow*>(ChartWindow)) chart->OpenSymbolPalette();
    CloseWindow(2);
}

void TSymbDlg::CmOff() {
    if (!AutoSaveValid()) return;
    gHideObjectsRequest = 1;
    CloseWindow(2);
}

void TSymbDlg::CmNewSelection() {
    const bool time = ByTime->GetCheck() == BF_CHECKED, color = ByColor->GetCheck() == BF_CHECKED;
    CloseWindow(2);
    if (IsWindow()) return;  // refused: the dialog stays
    RunSelection(ChartWindow, gSettings.symbolTimeFilter, gSettings.symbolColorFilter, gSettings.symbolFilterColor,
                 kFilterSymbols, time, color);
}

// ---- TLineDlg ---------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TLineDlg, TMapDialog)
    EV_COMMAND(kLineNewEditId, CmNewEdit),
    EV_COMMAND(kLineNewId, CmNewSelection),
    EV_COMMAND(kLineSelectId, CmSelect),
    EV_COMMAND(kLineOffId, CmOff),
END_RESPONSE_TABLE;

TLineDlg::TLineDlg(TWindow* chartWindow, int resId) : TMapDialog(chartWindow, resId) {
    Indicator = new TColorControl(this, kLineIndicatorId, GetSwatchColor(gSettings.lineFilterColor));
    ShowDateTime = new TCheckBox(this, kLineShowId);
    ByColor = new TCheckBox(this, kLineColorId);
    ByTime = new TCheckBox(this, kLineTimeId);
    for (int k = 0; k < 3; ++k) Times[k] = new TStatic(this, kLineFirstTimeId + k);
}

TLineDlg::~TLineDlg() { ReleasePointer(); }

void TLineDlg::SetupWindow() {
    TMapDialog::SetupWindow();
    PlaceOnChart(true);
    ShowDateTime->SetCheck(gSettings.lineShowDateTime ? BF_CHECKED : BF_UNCHECKED);
    ByColor->SetCheck(gSettings.lineColorFilter ? BF_CHECKED : BF_UNCHECKED);
    ByTime->SetCheck(gSettings.lineTimeFilter ? BF_CHECKED : BF_UNCHECKED);
    ShowFilterTimes(Times, kFilterLines);
    if (gDeleteKind == kDeleteLines) {
        gDeleteKind = 0;
        gCursorShapeRequest = 1;
    }
    CatchPointer(IDOK, 100, 15, true);
}

bool TLineDlg::CanClose() {
    gSettings.lineShowDateTime = ShowDateTime->GetCheck() == BF_CHECKED ? 1 : 0;
    gSettings.lineTimeFilter = ByTime->GetCheck() == BF_CHECKED ? 1 : 0;
    gSettings.lineColorFilter = ByColor->GetCheck() == BF_CHECKED ? 1 : 0;
    if (gPickLineRequest)
        gMouseMode = kPickLineMode;
    else
        GiveBackMouseMode();
    ReleasePointer();
    return true;
}

void TLineDlg::CmNewEdit() {
    CloseWindow(2);
    if (!RouteToolsOpen(ChartWindow))
        if (auto* chart = dynamic_cast<TMapWindow*>(ChartWindow)) chart->OpenLinePalette();
}

void TLineDlg::CmSelect() {
    gSelectedLineId = 0;
    gPickLineRequest = 1;
    CloseWindow(2);
}

void TLineDlg::CmOff() {
    gHideObjectsRequest = 1;
    gSelectedLineId = 0;
    CloseWindow(2);
}

void TLineDlg::CmNewSelection() {
    const bool time = ByTime->GetCheck() == BF_CHECKED, color = ByColor->GetCheck() == BF_CHECKED;
    CloseWindow(2);
    RunSelection(ChartWindow, gSettings.lineTimeFilter, gSettings.lineColorFilter, gSettings.lineFilterColor,
                 kFilterLines, time, color);
}

// ---- openers ------------------------------------------------------------------------

void InstallSymbolLineDialogs() {
    gMapWindowDialogs.symbols = [](TMapWindow& chart) {
        TSymbDlg dlg(&chart);
        dlg.Execute();
    };
    gMapWindowDialogs.lines = [](TMapWindow& chart) {
        TLineDlg dlg(&chart);
        dlg.Execute();
    };
}
