#pragma once
// Top-level windows of other programs on the X display, as the window
// manager (or, without one, the root window) lists them, and bringing one of
// them to the front. Talks to the display named by DISPLAY through its own
// connection; without a display nothing is found.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct XTopWindow {
    uint32_t id = 0;
    pid_t pid = 0;                      // _NET_WM_PID; 0 when the window does not say
    std::string title;                  // _NET_WM_NAME, else WM_NAME
    std::vector<std::string> command;   // WM_COMMAND, when the program set it
    bool viewable = false;              // mapped now (not minimised or withdrawn)
};

std::vector<XTopWindow> XTopLevelWindows();

// Maps the window again when it was minimised, raises it and asks the window
// manager to activate it. False without a display.
bool XBringToFront(uint32_t window);
