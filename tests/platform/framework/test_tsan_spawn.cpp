// A test program that has started another program through QProcess still
// has its locks seen by the thread sanitizer, and its races still found.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace {

TEST(TsanSpawn, LocksAfterAChildStartAreSeenAndARaceIsStillReported) {
    const struct {
        const char* mode;
        int exitCode;
    } cases[] = {{"locked", 0}, {"unlocked", 66}};
    for (const auto& c : cases) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TSAN_OPTIONS", "suppressions=" QM_SOURCE_DIR "/tools/tsan.supp:ignore_noninstrumented_modules=1:"
                                   "halt_on_error=0:exitcode=66:die_after_fork=1");
        p.setProcessEnvironment(env);
        p.start(QM_BINARY_DIR "/tests/platform/framework/qm_tsan_spawned", {c.mode});
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
        }
        const QString report = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.mode << "\n" << report.toStdString();
        EXPECT_EQ(report.contains("data race"), c.exitCode != 0) << c.mode << "\n" << report.toStdString();
        EXPECT_FALSE(report.contains("after multi-threaded fork")) << c.mode << "\n" << report.toStdString();
    }
}

}  // namespace
