// Runs the whole program in the current folder under an X server (DISPLAY),
// saves a screenshot of the screen to argv[1] once the frame is up, prints
// where the tool bar and the status bar lie on it, and ends through the
// switch-off service. Boxes are answered without being shown.
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "app/VelmoraApp.h"
#include "platform/win/MsgBox.h"
#include "shared/Services.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus\n"; }

namespace {
void PrintRect(const char* name, TWindow* w) {
    if (!w || !w->GetHandle()) return;
    QWidget* q = w->GetHandle();
    const QPoint at = q->mapToGlobal(QPoint(0, 0));
    std::printf("%s %d %d %d %d\n", name, at.x(), at.y(), q->width(), q->height());
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* shot = argv[1];
    TQtApplication qt(argc, argv);
    // Boxes (a missing link library) are answered at once, never shown.
    SetMessageBoxPresenter([](const MessageBoxCall& call) {
        std::fprintf(stderr, "box: %s / %s\n", call.caption.c_str(), call.text.c_str());
        return int(IDOK);
    });
    QTimer::singleShot(1500, [shot] {
        if (QScreen* s = QGuiApplication::primaryScreen()) s->grabWindow(0).save(QString::fromLocal8Bit(shot));
        if (gApp) {
            PrintRect("toolbar", gApp->ToolBar);
            PrintRect("statusbar", gApp->StatusBar);
        }
        std::fflush(stdout);
        SwitchOffComputer();
    });
    return OwlMain(argc, argv);
}
