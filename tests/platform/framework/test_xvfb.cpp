#include <gtest/gtest.h>

#include <memory>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "TestApp.h"
#include "tests/support/XvfbServer.h"

// Fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }


namespace {

// A virtual X server of its own for one test; skips the test when there is none.
class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        QtApp();
        ASSERT_TRUE(tmp_.isValid());
        server_ = std::make_unique<XvfbServer>("640x480x24");
        if (*server_->Missing()) GTEST_SKIP() << server_->Missing();
    }
    // Runs one of the window programs on the server; its exit code, -1 when it hangs.
    int RunWindow(const char* program, const QStringList& args, QString* errors) {
        QProcess window;
        window.setProcessEnvironment(server_->Environment());
        window.start(QString(QM_BINARY_DIR "/tests/platform/framework/") + program, args);
        bool finished = window.waitForFinished(15000);
        if (!finished) {
            window.kill();
            window.waitForFinished();
        }
        if (errors) *errors = QString::fromLocal8Bit(window.readAllStandardError());
        return finished && window.exitStatus() == QProcess::NormalExit ? window.exitCode() : -1;
    }
    QString Shot(const char* name) const { return tmp_.filePath(name); }

private:
    QTemporaryDir tmp_;
    std::unique_ptr<XvfbServer> server_;
};

// A real window on a real (virtual) X server, with a screenshot.
TEST_F(XvfbTest, ARealWindowShowsWhatItsWindowContextDrew) {
    QString errors;
    EXPECT_EQ(RunWindow("qm_xvfb_window", {Shot("shot.png")}, &errors), 0) << errors.toStdString();
    QImage img(Shot("shot.png"));
    EXPECT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 640);
}

// Every kind of dialog shows its controls on the screen as another client
// sees it: faces and label text inside each control's rectangle.
TEST_F(XvfbTest, DialogsFromTemplatesShowTheirControls) {
    for (const char* kind : {"modal", "modal-caption", "modeless", "child"}) {
        SCOPED_TRACE(kind);
        QString shot = Shot((std::string(kind) + ".png").c_str());
        QString errors;
        EXPECT_EQ(RunWindow("qm_xvfb_dialog", {kind, shot}, &errors), 0) << errors.toStdString();
        EXPECT_FALSE(QImage(shot).isNull());
    }
}

}  // namespace
