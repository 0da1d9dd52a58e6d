/*
 * Runs ShowMessageBox against real Qt message boxes, with a timer standing in for the user. Each
 * test builds its own QApplication and arms PressWhenShown before the call that blocks. Calls from
 * the application's thread, from a worker while the loop runs, and from a worker whose loop is
 * ending are covered, and last a sink that still takes the box although a GUI is up.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win/MsgBox.h"

namespace {

// Presses the button with `text` on the first message box that is shown.
void PressWhenShown(const QString& text, QString* seenTitle = nullptr) {
    // ShowMessageBox blocks its caller, so this has to be armed first. The timer then fires inside
    // the event loop that serves the box and looks again every 5 ms. `seenTitle` must outlive the
    // timer.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, text, seenTitle] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            if (seenTitle) *seenTitle = box->windowTitle();
            for (QAbstractButton* b : box->buttons())
                if (b->text().remove('&') == text) {
                    // Stopped before the click so that no further tick can press a button on a
                    // later box. Deletion is deferred because this code runs inside the timer's
                    // own signal.
                    timer->stop();
                    timer->deleteLater();
                    b->click();
                    return;
                }
        }
    });
    timer->start(5);
}

// QApplication keeps references to argc and argv, so they must outlive each application object.
int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

TEST(MessageBoxGuiTest, RealBoxOnTheUserInterfaceThread) {
    QApplication app(argc, argv);
    QString title;
    PressWhenShown("No", &title);
    EXPECT_EQ(ShowMessageBox("Delete ?", "Route \xE9t\xE9", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(title, QString::fromUtf8("Route été")) << "Latin-1 caption";
    PressWhenShown("Retry");
    EXPECT_EQ(ShowMessageBox("Port", "COM1", MB_RETRYCANCEL | MB_ICONSTOP), IDRETRY);
}

TEST(MessageBoxGuiTest, OtherThreadsWaitForTheBoxOnTheUserInterfaceThread) {
    QApplication app(argc, argv);
    std::atomic<int> answer{0};
    std::atomic<bool> done{false};
    PressWhenShown("Cancel");
    std::thread worker([&] {
        EXPECT_FALSE(QThread::currentThread() == app.thread());
        answer = ShowMessageBox("from the serial thread", "COM2", MB_OKCANCEL);
        done = true;
        // Queued, so quit() runs on the application's thread and the loop ends only after `done`
        // is set.
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    // If no answer arrives within 5 seconds the loop ends with 1, which fails the check on exec().
    QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(app.exec(), 0);
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(answer, IDCANCEL);
}

TEST(MessageBoxGuiTest, AnEndingLoopReleasesWaitingThreads) {
    QApplication app(argc, argv);
    std::atomic<int> answer{0};
    std::thread worker;
    QTimer::singleShot(0, &app, [&] {
        worker = std::thread([&] { answer = ShowMessageBox("late", "COM3", MB_YESNO); });
        // Ends the loop before the queued box can be shown.
        QCoreApplication::quit();
    });
    app.exec();
    // The loop is over: the worker must be answered without a box.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Zero means not answered yet, since none of the button codes is 0.
    while (answer == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(answer, IDYES);
    worker.join();
}

TEST(MessageBoxGuiTest, SinkStillCatchesBoxesWhenAGuiIsUp) {
    QApplication app(argc, argv);
    MessageBoxSink sink(IDNO);
    EXPECT_EQ(ShowMessageBox("caught", "test", MB_YESNO), IDNO);
    EXPECT_EQ(sink.Calls().size(), 1u);
}

}  // namespace
