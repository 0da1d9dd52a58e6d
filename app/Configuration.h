#pragma once
// The one reading of "DURUVI.INI" at start.

// Reads the configuration, creates the program's folders, refuses a second
// copy of the same edition and opens the configured serial ports. False when
// the program must not start; the reason has been shown.
bool ReadConfiguration();

// The database folder of the configuration at gIniPath and the record
// files' names in it (relative to the start folder unless absolute).
void ReadDatabaseFileNames();

// Opens one serial port entry (OpenCommPort unless replaced).
extern bool (*gOpenPortHook)(int port, const char* definition);

// Opens every serial port entry that the configuration names.
void OpenConfiguredPorts();
