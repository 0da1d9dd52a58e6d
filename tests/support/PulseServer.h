#pragma once
// A private PulseAudio server for one test: a null sink as the only output,
// its monitor recorded with parec. The program under test reaches it
// through PULSE_SERVER. Stopped when the object goes.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

class PulseServer {
public:
    static constexpr int kRate = 22050;  // of the recording, mono

    PulseServer() {
        const QString pulse = QStandardPaths::findExecutable("pulseaudio");
        parec_ = QStandardPaths::findExecutable("parec");
        if (pulse.isEmpty() || parec_.isEmpty()) {
            missing_ = "no pulseaudio or parec";
            return;
        }
        socket_ = dir_.filePath("native");
        QProcessEnvironment env = Base();
        server_.setProcessEnvironment(env);
        server_.setProgram(pulse);
        server_.setArguments({"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                              "--log-target=stderr", "--log-level=error",
                              "--load=module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1",
                              "--load=module-null-sink sink_name=qmnull rate=44100"});
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        DiesWithTest(server_);
        server_.start();
        if (!server_.waitForStarted(kStartMs)) {
            missing_ = "pulseaudio did not start";
            return;
        }
        if (!Within([&] { return QFile::exists(socket_); })) missing_ = "pulseaudio did not open its socket";
    }
    ~PulseServer() {
        StopRecording();
        Stop(server_);
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    const char* Missing() const { return missing_; }
    // The server's address for PULSE_SERVER.
    QString Address() const { return "unix:" + socket_; }
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = Base();
        env.insert("PULSE_SERVER", Address());
        return env;
    }

    // Records the null sink's monitor (s16 mono at kRate) until StopRecording;
    // returns once samples come in (the monitor takes a while to start).
    bool StartRecording() {
        recordFile_ = dir_.filePath("monitor.raw");
        QFile::remove(recordFile_);
        recorder_.setProcessEnvironment(Environment());
        recorder_.setStandardOutputFile(recordFile_);
        recorder_.setProgram(parec_);
        recorder_.setArguments({"-d", "qmnull.monitor", "--raw", "--format=s16le", "--channels=1",
                                "--rate=" + QString::number(kRate), "--latency-msec=20"});
        DiesWithTest(recorder_);
        recorder_.start();
        if (!recorder_.waitForStarted(kStartMs)) return false;
        return Within([&] { return QFileInfo(recordFile_).size() >= kRate / 5; });
    }
    // Samples recorded so far.
    qint64 Recorded() const { return QFileInfo(recordFile_).size() / 2; }
    std::vector<int16_t> StopRecording() {
        if (recorder_.state() == QProcess::NotRunning) return {};
        Stop(recorder_);
        return Samples();
    }
    // The newest `count` samples of the recording (fewer at its start).
    std::vector<int16_t> Tail(size_t count) const {
        std::vector<int16_t> out;
        QFile f(recordFile_);
        if (!f.open(QIODevice::ReadOnly)) return out;
        const qint64 size = f.size() / 2 * 2;
        const qint64 from = std::max<qint64>(0, size - qint64(count) * 2);
        f.seek(from);
        const QByteArray bytes = f.read(size - from);
        out.resize(size_t(bytes.size()) / 2);
        std::memcpy(out.data(), bytes.constData(), out.size() * 2);
        return out;
    }
    // What the recording holds so far.
    std::vector<int16_t> Samples() const {
        std::vector<int16_t> out;
        QFile f(recordFile_);
        if (!f.open(QIODevice::ReadOnly)) return out;
        const QByteArray bytes = f.readAll();
        out.resize(size_t(bytes.size()) / 2);
        std::memcpy(out.data(), bytes.constData(), out.size() * 2);
        return out;
    }

private:
    // Starting a server or a recorder takes seconds on a loaded machine.
    static constexpr int kStartMs = 30000;
    template <class Done>
    static bool Within(Done done) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > kStartMs) return false;
            QThread::msleep(20);
        }
        return true;
    }
    QProcessEnvironment Base() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir_.path());
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        env.insert("PULSE_RUNTIME_PATH", dir_.path());
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        return env;
    }
    // A test that dies without its destructors (a sanitizer's exit) must not
    // leave the server behind: it holds the test's output open, and ctest
    // waits on that until its time-out.
    static void DiesWithTest(QProcess& p) {
        p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
    static void Stop(QProcess& p) {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished();
        }
    }
    QTemporaryDir dir_;
    QString socket_, parec_, recordFile_;
    QProcess server_, recorder_;
    const char* missing_ = "";
};
