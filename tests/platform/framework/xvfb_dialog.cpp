// Opens one dialog from a template in a real window under an X server
// (DISPLAY), owned by the chart child of a shown frame, has the screen taken
// by a second client to argv[2] and checks that the dialog's controls are on it.
//   argv[1]: "modal" (caption-less template 1, from a nested loop),
//            "modal-caption" (test template 900), "modeless" (900, created),
//            "child" (901, a child window of the chart);
//            "grab" only saves the screen to argv[2].
// Exit 0 when every control looked at is drawn; 1 when one is not; other
// codes when the window could not be set up.
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/framework/Application.h"
#include "platform/framework/Dialog.h"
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

// A control is drawn when its rectangle on the screen holds both the light
// face of a control and the dark pixels of its label, and is not one flat colour.
bool Drawn(const QImage& shot, const QRect& r, const char* what) {
    int light = 0, dark = 0, area = 0;
    QRgb first = shot.pixel(r.topLeft());
    bool flat = true;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            QRgb p = shot.pixel(x, y);
            ++area;
            if (p != first) flat = false;
            int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
            int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
            if (lo > 170) ++light;
            if (hi < 100) ++dark;
        }
    bool ok = !flat && light * 3 > area && dark >= 6;
    if (!ok)
        std::fprintf(stderr, "%s at %d,%d %dx%d not drawn: %d light, %d dark of %d%s\n", what, r.x(), r.y(),
                     r.width(), r.height(), light, dark, area, flat ? ", flat" : "");
    return ok;
}

struct TCase {
    int templateId;
    bool modal;
    std::vector<int> controls;
};

TCase CaseOf(const std::string& name) {
    if (name == "modal") return {1, true, {101, 102, 2, 103}};
    if (name == "modal-caption") return {900, true, {1, 2, 111}};
    if (name == "modeless") return {900, false, {1, 2, 111}};
    if (name == "child") return {901, false, {201}};
    return {0, false, {}};
}

// Waits for the dialog on the screen, then checks its controls.
int Look(TDialog& dlg, const TCase& c, const char* shotPath) {
    QWidget* w = dlg.GetHandle();
    if (!w) return 5;
    if (!QTest::qWaitForWindowExposed(w->window(), 5000)) return 6;
    QTest::qWait(400);
    // The screen as another client sees it, taken while this program waits
    // without running its loop: what a grab from inside would push out first
    // does not count.
    QString path = QString::fromLocal8Bit(shotPath);
    if (QProcess::execute(QCoreApplication::applicationFilePath(), {"grab", path}) != 0) return 11;
    QImage shot(path);
    if (shot.isNull()) return 12;
    bool ok = true;
    for (int id : c.controls) {
        QWidget* ctl = dlg.ControlWidget(id);
        if (!ctl) return 7;
        QRect r(ctl->mapToGlobal(QPoint(0, 0)), ctl->size());
        r = r.intersected(shot.rect());
        if (r.isEmpty()) return 8;
        ok = Drawn(shot, r, ("control " + std::to_string(id)).c_str()) && ok;
    }
    return ok ? 0 : 1;
}

// Places itself in its set-up, as the program's dialogs do over the chart.
class TPlaced : public TDialog {
public:
    using TDialog::TDialog;
    void SetupWindow() override {
        TDialog::SetupWindow();
        if (!GetHandle()->isWindow()) return;
        TRect own = GetClientRect();
        SetWindowPos(nullptr, 100, 100, own.Width(), own.Height(), SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    }
};
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    if (std::string(argv[1]) == "grab") {
        QGuiApplication grabber(argc, argv);
        return QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    TCase c = CaseOf(argv[1]);
    if (!c.templateId) return 2;
    TQtApplication qt(argc, argv);
    InitResources();
    TDialog::SetTemplateDirectory(QM_SOURCE_DIR "/tests/platform/framework/templates");
    TApplication app("Dialogs");
    auto* client = new TClient;
    auto* frame = new TDecoratedMDIFrame("Owner", 0, *client);
    app.SetMainWindow(frame);
    frame->Attr.X = 0, frame->Attr.Y = 0, frame->Attr.W = 600, frame->Attr.H = 400;
    if (!frame->Create()) return 3;
    frame->ShowWindow(SW_SHOWNORMAL);
    if (!QTest::qWaitForWindowExposed(frame->GetHandle(), 5000)) return 4;
    QTest::qWait(200);
    int rc = 9;
    // Owned by the chart window, as the program's dialogs are; deleted with it.
    TDialog& dlg = *new TPlaced(client->chart, c.templateId);
    if (c.modal) {
        // Opened from inside the running loop, as a click opens it, and
        // looked at from inside its own loop.
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(0, [&] {
                rc = Look(dlg, c, argv[2]);
                dlg.Destroy(IDCANCEL);
            });
            if (dlg.Execute() < 0) rc = 10;
            app.PostQuitMessage(0);
        });
    } else {
        QTimer::singleShot(0, [&] {
            if (!dlg.Create()) {
                rc = 10;
            } else {
                if (!dlg.IsWindowVisible()) dlg.ShowWindow(SW_SHOW);
                rc = Look(dlg, c, argv[2]);
                dlg.Destroy(IDCANCEL);
            }
            app.PostQuitMessage(0);
        });
    }
    app.Run();
    return rc;
}
