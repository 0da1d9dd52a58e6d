#pragma once
// Editions of the program find each other by their exact window titles
// ("Quillmap V", "Quillmap R", "Quillmap F"); the edition letter is the
// tenth character of the title.
#include <functional>
#include <string>
#include <vector>

// The window operations the edition switch and the place-name start need:
// the window-title registry of every running program unless replaced
// (tests); installing empty operations restores it.
struct WindowOps {
    std::function<bool(const std::string& title)> exists;
    // Brings the top-level window of that title to the foreground and
    // restores it when minimised.
    std::function<void(const std::string& title)> activate;
    std::function<void()> minimizeOwn;
};
void InstallWindowOps(WindowOps ops);
bool WindowWithTitleExists(const std::string& title);
void ActivateWindowWithTitle(const std::string& title);

char EditionLetter(const char* windowTitle);

// The titles searched for another running edition, in order: at start and
// at every tool-bar build (searchForSwitch false), or by the switch command.
std::vector<std::string> EditionSearchTitles(char letter, bool searchForSwitch);
// The first of those titles whose window exists, or empty.
std::string FindOtherEdition(char letter, bool searchForSwitch);

// While the instance link is on: gOtherEditionRunning := another edition
// runs. Edition R (and any unknown letter) searches nothing and leaves it.
void SearchOtherEdition(const char* windowTitle);
// The timer loop's periodic check: true when the tool bar must be rebuilt
// because the search would now give another answer than the shown one.
bool EditionCheckWantsRebuild(const char* windowTitle);

// Command 135: switches to the other edition's window and minimises this
// one; false when there is none (or this edition has no partner).
bool SwitchEdition(const char* windowTitle);

// True when no window carries this copy's title; otherwise brings that
// window up (restored when minimised) and answers false.
bool IsFirstInstance(const char* windowTitle);

inline constexpr int kCmSwitchEdition = 135;
