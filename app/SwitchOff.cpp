#include "app/SwitchOff.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/Configuration.h"
#include "app/Pending.h"
#include "nav/SerialPorts.h"
#include "platform/win/MsgBox.h"
#include "shared/Services.h"

namespace {
std::atomic<bool> gSerialStopped{false};

std::string NoShutdownCommand() { return {}; }
int RunWithShell(const std::string& command) { return std::system(command.c_str()); }
}  // namespace

std::string (*gShutdownCommandHook)() = NoShutdownCommand;
int (*gRunShutdownHook)(const std::string& command) = RunWithShell;

void StopSerialIO() {
    if (gSerialStopped.exchange(true)) return;
    CloseCommPorts();
    CloseStopEvent();
}

bool SerialIOStopped() { return gSerialStopped; }

void RestartSerialIO() {
    if (!gSerialStopped.exchange(false)) return;
    CreateStopEvent();
    OpenConfiguredPorts();
}

bool SwitchOffComputerNow() {
    StopSerialIO();
    const std::string command = gShutdownCommandHook();
    if (command.empty()) {
        // No shut-down configured: say what would happen and end the program
        // as the shut-down would.
        std::fprintf(stderr, "quillmap: switch off: no shut-down command configured; the computer would shut down now\n");
        ShowStatusMessage("Switch OFF: no shut-down command configured");
        RequestLoopQuit(0);
        return true;
    }
    if (gRunShutdownHook(command) == 0) return true;
    // Refused: the navigator must know, and the chart must not run on
    // without its sensors.
    ShowMessageBox("The computer refused to shut down.\nThe serial ports are opened again.", "Switch OFF",
                   MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
    RestartSerialIO();
    return false;
}
