// The alarm line on a real termios port: a pseudo-terminal cannot show a
// break, so strace watches the program's ioctl calls on the alarm port's
// descriptor and finds a break set and cleared each time the line changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <fstream>
#include <regex>
#include <string>

#include "../../platform/serial/PtyPair.h"

namespace {

TEST(AlarmLine, BreakSetAndClearedOnTheAlarmPortAsTheLineChanges) {
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty()) GTEST_SKIP() << "no strace";
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    QTemporaryDir dir;
    const QString log = dir.filePath("ioctl.log");
    QProcess probe;
    // The leak checker cannot run under a tracer.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    probe.setProcessEnvironment(env);
    probe.start(strace, {"-f", "-e", "trace=ioctl", "-o", log, QM_BINARY_DIR "/tests/nav/serial/qm_alarm_line_probe",
                         QString::fromStdString(pty.path)});
    ASSERT_TRUE(probe.waitForFinished(20000));
    const std::string out = probe.readAllStandardOutput().toStdString();
    const std::string err = probe.readAllStandardError().toStdString();
    if (err.find("ptrace") != std::string::npos && err.find("Operation not permitted") != std::string::npos)
        GTEST_SKIP() << "the kernel refuses ptrace here: " << err;
    ASSERT_EQ(probe.exitCode(), 0) << err;

    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("fd (\\d+)"))) << out;
    const std::string fd = m[1];
    ASSERT_TRUE(std::regex_search(out, m, std::regex("record ([01]+)"))) << out;
    const std::string record = m[1];
    EXPECT_EQ(record, "1010");

    // The breaks on that descriptor, in order; nothing else of the kind.
    std::ifstream in(log.toStdString());
    std::string line, seen;
    const std::regex call("ioctl\\((\\d+), (TIOCSBRK|TIOCCBRK|TIOCMBIS|TIOCMBIC|TIOCMSET)");
    while (std::getline(in, line)) {
        if (!std::regex_search(line, m, call)) continue;
        EXPECT_EQ(m[1].str(), fd) << line;
        EXPECT_TRUE(m[2] == "TIOCSBRK" || m[2] == "TIOCCBRK") << "not a modem line: " << line;
        seen += m[2] == "TIOCSBRK" ? '1' : '0';
    }
    EXPECT_EQ(seen, record);
}

}  // namespace
