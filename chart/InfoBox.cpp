#include "chart/InfoBox.h"

#include <map>

#include "chart/ChartState.h"
#include "chart/MapWindow.h"

std::function<void(TWindow& chart, TWindow& box, const char* text)> gChartBoxTooltip;

namespace {
std::map<int, ChartBoxMaker>& Makers() {
    static std::map<int, ChartBoxMaker> m;
    return m;
}
}  // namespace

InfoBoxContent::~InfoBoxContent() {
    if (gMapWindow) gMapWindow->ForgetWindow(self_);
}

void UpdateInfoBox(TWindow* box) {
    if (auto* b = dynamic_cast<InfoBoxContent*>(box)) b->UpdateInfo();
}

void SetChartBoxMaker(int templateId, ChartBoxMaker maker) {
    if (maker)
        Makers()[templateId] = std::move(maker);
    else
        Makers().erase(templateId);
}

TWindow* MakeChartBox(TWindow& chart, int templateId) {
    auto it = Makers().find(templateId);
    if (it == Makers().end()) return nullptr;
    TWindow* box = it->second(chart);
    if (box && !box->IsWindow()) {
        delete box;
        box = nullptr;
    }
    return box;
}
