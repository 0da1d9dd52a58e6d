// The overview chart in the whole program on a virtual X server: the tool-bar
// button "Extra chart" shows it in the chart window's top right corner, one
// band smaller and centred on the main chart, with the island where its view
// puts it; its three buttons zoom in, re-centre and zoom out while the main
// chart around it stays as it was; the button again takes it away.
#include <gtest/gtest.h>

#include <QImage>
#include <QStringList>
#include <cmath>
#include <filesystem>

#include "ConfigFixture.h"
#include "XProgram.h"
#include "tests/support/XvfbServer.h"

using namespace xprogram;

namespace {

class XvfbOverviewTest : public StartFolderTest {
protected:
    QString Folder() const { return QString::fromStdString(dir_.string()); }
    QImage Shot(Probe& probe, const char* name) {
        const std::string file = (dir_ / name).string();
        probe.Ask(QString::fromStdString("shot " + file));
        return QImage(QString::fromStdString(file));
    }
};

struct Overview {
    QRect frame, client;
    int band = -1;
    long scale = 0;
    double lon = 0, lat = 0;
};

Overview OverviewOf(Probe& probe) {
    Overview o;
    for (const QString& l : probe.Ask("overview")) {
        const QStringList f = l.split(' ');
        if (f[0] == "frame" && f.size() == 5) o.frame = QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
        if (f[0] == "client" && f.size() == 5)
            o.client = QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
        if (f[0] == "band" && f.size() == 2) o.band = f[1].toInt();
        if (f[0] == "scale" && f.size() == 2) o.scale = f[1].toLong();
        if (f[0] == "centre" && f.size() == 3) o.lon = f[1].toDouble(), o.lat = f[2].toDouble();
    }
    return o;
}

QPoint InOverview(Probe& probe, double lon, double lat) {
    return PointOf(probe.Value(QString("overviewpoint %1 %2").arg(lon, 0, 'f', 6).arg(lat, 0, 'f', 6), "screen"));
}

// Pixels that differ between two screenshots inside `area`, outside `except`.
int Changed(const QImage& a, const QImage& b, const QRect& area, const QRect& except) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!except.contains(x, y) && a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

TEST_F(XvfbOverviewTest, ExtraChartShowsTheSurroundingsAndItsButtonsZoom) {
    XvfbServer server("1280x1024x24");
    if (*server.Missing()) GTEST_SKIP() << server.Missing();
    if (!HaveTool("xdotool")) GTEST_SKIP() << "no xdotool";
    WriteIni(HarbourFolder() + "[LICENSE]\nAsWindow=0\n");
    const QProcessEnvironment env = server.Environment();
    Probe probe(env, Folder());
    ASSERT_TRUE(WaitFor([&] { return !probe.Rect("rects", "frame").isEmpty(); }, 60000))
        << probe.Errors().toStdString();
    // The main chart in the approach band (1:30,000) at the island's west end.
    ASSERT_TRUE(ZoomInAt(env, probe, 3.5150, 55.9980, 30000)) << "the clicks did not zoom in";
    const QRect chart = probe.Rect("chart", "chart");
    ASSERT_FALSE(chart.isEmpty());
    const QStringList centre = probe.Value("centre", "centre").split(' ');
    ASSERT_EQ(centre.size(), 2);

    const QRect button = probe.Rect("button 106", "button");
    ASSERT_FALSE(button.isEmpty());
    ClickAt(env, button.center());
    Overview o;
    ASSERT_TRUE(WaitFor([&] { return !(o = OverviewOf(probe)).frame.isEmpty(); }, 10000)) << "no overview";
    // 400 x 355 in the chart's top right corner, the coastal band (charts of
    // band 3 at the centre), on the main chart's centre.
    EXPECT_EQ(o.frame.size(), QSize(400, 355));
    EXPECT_EQ(o.frame.right(), chart.right());
    EXPECT_EQ(o.frame.top(), chart.top());
    EXPECT_EQ(o.band, 3);
    EXPECT_EQ(o.scale, 100000);
    EXPECT_NEAR(o.lon, centre[0].toDouble(), 1e-5);
    EXPECT_NEAR(o.lat, centre[1].toDouble(), 1e-5);
    // The whole main chart lies inside it.
    for (const QPoint& corner : {chart.topLeft(), chart.bottomRight(), chart.topRight(), chart.bottomLeft()}) {
        const QStringList g = probe.Value(QString("geo %1 %2").arg(corner.x()).arg(corner.y()), "geo").split(' ');
        ASSERT_EQ(g.size(), 2);
        EXPECT_TRUE(o.client.contains(InOverview(probe, g[0].toDouble(), g[1].toDouble())));
    }
    // The island where the overview's view puts it: land inside, and its
    // east end (a coastline vertex) within 2 pixels, water beyond.
    QImage shot;
    ASSERT_TRUE(WaitFor([&] {
        shot = Shot(probe, "overview.png");
        const QPoint land = InOverview(probe, 3.52, 56.0);
        return !shot.isNull() && shot.pixel(land) == shot.pixel(InOverview(probe, 3.50, 56.002));
    }, 10000));
    const QRgb land = shot.pixel(InOverview(probe, 3.52, 56.0));
    const QPoint east = InOverview(probe, 3.566016, 56.0);
    EXPECT_EQ(shot.pixel(east - QPoint(4, 0)), land);
    EXPECT_NE(shot.pixel(east + QPoint(4, 0)), land);
    const QPoint sea = InOverview(probe, 3.575, 56.0);
    ASSERT_TRUE(o.client.contains(sea));
    EXPECT_NE(shot.pixel(sea), land);

    // Left: one band larger at the pointer; the main chart stays.
    const QPoint at = InOverview(probe, 3.52, 56.0);
    ClickAt(env, at);
    ASSERT_TRUE(WaitFor([&] { return OverviewOf(probe).band == 4; }, 10000));
    o = OverviewOf(probe);
    EXPECT_EQ(o.scale, 30000);
    EXPECT_NEAR(o.lon, 3.52, 2e-3);
    EXPECT_NEAR(o.lat, 56.0, 2e-3);
    RunClient(env, "xdotool", {"mousemove_relative", "--", "2", "2"});
    EXPECT_TRUE(WaitFor([&] { return ShownScale(probe) == 30000; }, 5000));
    QImage after;
    ASSERT_TRUE(WaitFor([&] {
        after = Shot(probe, "after.png");
        return !after.isNull() && after.pixel(InOverview(probe, 3.52, 56.0)) == land;
    }, 10000));
    // The main chart between the boxes at its left and the overview.
    const QRect mainArea(chart.left() + 260, chart.top() + 120, o.frame.left() - chart.left() - 280,
                         chart.height() - 240);
    EXPECT_EQ(Changed(shot, after, mainArea, o.frame), 0);

    // Middle: re-centred on the pointer, the band kept.
    const QPoint west = InOverview(probe, 3.50, 56.005);
    RunClient(env, "xdotool", {"mousemove", QString::number(west.x()), QString::number(west.y()), "click", "2"});
    ASSERT_TRUE(WaitFor([&] { return std::abs(OverviewOf(probe).lon - 3.50) < 2e-3; }, 10000));
    o = OverviewOf(probe);
    EXPECT_EQ(o.band, 4);
    EXPECT_NEAR(o.lat, 56.005, 2e-3);
    // Right: one band smaller again.
    QThread::msleep(600);  // no double click
    RunClient(env, "xdotool", {"click", "3"});
    ASSERT_TRUE(WaitFor([&] { return OverviewOf(probe).band == 3; }, 10000));
    EXPECT_EQ(OverviewOf(probe).scale, 100000);
    // The scale gadget shows the overview's scale, not the main chart's 1:30,000.
    RunClient(env, "xdotool", {"mousemove_relative", "--", "2", "2"});
    EXPECT_TRUE(WaitFor([&] { return ShownScale(probe) == 100000; }, 5000)) << ShownScale(probe);

    // The button again: gone.
    ClickAt(env, button.center());
    EXPECT_TRUE(WaitFor([&] { return OverviewOf(probe).frame.isEmpty(); }, 10000));
    probe.Ask("off");
    int code = -1;
    ASSERT_TRUE(probe.Ended(10000, &code));
}

}  // namespace
