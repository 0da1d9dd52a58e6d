#include "app/Edition.h"

#include <cstring>
#include <mutex>

#include "nav/SerialPorts.h"
#include "platform/win/WindowTitles.h"
#include "shared/Services.h"

namespace {
std::mutex gOpsMutex;
WindowOps gOps;

// The windows of every running copy, found through the title registry.
WindowOps SystemOps() {
    return WindowOps{
        [](const std::string& title) { return WindowTitleExists(title); },
        [](const std::string& title) {
            SendWindowCommand(title, WindowCommand::Restore);
            SendWindowCommand(title, WindowCommand::Front);
        },
        [] { MinimizeMainWindow(); },
    };
}

WindowOps Ops() {
    std::lock_guard lock(gOpsMutex);
    return gOps.exists ? gOps : SystemOps();
}

}  // namespace

bool WindowWithTitleExists(const std::string& title) {
    const auto ops = Ops();
    return ops.exists && ops.exists(title);
}

void ActivateWindowWithTitle(const std::string& title) {
    const auto ops = Ops();
    if (ops.activate) ops.activate(title);
}

void InstallWindowOps(WindowOps ops) {
    std::lock_guard lock(gOpsMutex);
    gOps = std::move(ops);
}

char EditionLetter(const char* windowTitle) {
    return windowTitle && std::strlen(windowTitle) >= 10 ? windowTitle[9] : '\0';
}

std::vector<std::string> EditionSearchTitles(char letter, bool searchForSwitch) {
    switch (letter) {
        case 'V': return {"Quillmap R", "Quillmap F"};
        case 'F':
            if (searchForSwitch) return {"Quillmap V", "Quillmap R"};
            return {"Quillmap R", "Quillmap V"};
        default: return {};
    }
}

std::string FindOtherEdition(char letter, bool searchForSwitch) {
    for (const auto& title : EditionSearchTitles(letter, searchForSwitch))
        if (WindowWithTitleExists(title)) return title;
    return {};
}

void SearchOtherEdition(const char* windowTitle) {
    if (!gInstanceLinkOn.load()) return;
    const char letter = EditionLetter(windowTitle);
    if (EditionSearchTitles(letter, false).empty()) return;
    gOtherEditionRunning = !FindOtherEdition(letter, false).empty();
}

bool EditionCheckWantsRebuild(const char* windowTitle) {
    if (!gInstanceLinkOn.load()) return false;
    const char letter = EditionLetter(windowTitle);
    // An edition without partners keeps its answer: nothing to rebuild.
    if (EditionSearchTitles(letter, false).empty()) return false;
    return !FindOtherEdition(letter, false).empty() != gOtherEditionRunning.load();
}

bool SwitchEdition(const char* windowTitle) {
    const std::string target = FindOtherEdition(EditionLetter(windowTitle), true);
    if (target.empty()) return false;
    ActivateWindowWithTitle(target);
    if (auto minimize = Ops().minimizeOwn) minimize();
    return true;
}

bool IsFirstInstance(const char* windowTitle) {
    const std::string title = windowTitle ? windowTitle : "";
    if (!WindowWithTitleExists(title)) return true;
    ActivateWindowWithTitle(title);
    return false;
}
