#pragma once
// One Qt application for the whole test program, a stand-in chart window
// and helpers to run steps inside modal loops.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/framework/Application.h"
#include "platform/framework/Window.h"

namespace dialogtest {

inline TQtApplication& QtApp() {
    static int argc = 1;
    static char arg0[] = "test";
    static char* argv[] = {arg0, nullptr};
    static TQtApplication* app = new TQtApplication(argc, argv);
    return *app;
}

inline void Pump(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Processes events until `done` or a bound.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 2000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs `step` once the modal loop that starts next is running.
inline void Later(std::function<void()> step, int ms = 0) { QTimer::singleShot(ms, std::move(step)); }

inline void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
// A check box or radio button takes clicks on its mark and its label only.
inline void Tick(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }

// A top-level window where the chart window would be.
class TChartStandIn : public TWindow {
public:
    TChartStandIn(int x, int y, int w, int h) : TWindow(nullptr) {
        Attr.Style = WS_POPUP | WS_VISIBLE;
        Attr.X = x, Attr.Y = y, Attr.W = w, Attr.H = h;
    }
};

// The whole screen: what the pointer may cross without a confinement.
inline TRect ScreenRect() {
    QRect s = QGuiApplication::primaryScreen()->virtualGeometry();
    return {s.left(), s.top(), s.left() + s.width(), s.top() + s.height()};
}

inline TRect ClipRect() {
    TRect r;
    GetClipCursor(r);
    return r;
}

// The pointer is confined to the dialog as it stood at its set-up; the frame
// that the platform adds once the window shows may widen the window by a
// few pixels after that.
inline constexpr int kFrameSlack = 4;
inline bool ConfinedTo(const TRect& clip, const TRect& window) {
    return !clip.IsEmpty() && clip.left >= window.left && clip.top >= window.top && clip.right <= window.right &&
           clip.bottom <= window.bottom && clip.Width() >= window.Width() - kFrameSlack &&
           clip.Height() >= window.Height() - kFrameSlack;
}

}  // namespace dialogtest
