// Runs a real window under an X server (DISPLAY): a frame with a tool bar,
// a status bar and a child window drawn through its window context, then
// saves a screenshot of the screen to argv[1]. Exit 0 when the drawing is on
// the screenshot.
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "platform/framework/Application.h"
#include "platform/framework/Gadgets.h"
#include "platform/framework/Resources.h"

// Fontconfig and the desktop bus library keep their caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus\n"; }


namespace {

class TChart : public TMDIChild {
public:
    explicit TChart(TMDIClient& c) : TMDIChild(c) {}
    void Paint(TDC& dc, bool, TRect&) override { dc.FillRect(GetClientRect(), TBrush(TColor(0, 0, 160))); }
};

class TClient : public TMDIClient {
public:
    void SetupWindow() override {
        TMDIClient::SetupWindow();
        chart = new TChart(*this);
        chart->Create();
    }
    TChart* chart = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    TQtApplication qt(argc, argv);
    InitResources();
    TApplication app("Smoke");
    auto* client = new TClient;
    auto* frame = new TDecoratedMDIFrame("Smoke", 0, *client);
    auto* bar = new TControlBar(frame);
    for (int id : {101, 102, 103, 105, 108, 109}) bar->Insert(*new TButtonGadget(id, id, TButtonGadget::Command, true));
    frame->Insert(*bar, TLocation::Top);
    auto* status = new TStatusBar(frame);
    frame->Insert(*status, TLocation::Bottom);
    app.SetMainWindow(frame);
    frame->Attr.X = 0, frame->Attr.Y = 0, frame->Attr.W = 400, frame->Attr.H = 300;
    if (!frame->Create()) return 3;
    frame->ShowWindow(SW_SHOWNORMAL);
    if (!QTest::qWaitForWindowExposed(frame->GetHandle(), 5000)) return 4;
    QTest::qWait(200);
    {
        TClientDC dc(*client->chart);
        dc.FillRect(TRect(20, 20, 60, 60), TBrush(TColor(255, 255, 0)));
    }
    QTest::qWait(300);
    TPoint p(40, 40);
    client->chart->ClientToScreen(p);
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    shot.save(QString::fromLocal8Bit(argv[1]));
    QRgb px = shot.pixel(p.x, p.y);
    TPoint q(100, 100);
    client->chart->ClientToScreen(q);
    QRgb bg = shot.pixel(q.x, q.y);
    bool ok = qRed(px) > 200 && qGreen(px) > 200 && qBlue(px) < 60 && qBlue(bg) > 120 && qRed(bg) < 60;
    return ok ? 0 : 1;
}
