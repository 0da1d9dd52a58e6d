#include "dialogs/TargetDialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "chart/ChartState.h"
#include "chart/MapWindow.h"
#include "nav/NmeaContext.h"
#include "nav/Targets.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"
#include "shared/TextFormat.h"
#include "store/DbaseWin.h"

namespace {
constexpr int kNameId = 901;
constexpr int kFirstValueId = 902;
constexpr int kCpaId = 910;
constexpr int kTrackMode0Id = 911;
constexpr int kSaveId = 914;
constexpr int kDeleteId = 915;
constexpr int kCurrentId = 916, kCurrentLineId = 923;
constexpr int kFirstSwatchId = 917;
constexpr int kNameChars = 32;       // the record's 33 bytes hold 32 and the zero
constexpr int32_t kUnnamedFreed = 270747;
constexpr int kRadarAgeLimit = 300;  // cycles
constexpr int kSlowAisAgeLimit = 1200;
constexpr double kSlowAisSpeed = 3.0;
constexpr int kPointerDx = 75, kPointerDy = 15;
constexpr int kCornerMargin = 3;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;

// AIS box statics and their text limits in characters.
struct AisField {
    int id;
    int limit;
};
constexpr AisField kHeading{951, 10}, kCallSign{952, 10}, kMmsi{953, 10}, kType{954, 30}, kStatus{955, 30},
    kDestination{956, 30}, kEta{957, 20}, kCargo{958, 30}, kSize{959, 30}, kRot{960, 10}, kImo{961, 10},
    kSecond{962, 3}, kChannel{963, 1};
constexpr AisField kAisFields[] = {kHeading, kCallSign, kMmsi, kType, kStatus, kDestination, kEta,
                                   kCargo,   kSize,     kRot,  kImo,  kSecond, kChannel};

const char* const kShipTypes[23] = {
    "20 Wing-in-Ground",     "30 Fishing",           "31 Towing",          "32 Large Towing",
    "33 Dredging operation", "34 Diving operation",  "35 Military operation", "36 Sailing",
    "37 Pleasure craft",     "40 High speed craft  ", "50 Pilot",          "51 Search And Rescue ",
    "52 Tug",                "53 Port Tender",       "54 Anti pollution",  "55 Law enforcement",
    "58 Medical transport",  "59 Resolution 18 ship", "60 Passenger ship", "70 Cargo ship",
    "80 Tanker",             "90 Other type of ship", "- - -                ",
};
const char* const kNavStatus[10] = {
    "Under way using engine",     "At anchor", "Not under command", "Restricted manouverability",
    "Constrained by her draught", "Moored",    "Aground",           "Engaged in fishing",
    "Under way sailing",          "- - -",
};
const char* const kCargoTexts[7] = {
    "- - -", "Hazard or pollutant cat. A", "Hazard or pollutant cat. B", "Hazard or pollutant cat. C",
    "Hazard or pollutant cat. D", "None", "- - -",
};
constexpr int kNoTypeRow = 22;
constexpr const char* kNone = "- - -";

std::string Format(const char* format, auto... values) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, values...);
    return buf;
}

// A text field of a report, up to its zero or its end.
std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

std::string LatLonText(int32_t engineUnits, bool isLongitude) {
    char text[kLatLonTextSize];
    FormatLatLon(int32_t(nrm2deg(engineUnits) * kStoredUnitsPerDegree), text, isLongitude);
    return text;
}

// The radio of a trail mode: 911 for 0, 912 for 1, 913 for 2.
int TrackModeRadio(int mode) { return kTrackMode0Id + std::clamp(mode, 0, 2); }
}  // namespace

// ---- the AIS texts ------------------------------------------------------------

std::string AisHeadingText(int32_t heading) {
    if (heading < 0 || heading >= 360) return kNone;
    return Format("%d \xB0", heading);
}

std::string AisRateOfTurnText(int32_t rot) {
    int r = rot & 0xFF;
    if (r > 127) r -= 256;
    switch (r) {
        case -128: return kNone;
        case 0: return "-- 0 --";
        case 127: return "---->";
        case -127: return "<----";
        default: break;
    }
    const double m = std::abs(r) * 0.21126909344432004;
    const double turn = std::copysign(m * m, double(r));
    return Format(std::fabs(turn) > 10 ? "%.0f \xB0/m." : "%.1f \xB0/m.", turn);
}

int AisShipTypeRow(int32_t t) {
    if (t >= 20 && t <= 29) return 0;
    if (t >= 40 && t <= 49) return 9;
    if (t >= 60 && t <= 69) return 18;
    if (t >= 70 && t <= 79) return 19;
    if (t >= 80 && t <= 89) return 20;
    if (t >= 90) return 21;
    if (t >= 30 && t <= 37) return 1 + (t - 30);
    if (t >= 50 && t <= 55) return 10 + (t - 50);
    if (t == 58) return 16;
    if (t == 59) return 17;
    return kNoTypeRow;
}

int AisCargoRow(int32_t t) {
    // Only the groups of ten carry a cargo category in their last digit.
    const bool grouped = (t >= 20 && t <= 29) || (t >= 40 && (t < 50 || t >= 60));
    return grouped ? std::min(t % 10, 6) : 0;
}

std::string AisShipTypeText(int32_t t) { return kShipTypes[AisShipTypeRow(t)]; }
std::string AisCargoText(int32_t t) { return kCargoTexts[AisCargoRow(t)]; }

std::string AisStatusText(int32_t s) { return kNavStatus[s >= 0 && s <= 9 ? s : 9]; }

std::string AisEtaText(int month, int day, int hour, int minute) {
    if (month == 0 && day == 0 && hour == 0 && minute == 0) return kNone;
    std::string s = day ? Format("%02d", day) : "--";
    s += month ? Format("/%02d", month) : "/--";
    s += hour < 24 ? Format(" %02d", hour) : " --";
    s += minute < 60 ? Format(":%02d", minute) : ":--";
    return s;
}

std::string AisShipSizeText(int32_t toBow, int32_t toStern, int32_t toPort, int32_t toStarboard, int32_t draught) {
    if (draught == 255) draught = 0;
    if (draught == 0) return kNone;
    return Format("len:%d  brd:%d  drg:%0.1f m.", toBow + toStern, toPort + toStarboard, draught * 0.1);
}

// ---- TArpaDlg -------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TArpaDlg, TMapDialog)
    EV_COMMAND(kSaveId, CmSave),
    EV_COMMAND(kDeleteId, CmDeleteHistory),
    EV_COMMAND(kCpaId, CmCpa),
    EV_COMMAND(kTrackMode0Id, CmTrackMode0),
    EV_COMMAND(kTrackMode0Id + 1, CmTrackMode1),
    EV_COMMAND(kTrackMode0Id + 2, CmTrackMode2),
    EV_CHILD_NOTIFY(kFirstSwatchId, 1, Swatch1Clicked),
    EV_CHILD_NOTIFY(kFirstSwatchId + 1, 1, Swatch2Clicked),
    EV_CHILD_NOTIFY(kFirstSwatchId + 2, 1, Swatch3Clicked),
    EV_CHILD_NOTIFY(kFirstSwatchId + 3, 1, Swatch4Clicked),
    EV_CHILD_NOTIFY(kFirstSwatchId + 4, 1, Swatch5Clicked),
    EV_CHILD_NOTIFY(kFirstSwatchId + 5, 1, Swatch6Clicked),
END_RESPONSE_TABLE;

TArpaDlg::TArpaDlg(TWindow* chartWindow, int resId) : TMapDialog(chartWindow, resId) {
    NameEdit = new TEdit(this, kNameId, kNameChars + 1);
    for (int i = 0; i < 8; ++i) Values[i] = new TStatic(this, kFirstValueId + i);
    Cpa = new TCheckBox(this, kCpaId);
    for (int i = 0; i < 3; ++i) TrackMode[i] = new TRadioButton(this, kTrackMode0Id + i);
    for (int i = 0; i < 6; ++i) Swatches[i] = new TColorControl(this, kFirstSwatchId + i, GetSwatchColor(i + 1));
    Current[0] = new TColorControl(this, kCurrentId, GetSwatchColor(1));
    Current[1] = new TColorControl(this, kCurrentLineId, GetSwatchColor(1));
}

TArpaDlg::~TArpaDlg() {
    TMapWindow* chart = Chart();
    if (chart && chart->ArpaDlg == this) chart->ArpaDlg = nullptr;
    gTargetBoxAtCorner = 0;
    gShowCpa = 0;
    if (chart && chart->AisDlg) {
        delete chart->AisDlg;
        chart->AisDlg = nullptr;
    }
    {
        // A target that aged out while it was shown goes now.
        NavStateGuard lock(NavStateMutex());
        if (TargetRecord* t = ShownEntry()) {
            const bool slowAis = IsAisTarget(t->kind) && t->speed < kSlowAisSpeed;
            if (t->age > (slowAis ? kSlowAisAgeLimit : kRadarAgeLimit)) t->id = -1;
        }
    }
    if (chart) RepaintChart();
}

TMapWindow* TArpaDlg::Chart() const { return dynamic_cast<TMapWindow*>(ChartWindow); }

TargetRecord* TArpaDlg::ShownEntry() const {
    const int i = gSelectedTarget;
    if (i < 0 || i >= kTargetCount || i != gLastShownTarget || shownId_ == -1) return nullptr;
    TargetRecord& t = gTargets[i];
    return t.id == shownId_ ? &t : nullptr;
}

void TArpaDlg::RepaintChart() {
    if (ChartWindow && ChartWindow->IsWindow()) ChartWindow->Invalidate(true);
}

void TArpaDlg::SetupWindow() {
    TMapDialog::SetupWindow();
    const TRect chart = ChartWindow && ChartWindow->IsWindow() ? ChartWindow->GetWindowRect() : TRect{};
    float sog = 0, cog = 0;
    {
        NavStateGuard lock(NavStateMutex());
        sog = gNavBlock.sog;
        cog = gNavBlock.cog;
    }
    // Steering south-west with AUTO on, the ship's look-ahead lies under the
    // top right corner: the window gives way to the left.
    const bool left = (gAutoFollow && sog > 3.0f && cog > 200.0f && cog < 245.0f) || g3DViewOn;
    const TRect self = GetWindowRect();
    const int x = left ? chart.left + kCornerMargin : chart.right - self.Width() - kCornerMargin;
    gTargetBoxAtCorner = left ? 1 : 0;
    SetWindowPos(nullptr, x, chart.top + kCornerMargin, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

    gShowCpa = 1;
    Cpa->Check();
    gLastShownTarget = -1;
    UpdateTarget();

    PointerToButton(IDOK, kPointerDx, kPointerDy);
    TakeMouseMode();
}

void TArpaDlg::UpdateTarget() {
    const int i = gSelectedTarget;
    if (i < 0 || i >= kTargetCount || !IsWindow()) return;
    TargetRecord t;
    bool reload = false;
    const bool typed = NameEdit->IsModified();
    const std::string typedName = NameEdit->GetText().substr(0, kNameChars);
    {
        NavStateGuard lock(NavStateMutex());
        TargetRecord& e = gTargets[i];
        if (e.id == -1) return;  // freed: the last values stay
        reload = i != gLastShownTarget || e.id != shownId_;
        if (IsAisTarget(e.kind)) {
            double distance = 0, azimuth = 0;
            IPC(gGeoPoints[kGeoOwnShip], ToGeoPoint(e.position), distance, azimuth);
            e.distance = float(distance);
            e.bearing = float(azimuth * kRadToDeg);
        }
        if (!reload && typed && typedName != FieldText(e.name, sizeof e.name)) {
            std::memset(e.name, 0, sizeof e.name);
            std::memcpy(e.name, typedName.data(), typedName.size());
        }
        if (IsAisTarget(e.kind)) {
            double tcpa = 0, cpa = 0;
            ComputeCpaTcpa(gGeoPoints[kGeoOwnShip], gNavBlock.cog, gNavBlock.sog, ToGeoPoint(e.position), e.course,
                           e.speed, tcpa, cpa);
            e.tcpa = float(tcpa);
            e.cpa = float(cpa);
        }
        t = e;
    }

    const std::string name = FieldText(t.name, sizeof t.name);
    if (reload) {
        shownId_ = t.id;
        gLastShownTarget = i;
        NameEdit->SetText(name.c_str());
        NameEdit->ClearModify();
        if (t.colour >= 1 && t.colour <= 6) {
            SelectSwatch(kCurrentId + t.colour);
        } else {
            for (TColorControl* c : Current) c->SetColor(GetSwatchColor(t.colour));
        }
        ShowTrackMode(t.trackMode);
    } else if (!NameEdit->IsModified() && NameEdit->GetText() != name) {
        // Until the navigator types, the edit follows the reports (an AIS
        // ship name arrives with the static data).
        NameEdit->SetText(name.c_str());
        NameEdit->ClearModify();
    }

    const std::string values[8] = {
        Format(" %5.1f \xB0", t.bearing),
        Format(" %.2f Nm.", t.distance),
        Format(" %5.1f \xB0", t.course),
        Format(" %.1f kts.", t.speed),
        Format(" %d", t.id),
        LatLonText(t.position.lat, false),
        LatLonText(t.position.lon, true),
        Format(" %.2f Nm. %.f min.", t.cpa, t.tcpa),
    };
    for (int k = 0; k < 8; ++k)
        if (Values[k]->GetText() != values[k]) Values[k]->SetText(values[k].c_str());

    TMapWindow* chart = Chart();
    if (!chart) return;
    if (!IsAisTarget(t.kind)) {
        if (chart->AisDlg) {
            delete chart->AisDlg;
            chart->AisDlg = nullptr;
        }
        return;
    }
    if (!chart->AisDlg) {
        auto* box = new TAisDlg(chart);
        chart->AisDlg = box;
        if (!box->Create()) {
            delete box;
            chart->AisDlg = nullptr;
            return;
        }
    }
    static_cast<TAisDlg*>(chart->AisDlg)->UpdateAis();
}

void TArpaDlg::TakeName() {
    const std::string typed = NameEdit->GetText().substr(0, kNameChars);
    NavStateGuard lock(NavStateMutex());
    if (TargetRecord* t = ShownEntry()) {
        std::memset(t->name, 0, sizeof t->name);
        std::memcpy(t->name, typed.data(), typed.size());
    }
}

bool TArpaDlg::CanClose() {
    TakeName();
    const int mode = IsDlgButtonChecked(kTrackMode0Id + 1) ? 1 : IsDlgButtonChecked(kTrackMode0Id + 2) ? 2 : 0;
    {
        NavStateGuard lock(NavStateMutex());
        if (TargetRecord* t = ShownEntry()) {
            if (t->name[0] == 0 && t->id == kUnnamedFreed) t->id = -1;
            t->trackMode = mode;
        }
    }
    GiveBackMouseMode();
    ReleasePointer();
    return true;
}

void TArpaDlg::SelectSwatch(int id) {
    const uint32_t color = GetSwatchColor(id - kCurrentId);
    for (TColorControl* c : Current) c->SetColor(color);
    {
        NavStateGuard lock(NavStateMutex());
        if (TargetRecord* t = ShownEntry()) t->colour = id - kCurrentId;
    }
    RepaintChart();
}

void TArpaDlg::Swatch1Clicked() { SelectSwatch(kFirstSwatchId); }
void TArpaDlg::Swatch2Clicked() { SelectSwatch(kFirstSwatchId + 1); }
void TArpaDlg::Swatch3Clicked() { SelectSwatch(kFirstSwatchId + 2); }
void TArpaDlg::Swatch4Clicked() { SelectSwatch(kFirstSwatchId + 3); }
void TArpaDlg::Swatch5Clicked() { SelectSwatch(kFirstSwatchId + 4); }
void TArpaDlg::Swatch6Clicked() { SelectSwatch(kFirstSwatchId + 5); }

void TArpaDlg::ShowTrackMode(int mode) {
    for (int k = 0; k < 3; ++k) TrackMode[k]->SetCheck(kTrackMode0Id + k == TrackModeRadio(mode) ? BF_CHECKED : BF_UNCHECKED);
}

void TArpaDlg::SetTrackMode(int mode) {
    {
        NavStateGuard lock(NavStateMutex());
        if (TargetRecord* t = ShownEntry()) t->trackMode = mode;
    }
    RepaintChart();
}

void TArpaDlg::CmTrackMode0() { SetTrackMode(0); }
void TArpaDlg::CmTrackMode1() { SetTrackMode(1); }
void TArpaDlg::CmTrackMode2() { SetTrackMode(2); }

void TArpaDlg::CmDeleteHistory() {
    {
        NavStateGuard lock(NavStateMutex());
        if (TargetRecord* t = ShownEntry()) t->trailCount = 0;
    }
    RepaintChart();
}

void TArpaDlg::CmCpa() { gShowCpa = gShowCpa ? 0 : 1; }

void TArpaDlg::CmSave() {
    TakeName();
    bool shown = false;
    {
        NavStateGuard lock(NavStateMutex());
        shown = ShownEntry() != nullptr;
    }
    if (shown && gDbaseWin) gDbaseWin->SaveArpaTrack(gSelectedTarget);
}

// ---- TAisDlg ----------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TAisDlg, TMapDialog)
END_RESPONSE_TABLE;

TAisDlg::TAisDlg(TWindow* chartWindow, int resId) : TMapDialog(chartWindow, resId) {
    for (const AisField& f : kAisFields) new TStatic(this, f.id, unsigned(f.limit));
}

TAisDlg::~TAisDlg() {
    if (TMapWindow* chart = Chart(); chart && chart->AisDlg == this) chart->AisDlg = nullptr;
}

TMapWindow* TAisDlg::Chart() const { return dynamic_cast<TMapWindow*>(ChartWindow); }

void TAisDlg::SetupWindow() {
    TMapDialog::SetupWindow();
    PlaceUnderTarget();
}

void TAisDlg::PlaceUnderTarget() {
    TMapWindow* chart = Chart();
    TWindow* target = chart ? chart->ArpaDlg : nullptr;
    if (!target || !target->IsWindow()) return;
    const TRect above = target->GetWindowRect();
    SetWindowPos(nullptr, above.left, above.bottom, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TAisDlg::Show(int id, const std::string& text) {
    int limit = 0;
    for (const AisField& f : kAisFields)
        if (f.id == id) limit = f.limit;
    const std::string cut = text.substr(0, size_t(limit));
    if (GetDlgItemText(id) != cut) SetDlgItemText(id, cut.c_str());
}

void TAisDlg::UpdateAis() {
    const int i = gSelectedTarget;
    if (i < 0 || i >= kTargetCount || !IsWindow()) return;
    AisPositionReport p;
    AisStaticReport s;
    int32_t id = 0;
    {
        NavStateGuard lock(NavStateMutex());
        TargetRecord& t = gTargets[i];
        if (t.aisStatic.draught == 255) t.aisStatic.draught = 0;
        std::memcpy(&p, &t.aisPosition, sizeof p);
        std::memcpy(&s, &t.aisStatic, sizeof s);
        id = t.id;
    }
    const std::string call = FieldText(s.callSign, sizeof s.callSign);
    const std::string destination = FieldText(s.destination, sizeof s.destination);
    Show(kHeading.id, AisHeadingText(p.heading));
    Show(kCallSign.id, call.empty() ? kNone : call);
    Show(kMmsi.id, Format("%d", id));
    Show(kType.id, AisShipTypeText(s.shipType));
    Show(kStatus.id, AisStatusText(p.navStatus));
    Show(kDestination.id, destination.empty() ? kNone : destination);
    Show(kEta.id, AisEtaText(s.etaMonth, s.etaDay, s.etaHour, s.etaMinute));
    Show(kCargo.id, AisCargoText(s.shipType));
    Show(kSize.id, AisShipSizeText(s.toBow, s.toStern, s.toPort, s.toStarboard, s.draught));
    Show(kRot.id, AisRateOfTurnText(p.rot));
    Show(kImo.id, s.imo ? Format("%09d", s.imo) : kNone);
    Show(kSecond.id, Format("%02d", p.timeStamp));
    Show(kChannel.id, p.channel ? std::string(1, p.channel) : std::string());
}

// ---- openers ------------------------------------------------------------------------

namespace {
void OpenTargetBox(TMapWindow& chart, bool focus) {
    if (chart.ArpaDlg && !chart.ArpaDlg->IsWindow()) {
        // Closed by its OK and not yet gone.
        delete chart.ArpaDlg;
        chart.ArpaDlg = nullptr;
    }
    auto* dlg = static_cast<TArpaDlg*>(chart.ArpaDlg);
    if (!dlg) {
        dlg = new TArpaDlg(&chart);
        chart.ArpaDlg = dlg;
        dlg->SetDeleteOnClose(true);
        if (!dlg->Create()) {
            delete dlg;
            return;
        }
        // The target window has its frame once shown.
        if (auto* box = static_cast<TAisDlg*>(chart.AisDlg)) box->PlaceUnderTarget();
    }
    if (focus) dlg->SetFocus();
    dlg->UpdateTarget();
}
}  // namespace

void InstallTargetDialogs() {
    gMapWindowDialogs.openTargetBox = [](TMapWindow& chart, bool focus) { OpenTargetBox(chart, focus); };
    gMapWindowDialogs.updateTargetBox = [](TMapWindow& chart) {
        if (auto* dlg = static_cast<TArpaDlg*>(chart.ArpaDlg); dlg && dlg->IsWindow()) dlg->UpdateTarget();
    };
}
