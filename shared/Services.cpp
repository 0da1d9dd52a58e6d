#include "shared/Services.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/win/MsgBox.h"

namespace {
std::mutex gHooksMutex;
ShellHooks gHooks;

ShellHooks Hooks() {
    std::lock_guard lock(gHooksMutex);
    return gHooks;
}
}  // namespace

void InstallShellHooks(ShellHooks hooks) {
    std::lock_guard lock(gHooksMutex);
    gHooks = std::move(hooks);
}

void ShowStatusMessage(const char* format, ...) {
    auto hooks = Hooks();
    if (!hooks.statusMessage) return;
    char text[1000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    hooks.statusMessage(text);
}

void MinimizeMainWindow() {
    if (auto h = Hooks().minimize) h();
}

void MaximizeMainWindow() {
    if (auto h = Hooks().maximize) h();
}

void ReportFatalError(const char* text) {
    if (auto h = Hooks().fatalError) {
        h(text);
        return;
    }
    ShowMessageBox(text, "ERROR !!", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

bool SwitchOffComputer() {
    if (auto h = Hooks().switchOff) return h();
    return false;
}
