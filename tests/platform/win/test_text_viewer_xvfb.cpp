// The text viewer on a real X server: xedit shows a log, its window is found
// (xedit names neither its process nor the file in its title, only in its
// command) and brought forward, and the viewer counts as closed once xedit
// has ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/win/LogFiles.h"
#include "platform/win/Paths.h"
#include "platform/win/XWindows.h"
#include "tests/support/XvfbServer.h"

namespace fs = std::filesystem;

namespace {

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(50);
    }
    return true;
}

TEST(TextViewerOnX, XeditsWindowIsFoundAndTheViewerEndsWithIt) {
    if (QStandardPaths::findExecutable("xedit").isEmpty()) GTEST_SKIP() << "no xedit";
    XvfbServer server("800x600x24");
    if (*server.Missing()) GTEST_SKIP() << server.Missing();
    // A client must reach the server before the viewer is started on it.
    auto answers = [&] {
        QProcess p;
        p.setProcessEnvironment(server.Environment());
        p.start("xwininfo", {"-root"});
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    if (QStandardPaths::findExecutable("xwininfo").isEmpty()) GTEST_SKIP() << "no xwininfo";
    if (!WaitFor(answers, 30000)) GTEST_SKIP() << "the X server does not answer";
    const char* oldDisplay = std::getenv("DISPLAY");
    const std::string savedDisplay = oldDisplay ? oldDisplay : "";
    setenv("DISPLAY", server.Environment().value("DISPLAY").toLocal8Bit().constData(), 1);

    const fs::path root = fs::temp_directory_path() / ("qm_viewer_x_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "log");
    const fs::path saved = StartDir();
    SetStartDir(root);
    std::ofstream(root / "platform.ini") << "[Commands]\nOpenText=xedit\n";
    std::ofstream(root / "log" / "250101.txt") << "250101 1200  59 00.000 N  10 30.000 E\n";

    TextViewer v;
    ASSERT_TRUE(v.Start(root / "log" / "250101.txt"));
    // Found once xedit has mapped its window, and raised.
    EXPECT_TRUE(WaitFor([&] { return v.BringForward(); }, 15000)) << "no window of the viewer";
    bool listed = false;
    for (const XTopWindow& w : XTopLevelWindows())
        listed |= w.viewable && !w.command.empty() && w.command.back().find("250101.txt") != std::string::npos;
    EXPECT_TRUE(listed) << "the window's command names the file";
    EXPECT_TRUE(v.Open());

    ::kill(v.Pid(), SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return !v.Open(); }, 15000)) << "still counted open after xedit ended";
    EXPECT_FALSE(v.BringForward());

    SetStartDir(saved);
    fs::remove_all(root);
    if (oldDisplay)
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

}  // namespace
