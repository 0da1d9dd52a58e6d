#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "app/ToolBarLayout.h"

namespace {

struct Counts {
    int buttons = 0, separators = 0, zoom = 0;
    std::set<int> commands;
    std::set<int> widths;
};

Counts Inserted(const ToolBarInputs& in) {
    Counts c;
    for (const auto& s : ToolBarLayout(in)) {
        if (!s.inserted) continue;
        if (s.kind == ToolSlot::Button) ++c.buttons, c.commands.insert(s.command);
        if (s.kind == ToolSlot::Separator) ++c.separators, c.widths.insert(s.width);
        if (s.kind == ToolSlot::ZoomText) ++c.zoom;
    }
    return c;
}

TEST(ToolBarLayout, EveryRowInTheTable) {
    const auto rows = ToolBarLayout(ToolBarInputs{});
    ASSERT_EQ(rows.size(), 52u);
    int buttons = 0, separators = 0, zoom = 0;
    for (const auto& s : rows) {
        buttons += s.kind == ToolSlot::Button;
        separators += s.kind == ToolSlot::Separator;
        zoom += s.kind == ToolSlot::ZoomText;
    }
    EXPECT_EQ(buttons, 37);
    EXPECT_EQ(separators, 14);
    EXPECT_EQ(zoom, 1);
    const int order[] = {101, 102, 103, 104, 105, 107, 133, 134, 106, 108, 109, 117, 110, 111, 112, 113, 114, 115, 116,
                         118, 119, 120, 121, 122, 123, 124, 125, 129, 130, 126, 127, 139, 131, 135, 136, 137, 138};
    std::vector<int> seen;
    for (const auto& s : rows)
        if (s.kind == ToolSlot::Button) seen.push_back(s.command);
    EXPECT_EQ(seen, std::vector<int>(std::begin(order), std::end(order)));
    const std::set<int> commandButtons = {101, 108, 109, 131, 135, 136, 137, 138};
    for (const auto& s : rows) {
        if (s.kind == ToolSlot::Button) {
            EXPECT_EQ(s.toggle, !commandButtons.count(s.command)) << s.command;
        }
    }
    EXPECT_EQ(rows.back().width, 2);
    EXPECT_EQ(rows[13].kind, ToolSlot::ZoomText);
    EXPECT_TRUE(rows[43].wideAsPossible);
}

struct WidthCase {
    int width;
    bool asWindow;
    std::set<int> separatorWidths;
    bool bigButtons;  // Dusk, VRM, User Manual and the zoom text
};

TEST(ToolBarLayout, ScreenWidthsAndWindowMode) {
    const WidthCase cases[] = {
        {800, false, {2}, false},    {1000, false, {6, 16}, false}, {1024, false, {6, 16}, true},
        {1100, false, {2, 6, 20}, true}, {1280, false, {2, 6, 20}, true}, {1280, true, {2}, true},
        {1024, true, {2}, true},
    };
    for (const auto& c : cases) {
        ToolBarInputs in;
        in.screenWidth = c.width;
        in.asWindow = c.asWindow;
        in.helpCommand = true;
        const Counts n = Inserted(in);
        std::set<int> expected = c.separatorWidths;
        expected.insert(2);  // the last separator is always 2 wide
        EXPECT_EQ(n.widths, expected) << c.width << (c.asWindow ? " window" : "");
        for (int cmd : {104, 123, 137}) EXPECT_EQ(n.commands.count(cmd) == 1, c.bigButtons) << c.width << " " << cmd;
        EXPECT_EQ(n.zoom, c.bigButtons ? 1 : 0) << c.width;
        const auto rows = ToolBarLayout(in);
        EXPECT_EQ(rows[43].wideAsPossible, !c.asWindow);
    }
}

TEST(ToolBarLayout, SensorsLinksAndEditions) {
    ToolBarInputs in;
    in.screenWidth = 1024;
    Counts bare = Inserted(in);
    EXPECT_EQ(bare.buttons, 30);  // 37 less 133, 134, 121, 126, 127, 135, 137
    EXPECT_EQ(bare.separators, 12);
    for (int cmd : {133, 134, 121, 126, 127, 135, 137}) EXPECT_FALSE(bare.commands.count(cmd)) << cmd;

    in.viewLink = in.radarSeen = in.radarPort1 = in.radarPort2 = in.otherEdition = in.helpCommand = true;
    Counts all = Inserted(in);
    EXPECT_EQ(all.buttons, 37);
    EXPECT_EQ(all.separators, 14);
    EXPECT_EQ(all.zoom, 1);

    ToolBarInputs small = in;
    small.screenWidth = 800;
    Counts narrow = Inserted(small);
    EXPECT_EQ(narrow.buttons, 34);
    EXPECT_EQ(narrow.separators, 13);  // the help separator goes with its button
    EXPECT_EQ(narrow.zoom, 0);
}

TEST(ToolBarLayout, BitmapsAndPressedButtons) {
    EXPECT_EQ(ButtonBitmap(101, 0), 101);
    EXPECT_EQ(ButtonBitmap(139, 1), 139);
    EXPECT_EQ(ButtonBitmap(101, 2), 141);
    EXPECT_EQ(ButtonBitmap(139, 3), 179);
    const int levels[] = {117, 110, 111, 112, 113, 114, 115, 116};
    for (int l = 0; l < 8; ++l) EXPECT_EQ(ChartLevelButton(l), levels[l]);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(SchemeButton(s), 102 + s);
}

}  // namespace
