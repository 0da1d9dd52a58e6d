#pragma once
// platform.ini: what Windows itself gave the program, set for this system.
// The file lives in the start directory; every key is optional. It is read
// again on each call, so a change takes effect at the next use.
//
//   [Ports]
//   COM1=/dev/ttyUSB0   device behind a port name; without a key COMn is
//                       /dev/ttyS(n-1)
//   [Drives]
//   A=/media/floppy     folder behind a drive letter; without a key A: is the
//                       folder "diskette" of the start directory and every
//                       other drive is the root "/"
//   [Commands]
//   OpenText=xdg-open   command that opens a text file for the navigator
//                       (the file name is added as its last argument);
//                       default xdg-open
//   Shutdown=           command that shuts the computer down, for example
//                       "systemctl poweroff"; default none: a shut-down
//                       request is then only reported
//   Viewer3D=Reliefview the 3D viewer program; default Reliefview
//   [Registry]
//   File=registry.ini   the registry stand-in, relative to the start
//                       directory or absolute; default registry.ini
//   [Clock]
//   SetSystemClock=0    1 lets the program set the computer's clock from
//                       GPS time (needs the privilege); default 0: requests
//                       are only recorded
//
// Commands are split into words as a Windows command line is (blanks
// separate, double quotes group) and started without a shell.
//
// The registry stand-in is a profile file whose sections are key paths under
// the local-machine hive and whose keys are value names:
//
//   [SOFTWARE\Corvanta Tech. Inc.]
//   PW1=hex:5a6b7c      bytes written as hexadecimal pairs after "hex:"
//   PW4=plain text      anything else is the text as it stands
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

std::filesystem::path PlatformIniPath();
// The raw value of a key of platform.ini, or `fallback` when missing.
std::string PlatformSetting(const std::string& section, const std::string& key, const std::string& fallback = {});

// The device behind a port name such as "COM1"; empty when the name means
// nothing here. Fits SetSerialDeviceResolver.
std::string ComPortDevice(const std::string& name);
// The folder behind a drive letter.
std::filesystem::path DriveFolder(char letter);
// The command words that open a text file (without the file).
std::vector<std::string> TextViewerCommand();
// The shut-down command words; empty when none is configured.
std::vector<std::string> ShutdownCommand();
// The 3D viewer's command line.
std::string Viewer3DCommandLine();
std::filesystem::path RegistryFile();

// One value of the registry stand-in: `keyPath` is the key under the
// local-machine hive (a leading "HKEY_LOCAL_MACHINE\" is accepted), matched
// without regard to case. nullopt when the key or the value is missing. A
// stand-in file of ours that others may read is made the owner's only.
std::optional<std::string> ReadRegistryString(const std::string& keyPath, const std::string& valueName);

// The computer's clock, in UTC, with the fields of the Windows call.
struct SystemTimeUtc {
    uint16_t year = 0;
    uint16_t month = 0;      // 1..12
    uint16_t dayOfWeek = 0;  // 0 = Sunday
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};
SystemTimeUtc GetSystemTimeUtc();
// Asks to set the computer's clock. Every request is recorded; the clock
// itself is set only when platform.ini allows it. True when the clock was
// set.
bool SetSystemTimeUtc(const SystemTimeUtc& time);
// The requests recorded so far, oldest first (at most the last 100).
std::vector<SystemTimeUtc> RecordedClockRequests();
void ClearRecordedClockRequests();

// Splits a command line into words the way a Windows program reads its
// command line: blanks separate words, double quotes group, \" is a quote.
std::vector<std::string> SplitCommandLine(const std::string& line);
