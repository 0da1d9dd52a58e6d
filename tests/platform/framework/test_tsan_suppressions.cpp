// The thread sanitizer's suppressions hide only Qt's own hand-over of a
// posted functor, never a race in the functor the program posts.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace {

int RunPoster(const char* mode, QString* report) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TSAN_OPTIONS", "suppressions=" QM_SOURCE_DIR
                               "/tools/tsan.supp:ignore_noninstrumented_modules=1:halt_on_error=0:exitcode=66");
    p.setProcessEnvironment(env);
    p.start(QM_BINARY_DIR "/tests/platform/framework/qm_tsan_posted", {mode});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    *report = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitCode();
}

TEST(TsanSuppressions, PostedCapturesAreCleanAndARaceInAFunctorIsReported) {
    const struct {
        const char* mode;
        int exitCode;
    } cases[] = {{"captures", 0}, {"queued-race", 66}, {"direct-race", 66}};
    for (const auto& c : cases) {
        QString report;
        EXPECT_EQ(RunPoster(c.mode, &report), c.exitCode) << c.mode << "\n" << report.toStdString();
        EXPECT_EQ(report.contains("data race"), c.exitCode != 0) << c.mode << "\n" << report.toStdString();
    }
}

}  // namespace
