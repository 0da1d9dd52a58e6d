// The whole program on a virtual X server where something it needs is not
// there: what the start could not find is said once, after the start
// warning, in one box naming the files; the 3D view and F3 without their
// programs say so in a box. Each box is answered as a navigator would, by
// key or by click.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ConfigFixture.h"
#include "XProgram.h"
#include "shared/Services.h"
#include "tests/support/XvfbServer.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus\n"; }

using namespace xprogram;
namespace fs = std::filesystem;

namespace {

class XvfbProblemsTest : public StartFolderTest {
protected:
    QString Folder() const { return QString::fromStdString(dir_.string()); }
    QImage Shot(Probe& probe, const std::string& name) {
        const QString path = QString::fromStdString((dir_ / (name + ".png")).string());
        probe.Ask("shot " + path);
        QImage img(path);
        if (const char* keep = std::getenv("QM_KEEP_SHOTS")) img.save(QString(keep) + "/" + name.c_str() + ".png");
        return img;
    }
};

TopWindow Window(const QProcessEnvironment& env, const QString& title) {
    for (const TopWindow& w : TopWindows(env))
        if (w.title == title) return w;
    return {};
}

// The open box's text, as its labels show it (with its line breaks).
QString BoxText(Probe& probe) {
    QStringList lines;
    for (const QString& l : probe.Ask("labels")) lines << l;
    return lines.join('\n');
}

// Presses a key at the window until it has gone (it may map before it takes keys).
bool AnswerByKey(const QProcessEnvironment& env, const QString& title, const char* key) {
    return WaitFor(
        [&] {
            const TopWindow box = Window(env, title);
            if (box.rect.isEmpty()) return true;
            RunClient(env, "xdotool", {"windowfocus", "--sync", box.id});
            RunClient(env, "xdotool", {"key", key});
            return WaitFor([&] { return Window(env, title).rect.isEmpty(); }, 2000);
        },
        30000);
}

int Count(const QString& text, const QString& what) { return text.count(what); }

// No chart palette and a tide folder that is not there: after the start
// warning one box names both, answered by Return; nothing says it again.
TEST_F(XvfbProblemsTest, WhatTheStartCannotFindIsSaidOnceAfterTheWarning) {
    if (!HaveTool("xdotool") || !HaveTool("xwininfo")) GTEST_SKIP() << "xdotool or xwininfo missing";
    XvfbServer server("1280x1024x24");
    if (*server.Missing()) GTEST_SKIP() << server.Missing();
    WriteIni(HarbourFolder() + "TIDES=" + (dir_ / "tides").string() + "\n[LICENSE]\nAsWindow=0\n");
    fs::remove(dir_ / "ECPALETT.INI");
    QProcessEnvironment env = server.Environment();
    env.insert("QM_PROBE_SHOWN_BOX", kProblemCaption);
    Probe probe(env, Folder());
    // The frame shows once the start warning (answered by the probe) is gone.
    ASSERT_TRUE(WaitForFrame(probe)) << probe.Errors().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !Window(env, kProblemCaption).rect.isEmpty(); }, 30000)) << "no box";
    ASSERT_TRUE(WaitFor([&] { return probe.Value("modal", "modal") == kProblemCaption; }, 15000));
    const QString text = BoxText(probe);
    const QString palette = QString::fromStdString((dir_ / "ECPALETT.INI").string());
    const QString tides = QString::fromStdString((dir_ / "tides").string());
    EXPECT_TRUE(text.contains("The chart palette " + palette +
                              " is missing: the chart is drawn without its colours, the same in every colour scheme."))
        << text.toStdString();
    EXPECT_TRUE(text.contains("The tide folder " + tides + " is missing: there are no tide predictions."))
        << text.toStdString();
    Shot(probe, "problems-at-start");
    ASSERT_TRUE(AnswerByKey(env, kProblemCaption, "Return")) << "the box stays";
    // The chart goes on (its scale is written) with no box after it.
    EXPECT_FALSE(probe.Value("texts", "scale").isEmpty());
    EXPECT_TRUE(probe.Ask("modal").empty());
    probe.Ask("off");
    int code = -1;
    ASSERT_TRUE(probe.Ended(30000, &code));
    EXPECT_EQ(code, 0);
    const QString err = probe.Errors();
    EXPECT_EQ(Count(err, "box: " + QString(kProblemCaption)), 1) << err.toStdString();
    EXPECT_EQ(Count(err, "quillmap: The chart palette "), 1) << err.toStdString();
}

// The 3D view with a viewer that is not installed, and F3 with the
// place-name program not installed: each press gets a box naming what is
// missing, one answered by Escape, the other by a click on its OK. Printout
// says on the status line where the screen went.
TEST_F(XvfbProblemsTest, TheThreeDViewF3AndPrintoutSayWhatBecameOfThem) {
    if (!HaveTool("xdotool") || !HaveTool("xwininfo")) GTEST_SKIP() << "xdotool or xwininfo missing";
    XvfbServer server("1280x1024x24");
    if (*server.Missing()) GTEST_SKIP() << server.Missing();
    WriteIni(HarbourFolder() + "[LICENSE]\nAsWindow=0\n");
    std::ofstream(dir_ / "platform.ini") << "[Commands]\nViewer3D=qm-no-such-viewer --start\n";
    QProcessEnvironment env = server.Environment();
    // The view link gives the 3D button; the place-name link lets F3 start its program.
    env.insert("LD_LIBRARY_PATH", QM_LINK_LIBRARY_DIR);
    env.insert("QUILLMAP_LINK_NAMESPACE", QString("qm-problems-%1").arg(::getpid()));
    env.insert("QM_PROBE_SHOWN_BOX", "3D presentation|Place names");
    Probe probe(env, Folder());
    ASSERT_TRUE(WaitForFrame(probe)) << probe.Errors().toStdString();

    QRect button;
    ASSERT_TRUE(WaitFor([&] { return !(button = probe.Rect("button 134", "button")).isEmpty(); }, 15000));
    ClickAt(env, button.center());
    ASSERT_TRUE(WaitFor([&] { return !Window(env, "3D presentation").rect.isEmpty(); }, 30000)) << "no box";
    ASSERT_TRUE(WaitFor([&] { return probe.Value("modal", "modal") == "3D presentation"; }, 15000));
    QString text = BoxText(probe);
    EXPECT_TRUE(text.contains("The 3D viewer cannot be started:\nqm-no-such-viewer: not found\n"
                              "(platform.ini, [Commands] Viewer3D)"))
        << text.toStdString();
    Shot(probe, "problems-3d");
    ASSERT_TRUE(AnswerByKey(env, "3D presentation", "Escape")) << "the box stays";

    RunClient(env, "xdotool", {"search", "--onlyvisible", "--name", "^Quillmap", "windowfocus", "--sync", "%1"});
    RunClient(env, "xdotool", {"key", "F3"});
    ASSERT_TRUE(WaitFor([&] { return !Window(env, "Place names").rect.isEmpty(); }, 30000)) << "no box for F3";
    ASSERT_TRUE(WaitFor([&] { return probe.Value("modal", "modal") == "Place names"; }, 15000));
    text = BoxText(probe);
    EXPECT_TRUE(text.contains("The place-name program cannot be started:")) << text.toStdString();
    EXPECT_TRUE(text.contains("/zavaruza/vdf5/dfrun.exe: not found")) << text.toStdString();
    Shot(probe, "problems-f3");
    // OK by a click.
    ASSERT_TRUE(WaitFor(
        [&] {
            if (Window(env, "Place names").rect.isEmpty()) return true;
            for (const QString& l : probe.Ask("widgets")) {
                const QStringList f = l.split(' ');
                if (f.size() >= 7 && f[0] == "button" && f.mid(6).join(' ').contains("OK"))
                    ClickAt(env, QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt()).center());
            }
            return WaitFor([&] { return Window(env, "Place names").rect.isEmpty(); }, 2000);
        },
        30000))
        << "the box stays";

    // Printout says where the screen went.
    ASSERT_TRUE(WaitFor([&] { return !(button = probe.Rect("button 138", "button")).isEmpty(); }, 15000));
    // The pointer reaching the tool bar says "Quillmap menu" at a later
    // cycle, which under load can come after the click and take the status
    // line from the Printout text: a navigator would click again, and so
    // does this test until the text stands.
    RunClient(env, "xdotool", {"mousemove", QString::number(button.center().x()), QString::number(button.center().y())});
    WaitFor([&] { return probe.Value("status", "status") == "Quillmap menu"; }, 5000);
    EXPECT_TRUE(WaitFor(
        [&] {
            ClickAt(env, button.center());
            return WaitFor(
                [&] { return probe.Value("status", "status") == "Printout: the screen is on the clipboard."; }, 3000);
        },
        30000))
        << probe.Value("status", "status").toStdString();
    probe.Ask("off");
    int code = -1;
    ASSERT_TRUE(probe.Ended(30000, &code));
    EXPECT_EQ(code, 0);
}

}  // namespace
