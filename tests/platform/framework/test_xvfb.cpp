#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "TestApp.h"

// Fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }


namespace {

// A real window on a real (virtual) X server, with a screenshot.
TEST(XvfbSmoke, ARealWindowShowsWhatItsWindowContextDrew) {
    QtApp();
    QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) GTEST_SKIP() << "no Xvfb";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Xvfb picks a free display and writes its number to the pipe.
    QProcess server;
    server.setProgram(xvfb);
    server.setArguments({"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    server.start();
    ASSERT_TRUE(server.waitForStarted(3000));
    QByteArray number;
    for (int i = 0; i < 50 && !number.contains('\n'); ++i) {
        server.waitForReadyRead(100);
        number += server.readAllStandardOutput();
    }
    if (number.trimmed().isEmpty()) {
        server.kill();
        server.waitForFinished();
        GTEST_SKIP() << "Xvfb did not start";
    }
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    window.setProcessEnvironment(env);
    QString shot = tmp.filePath("shot.png");
    window.start(QM_BINARY_DIR "/tests/platform/framework/qm_xvfb_window", {shot});
    bool finished = window.waitForFinished(15000);
    if (!finished) window.kill();
    server.terminate();
    server.waitForFinished(3000);
    ASSERT_TRUE(finished);
    EXPECT_EQ(window.exitCode(), 0) << window.readAllStandardError().toStdString();
    QImage img(shot);
    EXPECT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 640);
}

}  // namespace
