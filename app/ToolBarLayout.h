#pragma once
// The composition of the tool bar, row by row, for the screen, the window
// mode and what has been found (links, sensors, another edition).
#include <vector>

struct ToolBarInputs {
    int screenWidth = 1280;
    bool asWindow = false;
    bool viewLink = false;
    bool radarSeen = false;
    bool radarPort1 = false;
    bool radarPort2 = false;
    bool otherEdition = false;
    bool helpCommand = false;
};

struct ToolSlot {
    enum Kind { Button, Separator, ZoomText };
    Kind kind;
    int command = 0;        // buttons and the zoom text
    bool toggle = false;
    int width = 0;          // separators
    bool wideAsPossible = false;
    bool inserted = true;
};

// The inputs as the program's state gives them now.
ToolBarInputs CurrentToolBarInputs();
// Every row of the bar in order, each marked with whether it is inserted.
std::vector<ToolSlot> ToolBarLayout(const ToolBarInputs& in);
// Bitmap of a command's button in a colour scheme.
inline int ButtonBitmap(int command, int scheme) { return command + (scheme >= 2 ? 40 : 0); }
// The pressed button of a colour scheme and of a chart level.
inline int SchemeButton(int scheme) { return 102 + scheme; }
inline int ChartLevelButton(int level) { return level == 0 ? 117 : 109 + level; }
