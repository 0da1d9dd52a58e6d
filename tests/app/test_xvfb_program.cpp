#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ConfigFixture.h"
#include "tests/support/XvfbServer.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus\n"; }

namespace {

// Distinct colours in a band of the screenshot.
int Colours(const QImage& img, const QRect& r) {
    QSet<QRgb> seen;
    const QRect in = r.intersected(img.rect());
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = in.left(); x <= in.right(); ++x) seen.insert(img.pixel(x, y));
    return int(seen.size());
}

class XvfbProgramTest : public StartFolderTest {};

TEST_F(XvfbProgramTest, RealWindowShowsToolBarAndStatusBar) {
    XvfbServer server("1280x1024x24");
    if (*server.Missing()) GTEST_SKIP() << server.Missing();
    // Full-screen frame, as on the bridge.
    WriteIni("[DIRECTORY]\nCM93ROOT=charts\n[LICENSE]\nAsWindow=0\n");
    QProcess program;
    program.setProcessEnvironment(server.Environment());
    program.setWorkingDirectory(QString::fromStdString(dir_.string()));
    const QString shot = QString::fromStdString((dir_ / "shot.png").string());
    program.start(QM_BINARY_DIR "/tests/app/qm_xvfb_program", {shot});
    const bool finished = program.waitForFinished(20000);
    if (!finished) program.kill();
    ASSERT_TRUE(finished);
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    QImage img(shot);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 1280);
    QRect toolbar, statusbar;
    for (const QString& line : out.split('\n')) {
        const QStringList f = line.split(' ');
        if (f.size() != 5) continue;
        const QRect r(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
        if (f[0] == "toolbar") toolbar = r;
        if (f[0] == "statusbar") statusbar = r;
    }
    ASSERT_FALSE(toolbar.isEmpty()) << out.toStdString();
    ASSERT_FALSE(statusbar.isEmpty()) << out.toStdString();
    EXPECT_LT(toolbar.top(), 40);                       // at the top of the screen
    EXPECT_GT(statusbar.bottom(), img.height() - 40);   // and the status bar at the bottom
    EXPECT_GT(Colours(img, toolbar), 3);                 // buttons drawn, not a blank band
    EXPECT_GT(Colours(img, statusbar), 3);               // gadget borders and text
}

}  // namespace
