#include "dialogs/ListDialogs.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "chart/ChartState.h"
#include "chart/MapWindow.h"
#include "dialogs/DialogGlobals.h"
#include "dialogs/DialogText.h"
#include "dialogs/FieldCheck.h"
#include "nav/NmeaContext.h"
#include "shared/DialogValues.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"
#include "shared/Route.h"
#include "shared/Settings.h"

namespace {
constexpr int kListComboId = 1301, kListOkId = 1302, kListRetourId = 1303;
constexpr int kRouteTextChars = 35;
constexpr int kListTracks = 101, kListRoutes = 102, kListLines = 103, kListRoutesFilling = 2;
constexpr uint8_t kPickedTrackColour = 5;

constexpr int kIndexValueId = 1701, kIndexArrowsId = 1702;
constexpr int32_t kIndexMax = 100;
constexpr unsigned kBoxPlaceFlags = SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOOWNERZORDER;  // 0x21C

constexpr int kFromId = 201, kFromArrowsId = 202, kToId = 203, kToArrowsId = 204, kSpeedId = 205,
              kSpeedArrowsId = 206, kTimeId = 207, kDistanceId = 208;
constexpr unsigned kCalcTimerId = 1, kCalcTimerMs = 500;
constexpr const char* kNoValue = "- - -";

constexpr int kDepthDelId = 2601, kDepthId = 2602, kDepthArrowsId = 2603;
constexpr long kDepthMax = 2000;

constexpr int kLatFirstId = 1001, kLonFirstId = 1005;
// Characters each position field takes, with the terminator.
constexpr unsigned kPositionLimits[8] = {3, 3, 4, 0, 4, 3, 4, 0};

void CopyText(char (&to)[kRouteTextSize], const std::string& text) {
    std::memset(to, 0, sizeof to);
    std::memcpy(to, text.data(), std::min<std::size_t>(text.size(), kRouteTextChars));
}
}  // namespace

// ---- TListDlg -------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TListDlg, TMapDialog)
    EV_COMMAND(kListOkId, CmOk),
    EV_COMMAND(kListRetourId, CmRetour),
END_RESPONSE_TABLE;

TListDlg::TListDlg(TWindow* chartWindow, int resId) : TMapDialog(chartWindow, resId) {
    Combo = new TComboBox(this, kListComboId);
}

TListDlg::~TListDlg() {
    gMouseMode = 0;
    if (auto* chart = dynamic_cast<TMapWindow*>(ChartWindow); chart && chart->ListDlg == this) chart->ListDlg = nullptr;
}

void TListDlg::SetupWindow() {
    TMapDialog::SetupWindow();
    Reverse = false;
    if (ChartWindow && ChartWindow->IsWindow()) {
        TPoint origin{0, 0};
        ChartWindow->ClientToScreen(origin);
        SetWindowPos(nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (QWidget* retour = ControlWidget(kListRetourId)) retour->setEnabled(gListMode == kListRoutesFilling);
}

void TListDlg::AddItem(const char* text, int32_t id) {
    const int at = Combo->AddString(text);
    if (at >= 0) Combo->SetItemData(at, id);
}

void TListDlg::CmOk() {
    Reverse = false;
    TakeChoice();
}

void TListDlg::CmRetour() {
    Reverse = true;
    TakeChoice();
}

void TListDlg::TakeChoice() {
    const int sel = Combo->GetSelIndex();
    const intptr_t value = sel >= 0 ? Combo->GetItemData(sel) : 0;
    if (value <= 0 || value > INT32_MAX) return;
    const auto id = int32_t(value);
    switch (gListMode) {
        case kListTracks:
            gSelectedTrackId = id;
            gPickedColor = kPickedTrackColour;
            break;
        case kListRoutes: {
            const std::string text = Combo->GetString(sel);
            NavStateGuard lock(NavStateMutex());
            gActiveRouteId = id;
            gRouteRedrawRequest = 1;
            gRouteLoaded = gWaypointCount > 0 ? 1 : 0;
            if (gRouteLoaded) {
                CopyText(gRouteComment, text);
            } else {
                CopyText(gRouteName, text);
                std::memset(gRouteComment, 0, sizeof gRouteComment);
            }
            gRouteForward = Reverse ? 0 : 1;
            gRoutePaletteIdleTicks = 0;
            break;
        }
        case kListLines: gSelectedLineId = id; break;
        default: break;
    }
    gPickTrackRequest = 0;
    gPickLineRequest = 0;
    gCatchKind = 0;
    gCursorShapeRequest = 1;
    gListMode = 0;
    gRedrawCountdown = 1;
}

void TListDlg::DropDown() {
    if (!Combo->GetDroppedState()) Combo->ShowList(true);
}

void TListDlg::MoveSelection(int delta) {
    const int n = Combo->GetCount();
    if (n <= 0) return;
    Combo->SetSelIndex(std::clamp(Combo->GetSelIndex() + delta, 0, n - 1));
}

// ---- TIndexDlg ------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TIndexDlg, TMapDialog)
    EV_UDN_DELTAPOS(kIndexArrowsId, EvDeltaPos),
END_RESPONSE_TABLE;

TIndexDlg::TIndexDlg(TWindow* chartWindow, int resId) : TMapDialog(chartWindow, resId) {
    Value = new TStatic(this, kIndexValueId);
    Arrows = new TUpDown(this, kIndexArrowsId);
}

TIndexDlg::~TIndexDlg() {
    if (auto* chart = dynamic_cast<TMapWindow*>(ChartWindow); chart && chart->IndexDlg == this) chart->IndexDlg = nullptr;
}

void TIndexDlg::SetupWindow() {
    TMapDialog::SetupWindow();
    if (ChartWindow && ChartWindow->IsWindow()) {
        const int cw = ChartWindow->GetClientRect().Width();
        const TRect own = GetClientRect();
        SetWindowPos(nullptr, cw - own.Width() - gBoxLayout.RightOffset, 0, own.Width(), own.Height(), kBoxPlaceFlags);
    }
    gIndexLineDistance = std::min(gIndexLineDistance, kIndexMax);
    Show();
    Arrows->SetRange(0, int(kIndexMax));
}

void TIndexDlg::Show() {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", gIndexLineDistance * 0.01);
    Value->SetText(text);
}

int32_t IndexLineStep(int32_t d, int delta) {
    const int32_t c = delta < 0 ? 2 : 0;
    const int32_t step = d > 49 + c ? 10 : d > 19 + c ? 5 : d > 9 + c ? 2 : 1;
    if (delta > 0) return d + step <= kIndexMax ? d + step : d;
    return step <= d ? d - step : d;
}

bool TIndexDlg::EvDeltaPos(TNmUpDown& n) {
    gIndexLineDistance = IndexLineStep(gIndexLineDistance, n.iDelta);
    Show();
    return false;
}

// ---- TCalcDlg ---------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TCalcDlg, TMapDialog)
    EV_WM_TIMER,
END_RESPONSE_TABLE;

TCalcDlg::TCalcDlg(TWindow* chartWindow, int resId) : TMapDialog(chartWindow, resId, true) {
    From = new TEdit(this, kFromId, 4);
    To = new TEdit(this, kToId, 4);
    Speed = new TEdit(this, kSpeedId, 3);
    FromArrows = new TUpDown(this, kFromArrowsId, From);
    ToArrows = new TUpDown(this, kToArrowsId, To);
    SpeedArrows = new TUpDown(this, kSpeedArrowsId, Speed);
    Distance = new TStatic(this, kDistanceId);
    Time = new TStatic(this, kTimeId);
}

TCalcDlg::~TCalcDlg() {
    KillTimer(kCalcTimerId);
    gMouseMode = 0;
    ReleasePointer();
}

void TCalcDlg::SetupWindow() {
    TMapDialog::SetupWindow();
    int32_t leg = 0, count = 0;
    float sog = 0;
    {
        NavStateGuard lock(NavStateMutex());
        leg = gActiveLeg;
        count = gWaypointCount;
        sog = gNavBlock.sog;
    }
    const int speed = std::isfinite(sog) ? int(std::clamp(sog, -999.0f, 999.0f)) : 0;
    struct Row {
        TEdit* edit;
        TUpDown* arrows;
        int lo, hi, value;
    };
    const Row rows[] = {{From, FromArrows, 1, count - 1, leg + 1},
                        {To, ToArrows, 2, count, leg + 2},
                        {Speed, SpeedArrows, 1, 50, speed}};
    for (const Row& r : rows) {
        r.arrows->SetBuddy(r.edit);
        r.arrows->SetRange(r.lo, r.hi);
        r.arrows->SetPos(r.value);
        r.edit->SetText(std::to_string(r.value).c_str());
    }
    SetTimer(kCalcTimerId, kCalcTimerMs);
    CatchPointer(IDOK, 70, 10, false);
    gDialogOpen = 0;
}

float RouteLegSum(int from, int to) {
    NavStateGuard lock(NavStateMutex());
    const int n = std::clamp(gWaypointCount, 0, kRouteEntries);
    if (n < 1) return 0.0f;
    from = std::clamp(from, 1, n);
    to = std::clamp(to, 1, n);
    float sum = 0.0f;
    for (int k = from - 1; k <= to - 2; ++k) sum += gRoute[k].legLength;
    return sum;
}

void TCalcDlg::EvTimer(unsigned id) {
    if (id != kCalcTimerId) return;
    const auto from = DigitsValue(From->GetText());
    const auto to = DigitsValue(To->GetText());
    const auto speed = DigitsValue(Speed->GetText());
    if (!from || !to || !speed) {
        // Nothing is worked out from a field that holds no number.
        Distance->SetText(kNoValue);
        Time->SetText(kNoValue);
        return;
    }
    const float distance = RouteLegSum(int(*from), int(*to));
    char text[32];
    std::snprintf(text, sizeof text, "%.1f Nm", distance);
    Distance->SetText(text);
    char time[kTravelTimeSize];
    FormatTravelTime(distance, float(*speed), time);
    Time->SetText(time);
}

// ---- TDepthEditDlg ------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TDepthEditDlg, TMapDialog)
    EV_COMMAND(kDepthDelId, CmDel),
END_RESPONSE_TABLE;

TDepthEditDlg::TDepthEditDlg(TWindow* chartWindow, int resId) : TMapDialog(chartWindow, resId, true) {
    Depth = new TEdit(this, kDepthId, 6);
    Arrows = new TUpDown(this, kDepthArrowsId, Depth);
}

TDepthEditDlg::~TDepthEditDlg() { ReleasePointer(); }

void TDepthEditDlg::SetupWindow() {
    TMapDialog::SetupWindow();
    GetCursorPos(saved_);
    const int x = std::min(saved_.x + 4, gClientRect.Width() - 60);
    const int y = std::min(saved_.y + 34, gClientRect.Height() - 13);
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Arrows->SetRange(0, int(kDepthMax));
    Arrows->SetPos(gEditedDepth);
    Depth->SetText(std::to_string(gEditedDepth).c_str());
    CatchPointer(IDOK, 7, 5, false);
}

bool TDepthEditDlg::CanClose() {
    const auto depth = TakeNumber(*this, kDepthId, "Depth", 0, kDepthMax);
    if (!depth) return false;
    gEditedDepth = int32_t(*depth);
    gMouseMode = 0;
    ReleasePointer();
    SetCursorPos(saved_.x, saved_.y);
    return true;
}

void TDepthEditDlg::CmDel() {
    gEditedDepth = -1;
    ReleasePointer();
    Destroy(IDCANCEL);
}

// ---- TPositionDlg ---------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TPositionDlg, TMapDialog)
END_RESPONSE_TABLE;

TPositionDlg::TPositionDlg(TWindow* chartWindow, int resId) : TMapDialog(chartWindow, resId, true) {
    for (int k = 0; k < 8; ++k) Fields[k] = new TEdit(this, kLatFirstId + k, kPositionLimits[k]);
}

TPositionDlg::~TPositionDlg() = default;

void TPositionDlg::SetupWindow() {
    TMapDialog::SetupWindow();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        const TRect self = GetWindowRect();
        SetWindowPos(nullptr, s.x() + (s.width() - self.Width()) / 2, s.y() + (s.height() - self.Height()) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
    }
    GeoPoint own;
    {
        NavStateGuard lock(NavStateMutex());
        own = gGeoPoints[kGeoOwnShip];
    }
    if (own.lon < 0) Fields[7]->SetText("W");
    if (own.lat < 0) Fields[3]->SetText("S");
}

bool TPositionDlg::ReadAxis(int firstId, long maxDegrees, const char* axis, const char* hemispheres, double& value) {
    const std::string name(axis);
    const auto degrees = TakeNumber(*this, firstId, (name + " degrees").c_str(), 0, maxDegrees, 0);
    if (!degrees) return false;
    const auto minutes = TakeNumber(*this, firstId + 1, (name + " minutes").c_str(), 0, 59, 0);
    if (!minutes) return false;
    const std::string decimals = GetDlgItemText(firstId + 2);
    if (!DigitsValue(decimals, 0)) {
        RefuseField(*this, firstId + 2, name + " decimals of the minute take digits only.");
        return false;
    }
    const std::string hemisphere = GetDlgItemText(firstId + 3);
    if (hemisphere.size() != 1 || (hemisphere[0] != hemispheres[0] && hemisphere[0] != hemispheres[1])) {
        RefuseField(*this, firstId + 3, name + " hemisphere takes " + hemispheres[0] + " or " + hemispheres[1] + ".");
        return false;
    }
    double v = double(*degrees) + double(*minutes) / 60.0;
    if (!decimals.empty()) v += double(*DigitsValue(decimals)) / (std::pow(10.0, double(decimals.size())) * 60.0);
    if (v > double(maxDegrees)) {
        RefuseField(*this, firstId, name + " lies beyond " + std::to_string(maxDegrees) + " degrees.");
        return false;
    }
    value = hemisphere[0] == hemispheres[0] ? v : -v;
    return true;
}

bool TPositionDlg::CanClose() {
    double lat = 0, lon = 0;
    if (!ReadAxis(kLatFirstId, 90, "Latitude", "NS", lat)) return false;
    if (!ReadAxis(kLonFirstId, 180, "Longitude", "EW", lon)) return false;
    gKeyedPosition[0] = lon;
    gKeyedPosition[1] = lat;
    return true;
}

// ---- openers ------------------------------------------------------------------------------

namespace {
template <class T>
void OpenModeless(TMapWindow& chart, TWindow*& slot) {
    if (slot) return;
    auto* dlg = new T(&chart);
    slot = dlg;
    if (!dlg->Create()) delete dlg;
}
}  // namespace

void InstallListDialogs() {
    gMapWindowDialogs.openList = [](TMapWindow& chart) { OpenModeless<TListDlg>(chart, chart.ListDlg); };
    gMapWindowDialogs.addListItem = [](TMapWindow& chart, const char* text, int32_t id) {
        if (auto* list = dynamic_cast<TListDlg*>(chart.ListDlg)) list->AddItem(text, id);
    };
    gMapWindowDialogs.openIndexBox = [](TMapWindow& chart) { OpenModeless<TIndexDlg>(chart, chart.IndexDlg); };
    gMapWindowDialogs.waypointCalculator = [](TMapWindow& chart) {
        TCalcDlg dlg(&chart);
        dlg.Execute();
    };
    gMapWindowDialogs.depthEdit = [](TMapWindow& chart) {
        TDepthEditDlg dlg(&chart);
        return dlg.Execute();
    };
    gMapWindowDialogs.position = [](TMapWindow& chart) {
        TPositionDlg dlg(&chart);
        chart.PositionDlg = &dlg;
        const int result = dlg.Execute();
        chart.PositionDlg = nullptr;
        return result == IDOK;
    };
}
