#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstring>
#include <string>
#include <vector>

#include "chart/ChartState.h"
#include "dialogs/DialogGlobals.h"
#include "dialogs/DialogText.h"
#include "dialogs/MapDialog.h"
#include "platform/chart/Present.h"
#include "shared/Globals.h"
#include "tests/dialogs/DialogTestApp.h"

using namespace dialogtest;

namespace {

// ---- texts --------------------------------------------------------------------

TEST(DialogText, TravelTime) {
    struct Case {
        float distance, speed;
        const char* expected;
    };
    // The form depends on the length: minutes and seconds below an hour, hours and minutes below a
    // day, days as well from 24 hours on. 291 nm at 6 kn is 48.5 hours, so "2 d. 0 h. 30 m." with
    // the zero hours kept. A speed of zero or less has no travel time and gives dots.
    const Case cases[] = {
        {3, 6, "30 m. 00 s."},        {1, 4, "15 m. 00 s."},          {1, 7.5f, "8 m. 00 s."},
        {6, 6, "1 h. 00 m."},         {25, 10, "2 h. 30 m."},         {144, 6, "1 d. 0 h. 00 m."},
        {180, 6, "1 d. 6 h. 00 m."},  {291, 6, "2 d. 0 h. 30 m."},    {5, 0, ".............. "},
        {5, -2, ".............. "},
    };
    for (const Case& c : cases) {
        char out[kTravelTimeSize];
        FormatTravelTime(c.distance, c.speed, out);
        EXPECT_STREQ(out, c.expected) << c.distance << " nm at " << c.speed << " kn";
    }
}

TEST(DialogText, TravelTimeNeverPassesItsTwentyCharacters) {
    // 1e9 nm at 1e-30 kn would be 1e39 hours, more than a float can hold (about 3.4e38), so the
    // formatter has to cope with overflow as well as with very long times.
    for (float speed : {1e-3f, 1e-30f, 0.5f}) {
        char out[40];
        // The buffer is larger than the formatter may use. A mark that has changed at or after
        // kTravelTimeSize shows a write past the end without harming the test's own memory.
        std::memset(out, '#', sizeof out);
        FormatTravelTime(1e9f, speed, out);
        EXPECT_LE(std::strlen(out), kTravelTimeSize - 1) << speed;
        for (std::size_t i = kTravelTimeSize; i < sizeof out; ++i) EXPECT_EQ(out[i], '#') << speed;
    }
}

TEST(DialogText, DigitGroups) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Groups of three are counted leftwards from the decimal point, or from the end if there is
    // none; the decimals stay as they are. So 12345.67 becomes 12 345.67 and 999.5 is unchanged.
    const Case cases[] = {
        {"", ""},
        {"5", "5"},
        {"123", "123"},
        {"1234", "1 234"},
        {"12345.67", "12 345.67"},
        {"123456", "123 456"},
        {"1234567", "1 234 567"},
        {"1000000.25", "1 000 000.25"},
        {"1234567890", "1 234 567 890"},
        {"999.5", "999.5"},
    };
    for (const Case& c : cases) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", c.in);
        // Both sides are char pointers, so this compares addresses: the text is grouped in place
        // and the caller's own buffer is returned.
        EXPECT_EQ(GroupThousands(buf, sizeof buf), buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    // The grouped text is cut to the caller's buffer.
    char small[6] = "12345";
    // "12 345" would need seven bytes with its null. Six bytes leave room for five characters, so
    // the last digit is lost.
    EXPECT_STREQ(GroupThousands(small, sizeof small), "12 34");
}

// ---- colours ------------------------------------------------------------------

struct SchemeGuard {
    // Read when the guard is made and written back by its destructor, so the scheme returns even
    // if the test is left early.
    int32_t saved = gPaletteScheme;
    ~SchemeGuard() { gPaletteScheme = saved; }
};

TEST(DialogColours, SwatchColourPerScheme) {
    SchemeGuard guard;
    // One brightness for each scheme 0 to 3; the last two share 127. Scheme and index combine
    // freely: the index picks the channels, the scheme how bright they are.
    const int intensity[4] = {255, 191, 127, 127};
    // Which of red, green and blue carry the intensity, per colour index 0..7.
    const bool lit[8][3] = {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 1}, {0, 0, 0}, {1, 0, 0}};
    for (int scheme = 0; scheme < 4; ++scheme) {
        gPaletteScheme = scheme;
        const int b = intensity[scheme];
        for (int index = 0; index < 8; ++index) {
            const TColor expected(lit[index][0] ? b : 0, lit[index][1] ? b : 0, lit[index][2] ? b : 0);
            EXPECT_EQ(GetSwatchColor(index), expected.GetValue()) << "scheme " << scheme << " index " << index;
        }
    }
    gPaletteScheme = 1;
    // A plain number beside the table: index 4 lights red and green, and scheme 1 has the
    // intensity 191.
    EXPECT_EQ(GetSwatchColor(4), TColor(191, 191, 0).GetValue());
}

TEST(DialogColours, ObjectColourFromTheColourMap) {
    SchemeGuard guard;
    // In a Windows colour value, 0x01 in the top byte marks the low 16 bits as a palette index
    // instead of red, green and blue. A map entry of 5 would give 0x1000005.
    auto entryColour = [](int entry) { return 0x1000000u + (_anSp57ColorsMap[entry] & 0xFFFFu); };
    const int dayEntries[8] = {2, 2, 15, 4, 12, 14, 0, 2};
    for (int scheme = 0; scheme < 4; ++scheme) {
        gPaletteScheme = scheme;
        for (int index = 0; index < 8; ++index) {
            // Index 4 alone depends on the scheme: map entry 12 in scheme 0, entry 11 in the
            // others. The remaining indices use one entry throughout.
            const int entry = index == 4 && scheme != 0 ? 11 : dayEntries[index];
            EXPECT_EQ(GetObjectColor(index), entryColour(entry)) << "scheme " << scheme << " index " << index;
            EXPECT_TRUE(TColor(GetObjectColor(index)).IsPaletteIndex());
        }
    }
}

// ---- the swatch control ---------------------------------------------------------

class TSwatchDlg : public TMapDialog {
public:
    explicit TSwatchDlg(TWindow* chart) : TMapDialog(chart, 5) {
        // Made in the constructor, so the control object is there before Create builds the window
        // that holds item 510.
        swatch = new TColorControl(this, 510, TColor(255, 0, 0).GetValue());
    }
    void CmSwatch() { ++clicks; }
    TColorControl* swatch;
    int clicks = 0;
    DECLARE_RESPONSE_TABLE(TSwatchDlg);
};
// Ties notification code 1 from child 510 to CmSwatch; the click count therefore proves that the
// swatch reports under its own id.
DEFINE_RESPONSE_TABLE1(TSwatchDlg, TMapDialog)
    EV_CHILD_NOTIFY(510, 1, CmSwatch),
END_RESPONSE_TABLE;

QRgb CentrePixel(QWidget* w) {
    // grab paints the widget into an image at the moment of the call, so a new colour shows
    // without pumping events. The centre keeps clear of any border.
    const QImage shot = w->grab().toImage();
    return shot.pixel(shot.width() / 2, shot.height() / 2);
}

TEST(DialogSwatch, PaintsItsColourRepaintsOnSetAndNotifiesByItsId) {
    QtApp();
    TChartStandIn chart(20, 30, 700, 500);
    ASSERT_TRUE(chart.Create());
    TSwatchDlg dlg(&chart);
    ASSERT_TRUE(dlg.Create());
    QWidget* w = dlg.ControlWidget(510);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(dlg.swatch->GetClassName(), "ColorControl");
    EXPECT_EQ(CentrePixel(w), qRgb(255, 0, 0));
    dlg.swatch->SetColor(TColor(0, 0, 255).GetValue());
    EXPECT_EQ(dlg.swatch->Color, TColor(0, 0, 255).GetValue());
    EXPECT_EQ(CentrePixel(w), qRgb(0, 0, 255));
    Click(w);
    EXPECT_EQ(dlg.clicks, 1);
    dlg.Destroy(IDCANCEL);
}

// ---- placing over the chart -------------------------------------------------------

class TPlacedDlg : public TMapDialog {
public:
    // The flag is stored in the constructor because SetupWindow, which needs it, runs later,
    // inside Create.
    TPlacedDlg(TWindow* chart, bool centreOnly) : TMapDialog(chart, 1), centreOnly_(centreOnly) {}
    void SetupWindow() override {
        // The base set-up comes first: the window has to exist at its final size before it can be
        // placed.
        TMapDialog::SetupWindow();
        PlaceOnChart(centreOnly_);
        placed = GetWindowRect();
    }
    TRect placed;  // where the set-up put it, before the platform adds a frame

private:
    bool centreOnly_;
};

// Plays the 3D viewer's side of the link: it hands out a window rectangle and notes what the
// dialog does to the status word and the tool buttons. The installed functions hold this object's
// address, so it must not move, and its destructor clears gDialogLinks before that address goes
// stale.
struct ViewLinkStandIn {
    int32_t width = 0, height = 0, left = 0, top = 0;
    uint16_t statusA = 0x0041;
    int recordReads = 0;
    std::vector<int> raised;
    void Install() {
        gDialogLinks.getViewRecord = [this](void* record, int length) {
            ++recordReads;
            EXPECT_EQ(length, 96);
            auto* bytes = static_cast<uint8_t*>(record);
            const int32_t rect[4] = {width, height, left, top};
            // The viewer's rectangle fills the last 16 of the 96 bytes, as four 32-bit numbers in
            // the order width, height, left, top.
            std::memcpy(bytes + 80, rect, sizeof rect);
            return 1;
        };
        gDialogLinks.getViewStatusA = [this] { return statusA; };
        gDialogLinks.putViewStatusA = [this](uint16_t w) { statusA = w; };
        gDialogLinks.raiseToolButton = [this](int command) { raised.push_back(command); };
    }
    ~ViewLinkStandIn() { gDialogLinks = {}; }
};

TEST(DialogPlacement, OverTheChartAndBesideTheViewer) {
    QtApp();
    // Client 700 x 500 at (20, 30); the switch-off template is 192 x 62.
    TChartStandIn chart(20, 30, 700, 500);
    ASSERT_TRUE(chart.Create());
    chart.ShowWindow(SW_SHOWNORMAL);
    const TRect cr = chart.GetWindowRect();
    // The centred offsets are (700 - 192) / 2 = 254 and (500 - 62) / 2 = 219 from the chart
    // window's corner.
    const int centredX = cr.left + (700 - 192) / 2, centredY = cr.top + (500 - 62) / 2;
    struct Case {
        const char* name;
        bool centreOnly, view3D, wide;
        int32_t viewerWidth, viewerHeight, viewerLeft, viewerTop;
        int x, y;
        bool viewEnds;
    };
    // The first three cases must ignore the viewer. With its left edge at 500, the 192 wide dialog
    // ends there and starts at 308. With the edge at exactly 192 the left side no longer counts as
    // room, and the dialog goes 4 pixels below the viewer, at 40 + 200 + 4 = 244. In the last case
    // neither place is found, so the 3D view is ended and the dialog centred.
    const Case cases[] = {
        {"centre only", true, true, false, 400, 300, 600, 40, centredX, centredY, false},
        {"3D view off", false, false, false, 400, 300, 600, 40, centredX, centredY, false},
        {"wide desktop", false, true, true, 400, 300, 600, 40, centredX, centredY, false},
        {"room left of the viewer", false, true, false, 300, 200, 500, 40, 500 - 192, centredY, false},
        {"viewer at the very left", false, true, false, 300, 200, 192, 40, centredX, 40 + 200 + 4, false},
        {"no room left nor below", false, true, false, 790, 400, 5, 40, centredX, centredY, true},
    };
    for (const Case& c : cases) {
        ViewLinkStandIn link;
        link.width = c.viewerWidth, link.height = c.viewerHeight, link.left = c.viewerLeft, link.top = c.viewerTop;
        link.Install();
        g3DViewOn = c.view3D;
        gWideDesktop = c.wide;
        TPlacedDlg dlg(&chart, c.centreOnly);
        ASSERT_TRUE(dlg.Create()) << c.name;
        const TRect r = dlg.placed;
        EXPECT_EQ(r.left, c.x) << c.name;
        EXPECT_EQ(r.top, c.y) << c.name;
        EXPECT_EQ(r.Width(), 192) << c.name << ": the size stays";
        // The record is to be read once, and only if the viewer's place can matter.
        const bool consulted = !c.centreOnly && c.view3D && !c.wide;
        EXPECT_EQ(link.recordReads, consulted ? 1 : 0) << c.name;
        if (c.viewEnds) {
            // Ending the view adds bit 0x0200 to 0x0041; the bits already set must stay.
            EXPECT_EQ(link.statusA, 0x0241) << c.name;
            EXPECT_EQ(link.raised, std::vector<int>{134}) << c.name;
            EXPECT_EQ(g3DViewOn, 0) << c.name;
        } else {
            EXPECT_EQ(link.statusA, 0x0041) << c.name;
            EXPECT_TRUE(link.raised.empty()) << c.name;
            EXPECT_EQ(g3DViewOn, c.view3D) << c.name;
        }
        dlg.Destroy(IDCANCEL);
    }
    g3DViewOn = 0;
    gWideDesktop = 0;
}

// ---- the modal convention -----------------------------------------------------------

// A dialog that follows the convention: catches the pointer, takes the mouse
// mode, and gives both back in CanClose only.
class TCatchDlg : public TMapDialog {
public:
    explicit TCatchDlg(TWindow* chart) : TMapDialog(chart, 1) {}
    void SetupWindow() override {
        TMapDialog::SetupWindow();
        // Confines the pointer to the dialog and takes mouse mode 8, as the tests below confirm.
        // It follows the base set-up because it needs the finished window.
        CatchPointer(101, 4, 4, true);
    }
    bool CanClose() override {
        ReleasePointer();
        gMouseMode = 0;
        return true;
    }
};

TEST(DialogConvention, PointerAndMouseModeComeBackHoweverTheDialogEnds) {
    QtApp();
    TChartStandIn chart(20, 30, 700, 500);
    ASSERT_TRUE(chart.Create());
    chart.ShowWindow(SW_SHOWNORMAL);
    struct Case {
        const char* name;
        std::function<void(TCatchDlg&)> end;
        int result;
    };
    const Case cases[] = {
        {"escape", [](TCatchDlg& d) { QTest::keyClick(d.ControlWidget(101), Qt::Key_Escape); }, IDCANCEL},
        {"cancel button", [](TCatchDlg& d) { Click(d.ControlWidget(IDCANCEL)); }, IDCANCEL},
        {"closed with a result", [](TCatchDlg& d) { d.CloseWindow(2); }, 2},
    };
    for (const Case& c : cases) {
        // Both start values differ from what the open dialog must show, mode 8 and gDialogOpen 0,
        // so a set-up that leaves them alone would be noticed.
        gMouseMode = 3;
        gDialogOpen = 1;
        TCatchDlg dlg(&chart);
        bool checked = false;
        // Queued before Execute, which does not return until the dialog ends; the timer fires
        // inside its modal loop, where the step checks the state and then ends the dialog.
        Later([&] {
            const TRect self = dlg.GetWindowRect();
            EXPECT_TRUE(ConfinedTo(ClipRect(), self)) << c.name;
            TPoint p;
            GetCursorPos(p);
            EXPECT_TRUE(self.Contains(p)) << c.name;
            EXPECT_EQ(gMouseMode, 8) << c.name;
            EXPECT_EQ(gDialogOpen, 0) << c.name;
            checked = true;
            c.end(dlg);
        });
        EXPECT_EQ(dlg.Execute(), c.result) << c.name;
        EXPECT_TRUE(checked) << c.name;
        // Given back at once, while the dialog object still lives.
        EXPECT_EQ(ClipRect(), ScreenRect()) << c.name;
        EXPECT_EQ(gMouseMode, 0) << c.name;
    }
}

// A dialog that took mode 8 and chose another mode on the way out (a pick,
// a delete, a palette) leaves that mode; only its own 8 goes back to 0.
TEST(DialogConvention, AModeChosenOnTheWayOutSurvivesTheEnd) {
    QtApp();
    TChartStandIn chart(20, 30, 700, 500);
    ASSERT_TRUE(chart.Create());
    chart.ShowWindow(SW_SHOWNORMAL);
    for (int chosen : {13, 9, 8}) {
        gMouseMode = 0;
        TCatchDlg dlg(&chart);
        Later([&] {
            // Overwrites the 8 that the set-up took, so the clean-up has to look at the current
            // mode and not simply clear it. For 8 itself it cannot tell the difference and goes
            // back to 0.
            gMouseMode = chosen;
            dlg.Destroy(2);  // ends without CanClose, as a button that picks a mode does
        });
        EXPECT_EQ(dlg.Execute(), 2);
        EXPECT_EQ(gMouseMode, chosen == 8 ? 0 : chosen) << chosen;
        // CanClose has not run here, so ReleasePointer was not called by the dialog; the end of
        // the dialog itself must free the pointer.
        EXPECT_EQ(ClipRect(), ScreenRect()) << chosen;
    }
    gMouseMode = 0;
}

TEST(DialogConvention, ABoxThatCatchesNothingLeavesThePointerAlone) {
    QtApp();
    TChartStandIn chart(20, 30, 700, 500);
    ASSERT_TRUE(chart.Create());
    gMouseMode = 6;  // a palette tool's mode survives a dialog that never took it
    {
        // This dialog places itself but does not call CatchPointer, so neither the pointer nor the
        // mode is its to give back.
        TPlacedDlg dlg(&chart, true);
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(ClipRect(), ScreenRect());
        dlg.Destroy(IDCANCEL);
    }
    // Checked after the block, when the dialog's destructor has run too, so a reset made there
    // would also show.
    EXPECT_EQ(gMouseMode, 6);
    gMouseMode = 0;
}

}  // namespace
