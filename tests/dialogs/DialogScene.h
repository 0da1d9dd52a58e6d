#pragma once
// A chart window as the dialogs meet it: a real TMapWindow, maximised in a
// shown MDI frame, without the chart engine, its timer or its paint buffers
// (its client is painted dark blue).
#include <QTest>

#include "chart/ChartState.h"
#include "chart/MapWindow.h"
#include "platform/framework/Application.h"
#include "tests/dialogs/DialogTestApp.h"

namespace dialogtest {

class TDialogChart : public TMapWindow {
public:
    explicit TDialogChart(TMDIClient& client) : TMapWindow(client, "", 5, 10.0, 59.0) {}
    void SetupWindow() override { TMDIChild::SetupWindow(); }
    void EvPaint() {
        TPaintDC dc(*this);
        dc.FillRect(GetClientRect(), TBrush(TColor(0, 0, 160)));
    }
    DECLARE_RESPONSE_TABLE(TDialogChart);
};
inline DEFINE_RESPONSE_TABLE1(TDialogChart, TMapWindow)
    EV_WM_PAINT,
END_RESPONSE_TABLE;

// The frame, its MDI client and the chart window in it, shown at 800 x 600.
struct ChartScene {
    TApplication app{"Dialogs"};
    TMDIClient* client = nullptr;
    TDecoratedMDIFrame* frame = nullptr;
    TDialogChart* chart = nullptr;
    bool Open() {
        client = new TMDIClient;
        frame = new TDecoratedMDIFrame("Chart", 0, *client);
        app.SetMainWindow(frame);
        if (!frame->Create()) return false;
        frame->GetHandle()->setGeometry(0, 0, 800, 600);
        frame->ShowWindow(SW_SHOWNORMAL);
        if (!QTest::qWaitForWindowExposed(frame->GetHandle())) return false;
        chart = new TDialogChart(*client);
        if (!chart->Create()) return false;
        chart->ShowWindow(SW_SHOWMAXIMIZED);
        gMapWindow = chart;
        Pump(10);
        return true;
    }
    ~ChartScene() {
        gMapWindow = nullptr;
        delete chart;
        Pump(3);
    }
};

}  // namespace dialogtest
