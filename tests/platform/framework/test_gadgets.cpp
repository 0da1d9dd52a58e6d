#include <gtest/gtest.h>

#include <QTest>
#include <string>
#include <vector>

#include "TestApp.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/Gadgets.h"
#include "platform/framework/Resources.h"

namespace {

std::vector<unsigned> gCommands;

class TChart : public TMDIChild {
public:
    explicit TChart(TMDIClient& c) : TMDIChild(c) {}
    void CmAny(unsigned id) { gCommands.push_back(id); }
    void CeChecked(TCommandEnabler& ce) { ce.SetCheck(TCommandEnabler::Checked); }
    DECLARE_RESPONSE_TABLE(TChart);
};
DEFINE_RESPONSE_TABLE1(TChart, TMDIChild)
    EV_COMMAND_RANGE(50, 99, CmAny),
    EV_COMMAND_RANGE(101, 139, CmAny),
    EV_COMMAND_ENABLE(125, CeChecked),
END_RESPONSE_TABLE;

class TClient : public TMDIClient {
public:
    void SetupWindow() override {
        TMDIClient::SetupWindow();
        chart = new TChart(*this);
        chart->Create();
    }
    TChart* chart = nullptr;
};

class TApp;

// The frame rebuilds its bar from inside the command of one of the bar's buttons.
class TFrame : public TDecoratedMDIFrame {
public:
    explicit TFrame(TClient& c) : TDecoratedMDIFrame("Gadgets", 0, c) {}
    void Build(int generation) {
        for (int id : {101, 108, 125, 200}) bar->Insert(*new TButtonGadget(id, id, id == 125 ? TButtonGadget::NonExclusive : TButtonGadget::Command));
        bar->Insert(*new TSeparatorGadget(6));
        bar->Insert(*new TTextGadget(100, TGadget::Recessed, TTextGadget::Center, 2, generation ? "x 2" : "x 1"));
        ++builds;
    }
    void CmRebuild() {
        // Every gadget goes, including the button whose command this is.
        while (TGadget* g = bar->FirstGadget()) delete bar->Remove(*g);
        Build(builds);
        bar->LayoutSession();
        gCommands.push_back(200);
    }
    TControlBar* bar = nullptr;
    int builds = 0;
    DECLARE_RESPONSE_TABLE(TFrame);
};
DEFINE_RESPONSE_TABLE1(TFrame, TDecoratedMDIFrame)
    EV_COMMAND(200, CmRebuild),
END_RESPONSE_TABLE;

class TApp : public TApplication {
public:
    TApp() : TApplication("Gadgets") {}
};

class GadgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        QtApp();
        InitResources();
        gCommands.clear();
        client = new TClient;
        frame = new TFrame(*client);
        frame->bar = new TControlBar(frame);
        frame->Build(0);
        frame->Insert(*frame->bar, TLocation::Top);
        status = new TStatusBar(frame, TGadget::Recessed);
        frame->Insert(*status, TLocation::Bottom);
        app.SetMainWindow(frame);
        ASSERT_TRUE(frame->Create());
        frame->GetHandle()->setGeometry(50, 50, 500, 300);
        frame->ShowWindow(SW_SHOWNORMAL);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame->GetHandle()));
        Pump();
    }
    void Click(TGadgetWindow* w, TGadget* g) {
        const TRect& b = g->GetBounds();
        QTest::mouseClick(w->GetHandle(), Qt::LeftButton, {}, QPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2));
    }
    TApp app;
    TClient* client = nullptr;
    TFrame* frame = nullptr;
    TStatusBar* status = nullptr;
};

TEST_F(GadgetTest, ButtonsStartDisabledAndIdleEnablersSetTheirState) {
    auto* zoom = dynamic_cast<TButtonGadget*>(frame->bar->GadgetWithId(108));
    auto* track = dynamic_cast<TButtonGadget*>(frame->bar->GadgetWithId(125));
    ASSERT_TRUE(zoom && track);
    EXPECT_FALSE(zoom->GetEnabled());
    // A disabled button sends nothing.
    Click(frame->bar, zoom);
    Pump();
    EXPECT_TRUE(gCommands.empty());

    TGadgetWindow::IdleActionAll();
    EXPECT_TRUE(zoom->GetEnabled());
    EXPECT_TRUE(track->GetEnabled());
    EXPECT_EQ(track->GetButtonState(), TButtonGadget::Down);
    EXPECT_EQ(zoom->GetButtonState(), TButtonGadget::Up);
    Click(frame->bar, zoom);
    ASSERT_TRUE(PumpUntil([] { return !gCommands.empty(); }));
    EXPECT_EQ(gCommands, std::vector<unsigned>{108});
}

TEST_F(GadgetTest, RebuildingTheBarFromInsideItsOwnButtonIsSafe) {
    for (int round = 0; round < 3; ++round) {
        TGadgetWindow::IdleActionAll();
        TGadget* rebuild = frame->bar->GadgetWithId(200);
        ASSERT_NE(rebuild, nullptr);
        ASSERT_TRUE(rebuild->GetEnabled());
        gCommands.clear();
        Click(frame->bar, rebuild);
        ASSERT_TRUE(PumpUntil([] { return !gCommands.empty(); }));
        EXPECT_EQ(frame->builds, round + 2);
        EXPECT_EQ(frame->bar->NumGadgets(), 6u);
        // The new gadgets are laid out and respond.
        TGadget* again = frame->bar->GadgetWithId(200);
        ASSERT_NE(again, nullptr);
        EXPECT_GT(again->GetBounds().Width(), 0);
        Pump();
    }
    auto* zoomText = dynamic_cast<TTextGadget*>(frame->bar->GadgetWithId(100));
    ASSERT_NE(zoomText, nullptr);
    EXPECT_EQ(zoomText->GetText(), "x 2");
}

TEST_F(GadgetTest, ExclusiveGroupsEndAtSeparatorsAndOtherKinds) {
    TToolBox box(client->chart, 1, 8, TGadgetWindow::Vertical);
    std::vector<TButtonGadget*> b;
    for (int id : {52, 53, 54}) {
        b.push_back(new TButtonGadget(id, id, TButtonGadget::Exclusive, true));
        box.Insert(*b.back());
    }
    box.Insert(*new TSeparatorGadget(5));
    b.push_back(new TButtonGadget(89, 89, TButtonGadget::Exclusive, true, TButtonGadget::Down));
    box.Insert(*b.back());
    b.push_back(new TButtonGadget(55, 55, TButtonGadget::Command, true));
    box.Insert(*b.back());
    ASSERT_TRUE(box.Create());
    Pump();
    // Stacked down the column; the separator takes its own size.
    EXPECT_EQ(b[1]->GetBounds().top, b[0]->GetBounds().bottom);
    EXPECT_EQ(b[3]->GetBounds().top, b[2]->GetBounds().bottom + 5);

    Click(&box, b[0]);
    Click(&box, b[1]);
    ASSERT_TRUE(PumpUntil([] { return gCommands.size() >= 2; }));
    EXPECT_EQ(b[0]->GetButtonState(), TButtonGadget::Up);
    EXPECT_EQ(b[1]->GetButtonState(), TButtonGadget::Down);
    EXPECT_EQ(b[2]->GetButtonState(), TButtonGadget::Up);
    EXPECT_EQ(b[3]->GetButtonState(), TButtonGadget::Down) << "beyond the separator";
    // The tool box's commands reach its parent, the chart window.
    EXPECT_EQ(gCommands, (std::vector<unsigned>{52, 53}));
}

class TBox : public TToolBox {
public:
    explicit TBox(TWindow* parent) : TToolBox(parent, 1, 2, Vertical) {}
    void CeEdit(TCommandEnabler& ce) { ce.Enable(false); }
    DECLARE_RESPONSE_TABLE(TBox);
};
DEFINE_RESPONSE_TABLE1(TBox, TToolBox)
    EV_COMMAND_ENABLE(52, CeEdit),
END_RESPONSE_TABLE;

// A palette as the program makes one: its desired size adds the frame.
class TPalette : public TToolBox {
public:
    explicit TPalette(TWindow* parent) : TToolBox(parent, 1, 3, Vertical) {}
    void GetDesiredSize(TSize& s) override {
        TToolBox::GetDesiredSize(s);
        s.cx += 6;
        s.cy += 6;
    }
};

TEST_F(GadgetTest, AFramedToolBoxTakesItsDesiredSizeWithTheGadgetsInsideTheFrame) {
    TPalette box(client->chart);
    auto* a = new TButtonGadget(98, 98, TButtonGadget::Command, true);
    auto* b = new TButtonGadget(99, 99, TButtonGadget::Command, true);
    box.Insert(*a);
    box.Insert(*b);
    ASSERT_TRUE(box.Create());
    TSize want;
    box.GetDesiredSize(want);
    EXPECT_EQ(box.GetClientRect().Size(), want);
    EXPECT_EQ(box.GetWindowRect().TopLeft(), [&] {
        TPoint p(0, 0);
        client->chart->ClientToScreen(p);
        return p;
    }()) << "the default place: the parent's top left corner";
    EXPECT_EQ(a->GetBounds().left, 4);
    EXPECT_EQ(a->GetBounds().top, 4);
    EXPECT_EQ(b->GetBounds().top, a->GetBounds().bottom);
    EXPECT_LE(b->GetBounds().bottom, want.cy - 3);
    EXPECT_LE(a->GetBounds().right, want.cx - 3);
}

// Enablers of a range, on command and exclusive buttons: a command button
// shows the pending action pressed, and an enabler that leaves the check
// alone leaves the state as the click set it.
int gPressedAdd = 0;
class TRangeBox : public TToolBox {
public:
    explicit TRangeBox(TWindow* parent) : TToolBox(parent, 1, 4, Vertical) {}
    void CeAdd(TCommandEnabler& ce) { ce.SetCheck(gPressedAdd ? TCommandEnabler::Checked : TCommandEnabler::Unchecked); }
    void CeKinds(TCommandEnabler& ce) { ce.Enable(ce.GetId() != 87); }
    DECLARE_RESPONSE_TABLE(TRangeBox);
};
DEFINE_RESPONSE_TABLE1(TRangeBox, TToolBox)
    EV_COMMAND_ENABLE(50, CeAdd),
    EV_COMMAND_ENABLE_RANGE(86, 89, CeKinds),
END_RESPONSE_TABLE;

TEST_F(GadgetTest, EnablersGiveCommandButtonsAPressedStateAndRangesTheirIds) {
    TRangeBox box(client->chart);
    auto* add = new TButtonGadget(50, 50, TButtonGadget::Command, true);
    auto* zone = new TButtonGadget(86, 86, TButtonGadget::Exclusive, true);
    auto* field = new TButtonGadget(87, 87, TButtonGadget::Exclusive, true);
    box.Insert(*add);
    box.Insert(*zone);
    box.Insert(*field);
    ASSERT_TRUE(box.Create());
    gPressedAdd = 1;
    TGadgetWindow::IdleActionAll();
    EXPECT_EQ(add->GetButtonState(), TButtonGadget::Down);
    EXPECT_TRUE(zone->GetEnabled());
    EXPECT_FALSE(field->GetEnabled()) << "the range's enabler sees the id";
    gPressedAdd = 0;
    TGadgetWindow::IdleActionAll();
    EXPECT_EQ(add->GetButtonState(), TButtonGadget::Up);

    Click(&box, zone);
    ASSERT_TRUE(PumpUntil([] { return !gCommands.empty(); }));
    EXPECT_EQ(gCommands, std::vector<unsigned>{86}) << "the chart's range handler receives the id";
    TGadgetWindow::IdleActionAll();
    EXPECT_EQ(zone->GetButtonState(), TButtonGadget::Down) << "an enabler without a check keeps the latch";
    // Released by id, as the palettes' EXIT does.
    auto* found = dynamic_cast<TButtonGadget*>(box.GadgetWithId(86));
    ASSERT_EQ(found, zone);
    found->SetButtonState(TButtonGadget::Up);
    EXPECT_EQ(zone->GetButtonState(), TButtonGadget::Up);
}

TEST_F(GadgetTest, AToolBoxAsksItsOwnEnablersFirst) {
    TBox box(client->chart);
    auto* edit = new TButtonGadget(52, 52, TButtonGadget::Exclusive, true);
    auto* exit = new TButtonGadget(55, 55, TButtonGadget::Command, false);
    box.Insert(*edit);
    box.Insert(*exit);
    ASSERT_TRUE(box.Create());
    TGadgetWindow::IdleActionAll();
    EXPECT_FALSE(edit->GetEnabled()) << "the box's enabler, although the chart handles 52";
    EXPECT_TRUE(exit->GetEnabled()) << "a handler without an enabler";
}

class TSwatchGadget : public TGadget {
public:
    TSwatchGadget() : TGadget(1009, Recessed) {}
    void GetDesiredSize(TSize& s) override {
        TGadget::GetDesiredSize(s);
        s.cx += 30;
        s.cy += 12;
    }
    void Paint(TDC& dc) override {
        ++paints;
        PaintBorder(dc);
        TRect r;
        GetInnerRect(r);
        dc.FillRect(r, TBrush(TColor::LtBlue));
    }
    int paints = 0;
};

TEST_F(GadgetTest, StatusBarHoldsTheMessageAreaAndCustomGadgets) {
    auto* g = new TSwatchGadget;
    status->Insert(*g);
    status->LayoutSession();
    status->SetText("Ready");
    EXPECT_EQ(status->GetText(), "Ready");
    QImage shot = status->GetHandle()->grab().toImage();
    TRect inner;
    g->GetInnerRect(inner);
    EXPECT_EQ(inner.Width(), 30);
    EXPECT_GE(inner.Height(), 12);  // as tall as the bar's tallest gadget
    // The custom gadget stands at the right end: the message area takes the rest.
    EXPECT_EQ(g->GetBounds().right, status->GetClientRect().right - 2);
    EXPECT_EQ(shot.pixel((inner.left + inner.right) / 2, (inner.top + inner.bottom) / 2), qRgb(0, 0, 255));
    TColor shadow = GetSysColor(COLOR_BTNSHADOW);
    EXPECT_EQ(shot.pixel(g->GetBounds().left, g->GetBounds().top), qRgb(shadow.Red(), shadow.Green(), shadow.Blue()));
    int before = g->paints;
    g->Invalidate(false);
    status->GetHandle()->grab();
    EXPECT_GT(g->paints, before);
}

TEST_F(GadgetTest, TooltipsComeFromTheStringTable) {
    EXPECT_EQ(LoadResString(101), "\nQuillmap OFF");
    EXPECT_EQ(TooltipOfHint(LoadResString(101)), "Quillmap OFF");
    EXPECT_EQ(TooltipOfHint("WP calculator"), "WP calculator");
    TTooltip tip(frame);
    TRect second(0, 25, 25, 50);
    tip.AddTool(*client->chart, &second, 101);
    tip.AddTool(*frame->bar, nullptr, 0, "whole bar");
    EXPECT_EQ(tip.TextAt(*client->chart, TPoint(10, 30)), "Quillmap OFF");
    EXPECT_EQ(tip.TextAt(*client->chart, TPoint(10, 10)), "");
    EXPECT_EQ(tip.TextAt(*frame->bar, TPoint(300, 5)), "whole bar");
}

// The pixels a button paints apart from its face; `shape` is the glyph its
// disabled look takes its shape from (0: its own).
int MarkedPixels(int glyph, bool enabled, int shape = 0) {
    TButtonGadget b(glyph, glyph, TButtonGadget::Command, enabled);
    if (shape) b.SetDisabledGlyph(shape);
    b.SetBounds(TRect(0, 0, 30, 28));
    TMemoryDC dc(TBitmap(30, 28));
    b.Paint(dc);
    const QRgb face = GetSysColor(COLOR_BTNFACE).GetValue() | 0xff000000u;
    int marked = 0;
    for (int y = 2; y < 26; ++y)
        for (int x = 2; x < 28; ++x) marked += (dc.Image().pixel(x, y) | 0xff000000u) != face;
    return marked;
}

// The dimmed glyphs of dusk and night (141..179 for 101..139) have dark
// fills: disabled, a band button's glyph (152 for 112) would be all shadow,
// a dark square. Given its day glyph's shape it shows the day glyph's
// letters.
TEST(ButtonGlyphs, ADisabledButtonShowsTheShapeItIsGiven) {
    QtApp();
    for (int day = 110; day <= 116; ++day) {
        SCOPED_TRACE(day);
        const int night = day + 40;
        const int dayShape = MarkedPixels(day, false);
        ASSERT_GT(dayShape, 0);
        EXPECT_GT(MarkedPixels(night, false), dayShape * 3 / 2);  // the dark square
        EXPECT_EQ(MarkedPixels(night, false, day), dayShape);
        EXPECT_GT(MarkedPixels(night, true, day), dayShape);  // enabled: the glyph itself
    }
    // A glyph of another size is not taken.
    EXPECT_EQ(MarkedPixels(152, false, 200), MarkedPixels(152, false));
}

TEST(IdleProcessing, RunsTheEnablersWhenTheLoopIsIdle) {
    QtApp();
    gCommands.clear();
    class TIdleApp : public TApplication {
    public:
        void InitMainWindow() override {
            client = new TClient;
            auto* f = new TFrame(*client);
            f->bar = new TControlBar(f);
            f->Build(0);
            f->Insert(*f->bar, TLocation::Top);
            frame = f;
            SetMainWindow(f);
        }
        TClient* client = nullptr;
        TFrame* frame = nullptr;
    } app;
    bool enabled = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (TGadget* g = app.frame->bar->GadgetWithId(108); g && g->GetEnabled()) {
            enabled = true;
            app.PostQuitMessage(0);
        }
    });
    probe.start(5);
    QTimer guard;  // ends with the test, so it never fires into a later one
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { app.PostQuitMessage(1); });
    guard.start(2000);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_TRUE(enabled);
}

}  // namespace

namespace {

TEST(IdleProcessing, WaitsWhileAModalDialogRuns) {
    QtApp();
    TDialog::SetTemplateDirectory(QM_SOURCE_DIR "/tests/platform/framework/templates");
    class TModalApp : public TApplication {
    public:
        void InitMainWindow() override {
            client = new TClient;
            auto* f = new TFrame(*client);
            f->bar = new TControlBar(f);
            f->Build(0);
            f->Insert(*f->bar, TLocation::Top);
            frame = f;
            SetMainWindow(f);
        }
        TClient* client = nullptr;
        TFrame* frame = nullptr;
    } app;
    bool enabledInside = true, enabledAfter = false;
    QTimer::singleShot(0, [&] {
        // Whatever idle did before, the button is off while the dialog runs.
        app.frame->bar->GadgetWithId(108)->SetEnabled(false);
        TDialog dlg(app.frame, 900);
        QTimer::singleShot(150, [&] {
            enabledInside = app.frame->bar->GadgetWithId(108)->GetEnabled();
            dlg.Destroy(IDCANCEL);
        });
        dlg.Execute();
        QTimer::singleShot(150, [&] {
            enabledAfter = app.frame->bar->GadgetWithId(108)->GetEnabled();
            app.PostQuitMessage(0);
        });
    });
    QTimer guard;  // ends with the test, so it never fires into a later one
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { app.PostQuitMessage(1); });
    guard.start(3000);
    EXPECT_EQ(app.Run(), 0);
    TDialog::SetTemplateDirectory("");
    EXPECT_FALSE(enabledInside);
    EXPECT_TRUE(enabledAfter);
}

}  // namespace
