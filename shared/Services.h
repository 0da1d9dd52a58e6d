#pragma once
// Program-wide services reachable from every subsystem and every thread.
// The application installs the real behaviour once its frame exists; until
// then the calls do what is safe without a window.
#include <functional>

// Writes the formatted text (below 1000 characters) into the status bar's
// message area; nothing before the status bar exists.
void ShowStatusMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void MinimizeMainWindow();
void MaximizeMainWindow();
// Shows the text captioned "ERROR !!" and asks the user-interface loop to
// end. Callable from any thread.
void ReportFatalError(const char* text);
// Stops serial input and output and shuts the computer down; the answer of
// the shut-down request.
bool SwitchOffComputer();

struct ShellHooks {
    std::function<void(const char*)> statusMessage;
    std::function<void()> minimize;
    std::function<void()> maximize;
    std::function<void(const char*)> fatalError;
    std::function<bool()> switchOff;
};
// Installed by the application (empty members keep the default behaviour).
void InstallShellHooks(ShellHooks hooks);
