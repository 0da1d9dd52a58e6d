// The whole program on a virtual X server, driven as a navigator would:
// clicks on its buttons, NMEA through a pseudo-terminal, and what its frame
// and status bar show.
#include <gtest/gtest.h>

#include <QImage>
#include <QSet>
#include <filesystem>
#include <fstream>
#include <string>

#include "ConfigFixture.h"
#include "XProgram.h"
#include "tests/platform/serial/PtyPair.h"
#include "tests/support/XvfbServer.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus\n"; }

using namespace xprogram;

namespace {

// Distinct colours in a band of the screenshot.
int Colours(const QImage& img, const QRect& r) {
    QSet<QRgb> seen;
    const QRect in = r.intersected(img.rect());
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = in.left(); x <= in.right(); ++x) seen.insert(img.pixel(x, y));
    return int(seen.size());
}

std::string Nmea(const std::string& body) {
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

class XvfbProgramTest : public StartFolderTest {
protected:
    QString Folder() const { return QString::fromStdString(dir_.string()); }
    // The frame is up once the probe can tell where it lies.
    static bool WaitForFrame(Probe& probe) {
        return WaitFor([&] { return !probe.Rect("rects", "frame").isEmpty(); }, 15000);
    }
};

TEST_F(XvfbProgramTest, RealWindowShowsToolBarAndStatusBar) {
    XvfbServer server("1280x1024x24");
    if (*server.Missing()) GTEST_SKIP() << server.Missing();
    // Full-screen frame, as on the bridge.
    WriteIni("[DIRECTORY]\nCM93ROOT=charts\n[LICENSE]\nAsWindow=0\n");
    Probe probe(server.Environment(), Folder());
    ASSERT_TRUE(WaitForFrame(probe)) << probe.Errors().toStdString();
    const QString shot = QString::fromStdString((dir_ / "shot.png").string());
    probe.Ask("shot " + shot);
    const QRect toolbar = probe.Rect("rects", "toolbar");
    const QRect statusbar = probe.Rect("rects", "statusbar");
    probe.Ask("off");
    int code = -1;
    ASSERT_TRUE(probe.Ended(10000, &code));
    EXPECT_EQ(code, 0) << probe.Errors().toStdString();
    QImage img(shot);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 1280);
    ASSERT_FALSE(toolbar.isEmpty());
    ASSERT_FALSE(statusbar.isEmpty());
    EXPECT_LT(toolbar.top(), 40);                       // at the top of the screen
    EXPECT_GT(statusbar.bottom(), img.height() - 40);   // and the status bar at the bottom
    EXPECT_GT(Colours(img, toolbar), 3);                 // buttons drawn, not a blank band
    EXPECT_GT(Colours(img, statusbar), 3);               // gadget borders and text
}

// The scale and zoom follow the band and zoom buttons, the own position
// follows the fixes, and a lost fix shows at once; every text is on the
// screen as the gadget paints it.
TEST_F(XvfbProgramTest, StatusBarFollowsTheChartAndTheFix) {
    XvfbServer server("1280x1024x24");
    if (*server.Missing()) GTEST_SKIP() << server.Missing();
    if (!HaveTool("xdotool") || !HaveTool("xwininfo")) GTEST_SKIP() << "xdotool or xwininfo missing";
    PtyPair gps;
    ASSERT_TRUE(gps.Ok());
    const std::filesystem::path src = QM_SOURCE_DIR;
    std::filesystem::copy_file(src / "data/sample/ECPALETT.INI", dir_ / "ECPALETT.INI");
    WriteIni("[DIRECTORY]\nCM93ROOT=" + (src / "data/charts/testhavn").string() +
             "\n[DICTIONARY]\nCM93ATTR.DIC=" + (src / "data/sample/dictionary").string() +
             "\n[LICENSE]\nAsWindow=0\n[CM93LIB]\nComport1=COM1:4800,n,8,1\n");
    std::ofstream(dir_ / "platform.ini") << "[Ports]\nCOM1=" << gps.path << "\n";

    const QProcessEnvironment env = server.Environment();
    Probe probe(env, Folder());
    ASSERT_TRUE(WaitForFrame(probe)) << probe.Errors().toStdString();
    auto text = [&](const char* key) { return probe.Value("texts", key); };
    auto shows = [&](const char* key, const QString& want) {
        return WaitFor([&] { return text(key) == want; }, 3000);
    };
    auto click = [&](int command) {
        const QRect b = probe.Rect("button " + QString::number(command), "button");
        ASSERT_FALSE(b.isEmpty()) << command;
        ClickAt(env, b.center());
    };
    auto onScreen = [&] { return WaitFor([&] { return probe.Ask("shown") == std::vector<QString>{"shown"}; }, 2000); };
    const QString position = QString::fromLatin1(" 55\xB0 58.501 N|  3\xB0 31.202 E");

    // The first chart, the global band, shows its scale; no position yet.
    EXPECT_TRUE(shows("scale", "1: 20 000 000"));
    EXPECT_EQ(text("zoom"), "x 1");
    EXPECT_EQ(text("ship"), "|");
    EXPECT_EQ(text("gps"), "GPS ERROR!");
    EXPECT_TRUE(onScreen());

    click(110);  // World map
    EXPECT_TRUE(shows("scale", "1: 3 000 000"));
    click(108);  // zoom in
    EXPECT_TRUE(shows("zoom", "x 2"));
    EXPECT_EQ(text("scale"), "1: 1 500 000");
    EXPECT_TRUE(onScreen());
    // The tool bar rebuilt for the night scheme keeps the zoom.
    click(105);
    EXPECT_TRUE(WaitFor([&] { return probe.Rect("button 105", "button") != QRect(); }, 2000));
    EXPECT_EQ(text("zoom"), "x 2");
    EXPECT_TRUE(onScreen());

    // Two fixes: the first only primes.
    gps.Send(Nmea("GPRMC,120000.00,A,5558.5000,N,00331.2000,E,5.5,87.5,050321,,,A"));
    gps.Send(Nmea("GPRMC,120001.00,A,5558.5010,N,00331.2020,E,5.5,87.5,050321,,,A"));
    EXPECT_TRUE(shows("ship", position));
    EXPECT_EQ(text("gps"), " GPS ok");
    EXPECT_TRUE(onScreen());

    // The receiver loses the fix: the gadget says so, the last position stays.
    gps.Send(Nmea("GPRMC,120002.00,V,,,,,,,050321,,,N"));
    EXPECT_TRUE(shows("gps", "GPS ERROR!"));
    EXPECT_EQ(text("ship"), position);
    EXPECT_TRUE(onScreen());

    probe.Ask("off");
    int code = -1;
    ASSERT_TRUE(probe.Ended(10000, &code));
    EXPECT_EQ(code, 0);
}

}  // namespace
