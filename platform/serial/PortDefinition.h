#pragma once
// Serial port definitions in the mode-string form "COM1:4800,n,8,1" (also
// "COM1: baud=4800 parity=N data=8 stop=1"). The device is the first four
// characters; the rest gives the line settings.
#include <optional>
#include <string>

struct LineSettings {
    int baud = 9600;
    char parity = 'N';  // N, E, O, M, S
    int dataBits = 8;   // 5..8
    int stopBits = 1;   // 1 or 2
};

struct PortDefinition {
    std::string device;  // e.g. "COM1"
    LineSettings line;
};

// nullopt for a definition whose settings cannot be honoured (unknown rate,
// parity letter, data or stop bits, or stray text).
std::optional<PortDefinition> ParsePortDefinition(const std::string& definition);

// The system path of a device name: the resolver installed by the platform
// (COMn from the platform configuration) or, without one, /dev/ttyS(n-1) for
// COM1..COM9. Empty when the name means nothing here.
std::string ResolveSerialDevice(const std::string& device);
using SerialDeviceResolver = std::string (*)(const std::string& device);
// Empty (nullptr) restores the default.
void SetSerialDeviceResolver(SerialDeviceResolver resolver);
