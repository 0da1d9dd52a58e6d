// A stored track cut in a real chart window on a virtual X server, by a
// click of xdotool on its third point while the cut is switched on.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "tests/support/XvfbServer.h"

namespace {

TEST(XvfbTrackCut, AClickOnATrackCutsItAfterThePointClicked) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "no xdotool";
    XvfbServer server("1280x1024x24");
    if (*server.Missing()) GTEST_SKIP() << server.Missing();
    QTemporaryDir dir;
    QProcess program;
    program.setProcessEnvironment(server.Environment());
    program.setWorkingDirectory(dir.path());
    program.start(QM_BINARY_DIR "/tests/chart/qm_xvfb_track_cut", {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QString out;
    for (int i = 0; i < 600 && !out.contains("ready"); ++i) {
        program.waitForReadyRead(100);
        out += QString::fromLatin1(program.readAllStandardOutput());
    }
    ASSERT_TRUE(out.contains("ready")) << out.toStdString() << program.readAllStandardError().toStdString();
    const QStringList at = out.section("point ", 1).section('\n', 0, 0).split(' ');
    ASSERT_EQ(at.size(), 2);
    QProcess xdo;
    xdo.setProcessEnvironment(server.Environment());
    xdo.start("xdotool", {"mousemove", at[0], at[1], "click", "1"});
    ASSERT_TRUE(xdo.waitForFinished(10000));
    // The tracks as the program reads them from its files.
    auto tracksNow = [&] {
        program.write("check\n");
        QString reply;
        for (int i = 0; i < 200 && !reply.contains("end\n"); ++i) {
            program.waitForReadyRead(100);
            reply += QString::fromLatin1(program.readAllStandardOutput());
        }
        QStringList tracks;
        for (const QString& line : reply.split('\n'))
            if (line.startsWith("track ")) tracks << line.section(' ', 2);
        tracks.sort();
        return tracks;
    };
    QStringList tracks;
    for (int i = 0; i < 60 && (tracks = tracksNow()).size() < 2; ++i) QThread::msleep(250);
    program.closeWriteChannel();
    ASSERT_TRUE(program.waitForFinished(20000));
    // The first part keeps its points to the one clicked; the rest is a
    // track of its own, numbered from 1.
    EXPECT_EQ(tracks, (QStringList{"0 1 2", "1 2"})) << program.readAllStandardError().toStdString();
}

}  // namespace
