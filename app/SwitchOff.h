#pragma once
// Stopping and restarting serial input and output, and switching off.
#include <string>
#include <vector>

// CloseCommPorts and the stop event, once however often it is asked.
void StopSerialIO();
bool SerialIOStopped();
// After a refused shut-down: a new stop event and the configured ports.
void RestartSerialIO();

// The platform's shut-down command (empty = none) and how it is run (the
// command's exit status; 0 = accepted). Replaceable for tests.
extern std::vector<std::string> (*gShutdownCommandHook)();
extern int (*gRunShutdownHook)(const std::vector<std::string>& command);

// The switch-off service installed for SwitchOffComputer.
bool SwitchOffComputerNow();
