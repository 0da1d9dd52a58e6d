// Functors handed to the user-interface thread through Qt, as the program
// hands them. Modes:
//   captures      a worker posts functors that carry their data by value;
//                 Qt's queue orders the hand-over (the thread sanitizer
//                 cannot see that lock), so nothing may be reported
//   queued-race   the posted functors read a value the worker goes on
//                 writing unlocked: a real race
//   direct-race   the user-interface thread runs a functor through Qt at
//                 once (its own thread), and the functor reads a value a
//                 worker writes unlocked: a real race
#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {
int gShared = 0;
std::atomic<int> gRun{0};
std::atomic<bool> gStop{false};
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    QCoreApplication app(argc, argv);
    constexpr int kRuns = 200;
    std::thread worker([&] {
        if (mode == "direct-race") {
            while (!gStop.load()) ++gShared;
            return;
        }
        for (int i = 0; i < kRuns; ++i) {
            if (mode == "queued-race") {
                QMetaObject::invokeMethod(&app, [] { gRun += gShared > -1 ? 1 : 0; }, Qt::QueuedConnection);
                gShared = i;
            } else {
                const std::string text = "fix " + std::to_string(i);
                QMetaObject::invokeMethod(&app, [text] { gRun += text.empty() ? 0 : 1; }, Qt::QueuedConnection);
            }
        }
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (mode == "direct-race") QMetaObject::invokeMethod(&app, [] { gRun += gShared > -1 ? 1 : 0; });
        if (gRun.load() >= kRuns) app.quit();
    });
    poll.start(1);
    QTimer::singleShot(10000, [&] { app.exit(3); });
    const int rc = app.exec();
    gStop = true;
    worker.join();
    return rc;
}
