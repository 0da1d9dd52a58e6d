// Playing the alarm sound: bad files play nothing and say so once per
// spell, the test sink records what would sound, and on a real audio path
// (a private PulseAudio server) the samples of the file come out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../support/Correlate.h"
#include "../../support/PulseServer.h"
#include "platform/sound/Sound.h"

namespace fs = std::filesystem;

namespace {

const std::string kAlarm = std::string(QM_SOURCE_DIR) + "/data/sample/alarm.wav";

QCoreApplication& App() {
    static int argc = 1;
    static char arg0[] = "test";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

void PumpFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class SoundFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qm_sound_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    static std::string Alarm() {
        std::ifstream in(kAlarm, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static int Lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }
    fs::path dir;
};

TEST_F(SoundFiles, BadFilesPlayNothingAndSayWhyOncePerSpell) {
    const std::string good = Alarm();
    ASSERT_GT(good.size(), 1000u);
    std::string big = dir / "big.wav";
    {
        std::ofstream(big, std::ios::binary) << good;
        fs::resize_file(big, 100u << 20);  // 100 MB, sparse
    }
    struct Row {
        const char* what;
        std::string path;
        const char* why;
    } rows[] = {
        {"missing", (dir / "none.wav").string(), "no such file"},
        {"empty", Write("empty.wav", ""), "empty file"},
        {"text", Write("text.wav", "this is not a sound file at all"), "not a WAV file"},
        {"truncated", Write("cut.wav", good.substr(0, good.size() / 2)), "truncated samples"},
        {"no samples", Write("nodata.wav", good.substr(0, 36)), "no samples"},
        {"huge", big, "too large for an alarm sound"},
        {"a folder", dir.string(), "no such file"},
    };
    const std::string okFile = Write("ok.wav", good);
    SoundSink sink;
    for (const Row& r : rows) {
        EXPECT_EQ(CheckSoundFile(r.path), r.why) << r.what;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(sndPlaySoundA(r.path.c_str(), SND_ASYNC | SND_NODEFAULT)) << r.what;
        EXPECT_FALSE(sndPlaySoundA(r.path.c_str(), SND_ASYNC | SND_NODEFAULT)) << r.what;
        const std::string twice = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Lines(twice), 1) << r.what << ": " << twice;
        EXPECT_NE(twice.find(r.why), std::string::npos) << r.what;
        // A good play ends the spell: the next failure is told again.
        EXPECT_TRUE(sndPlaySoundA(okFile.c_str(), SND_ASYNC));
        testing::internal::CaptureStderr();
        sndPlaySoundA(r.path.c_str(), SND_ASYNC);
        EXPECT_EQ(Lines(testing::internal::GetCapturedStderr()), 1) << r.what;
        EXPECT_TRUE(sndPlaySoundA(okFile.c_str(), SND_ASYNC));
    }
    EXPECT_EQ(CheckSoundFile(okFile), "");
    // Only the good plays reached the sink.
    const auto plays = sink.Plays();
    ASSERT_EQ(plays.size(), 2 * std::size(rows));
    for (const SoundPlay& p : plays) EXPECT_EQ(p.file, okFile);
}

TEST_F(SoundFiles, TheSinkRecordsEachPlayWithItsTimeAndFlags) {
    const std::string file = Write("a.wav", Alarm());
    SoundSink outer;
    const auto t0 = std::chrono::steady_clock::now();
    {
        SoundSink inner;
        EXPECT_TRUE(sndPlaySoundA(file.c_str(), SND_ASYNC | SND_NODEFAULT));
        EXPECT_TRUE(sndPlaySoundA(file.c_str(), SND_SYNC));
        const auto plays = inner.Plays();
        ASSERT_EQ(plays.size(), 2u);
        EXPECT_EQ(plays[0].flags, unsigned(SND_ASYNC | SND_NODEFAULT));
        EXPECT_EQ(plays[1].flags, unsigned(SND_SYNC));
        EXPECT_GE(plays[0].at, t0);
        EXPECT_LE(plays[0].at, plays[1].at);
        inner.Clear();
        EXPECT_TRUE(inner.Plays().empty());
    }
    // The outer sink is back once the inner one is gone.
    EXPECT_TRUE(outer.Plays().empty());
    EXPECT_TRUE(sndPlaySoundA(file.c_str(), SND_ASYNC));
    EXPECT_EQ(outer.Plays().size(), 1u);
    EXPECT_FALSE(sndPlaySoundA(nullptr, SND_ASYNC));
    EXPECT_FALSE(sndPlaySoundA("", SND_ASYNC));
}

// Each test runs in a process of its own (the audio layer keeps its first
// server for the process).
TEST(SoundOutput, NoAudioServerPlaysNothingAndSaysSoOnce) {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/qm-no-server", 1);
    App();
    testing::internal::CaptureStderr();
    const bool first = sndPlaySoundA(kAlarm.c_str(), SND_ASYNC | SND_NODEFAULT);
    PumpFor(300);
    sndPlaySoundA(kAlarm.c_str(), SND_ASYNC | SND_NODEFAULT);
    PumpFor(300);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(first);
    // Our own lines only (the audio library writes its own complaint).
    int ours = 0;
    for (size_t at = err.find("sound: "); at != std::string::npos; at = err.find("sound: ", at + 1)) ++ours;
    EXPECT_EQ(ours, 1) << err;
    EXPECT_NE(err.find("alarm.wav: no audio output"), std::string::npos) << err;
}

TEST(SoundOutput, TheFileSoundsOnARealAudioPathAndARepeatRestartsIt) {
    PulseServer pulse;
    if (*pulse.Missing()) GTEST_SKIP() << pulse.Missing();
    ::setenv("PULSE_SERVER", pulse.Address().toLocal8Bit().constData(), 1);
    App();
    ASSERT_TRUE(pulse.StartRecording());
    PumpFor(300);
    // Two whole plays 1.2 s apart, then one cut short by a play 0.3 s later.
    EXPECT_TRUE(sndPlaySoundA(kAlarm.c_str(), SND_ASYNC | SND_NODEFAULT));
    PumpFor(1200);
    EXPECT_TRUE(sndPlaySoundA(kAlarm.c_str(), SND_ASYNC | SND_NODEFAULT));
    PumpFor(1200);
    EXPECT_TRUE(sndPlaySoundA(kAlarm.c_str(), SND_ASYNC | SND_NODEFAULT));
    PumpFor(300);
    EXPECT_TRUE(sndPlaySoundA(kAlarm.c_str(), SND_ASYNC | SND_NODEFAULT));
    PumpFor(1200);
    const std::vector<int16_t> rec = pulse.StopRecording();
    ASSERT_GT(rec.size(), size_t(PulseServer::kRate * 3));
    const std::vector<double> at =
        correlate::Occurrences(rec, correlate::WaveSamples(kAlarm), PulseServer::kRate);
    ASSERT_EQ(at.size(), 3u) << "found " << at.size();
    EXPECT_NEAR(at[1] - at[0], 1.2, 0.15);
    EXPECT_NEAR(at[2] - at[1], 1.5, 0.15);
}

}  // namespace
